// The named-entity pass over a meeting's text: our detection (words, windows, runs, spans)
// against bare ONNX Runtime runs of the same token windows with the same model and threads.
#include "language/ner_model.h"
#include "language/ort_bundle.h"

#include "bench_row.h"

#include <benchmark/benchmark.h>

#include <QDir>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Compares the full entity detection with the bare inference it contains. Both sides build the
// same transcript and use the same configuration; the bare side also borrows NerModel to cut the
// text into token windows, then runs each of them through its own ONNX Runtime session. Loading,
// text and windows are prepared outside the timed loops. The gap between the two rows is therefore
// the cost of all that detect does around the model runs.
NerConfig standInConfig()
{
    const QDir dir(QStringLiteral(PLENORA_BENCH_NER_MODEL_DIR));
    NerConfig config;
    config.modelPath = dir.filePath(QStringLiteral("ner-test.onnx"));
    config.vocabularyPath = dir.filePath(QStringLiteral("tokenizer.json"));
    config.categoriesPath = dir.filePath(QStringLiteral("config.json"));
    return config;   // the product's thread count
}

// A transcript of the given length: French sentences with names, places and organisations.
QString transcript(int words)
{
    static const std::vector<std::string> vocabulary = {
        "le", "la", "les", "un", "une", "et", "mais", "donc", "nous", "vous", "budget", "réunion", "projet",
        "équipe", "client", "contrat", "délai", "livraison", "Martin", "Dupont", "Sophie", "Lyon", "Paris",
        "Renault", "comité", "direction", "service", "commercial", "semaine", "prochaine", "est", "sont",
        "avons", "faut", "peut", "doit", "d'accord", "aujourd'hui", "question", "réponse", "problème"};
    uint32_t seed = 7;
    std::string text;
    for (int i = 0; i < words; ++i) {
        seed = seed * 1664525u + 1013904223u;
        if (i > 0)
            text += ' ';
        // One draw serves twice: bits from 8 up choose the word, bits from 4 up decide on a full
        // stop, about once in 13 words. From seed 7 the first draw is 1025555898, so 4006077 % 41
        // = 8 gives "nous", and 64097243 % 13 = 2 gives no stop.
        text += vocabulary[(seed >> 8) % vocabulary.size()];
        if ((seed >> 4) % 13 == 0)
            text += '.';
    }
    return QString::fromStdString(text);
}

std::string inputName(int words)
{
    return std::to_string(words) + " words, stand-in model";
}

void BM_OurDetection(benchmark::State& state)
{
    NerModel model;
    QString error;
    if (!model.load(standInConfig(), error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const QString text = transcript(int(state.range(0)));
    for (auto _ : state) {
        QList<NerSpan> spans;
        if (!model.detect(text, spans, error))
            state.SkipWithError(error.toStdString().c_str());
        benchmark::DoNotOptimize(spans.data());
    }
    tableRow(state, "named entities", inputName(int(state.range(0))), BenchSide::Ours);
}

// The windows' token ids, framed by the tokenizer's first and last ids, as the detection sends them.
std::vector<std::vector<int64_t>> windows(const NerModel& model, const QString& text)
{
    const QList<NerWord> words = model.buildWords(text);
    std::vector<std::vector<int64_t>> result;
    // No step in the loop header: each window starts where the last one ended, so windowEnd has to
    // return more than first. Windows do not overlap, a word's tokens stay together, and an empty
    // text gives no window.
    for (int first = 0; first < words.size();) {
        const int end = NerModel::windowEnd(words, first);
        std::vector<int64_t> ids{model.tokenizer.bosId};
        for (int w = first; w < end; ++w)
            ids.insert(ids.end(), words.at(w).tokenIds.cbegin(), words.at(w).tokenIds.cend());
        ids.push_back(model.tokenizer.eosId);
        result.push_back(std::move(ids));
        first = end;
    }
    return result;
}

void BM_BareOnnxRuntime(benchmark::State& state)
{
    const NerConfig config = standInConfig();
    NerModel model;   // for the words and windows only
    QString error;
    model.load(config, error);
    const std::vector<std::vector<int64_t>> inputs = windows(model, transcript(int(state.range(0))));

    const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    OrtBundle ort(api);
    OrtEnv* env = nullptr;
    OrtSessionOptions* options = nullptr;
    OrtSession* session = nullptr;
    OrtMemoryInfo* memoryInfo = nullptr;
    ort.check(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "bench", &env), error);
    ort.env = ort.own(env);
    ort.check(api->CreateSessionOptions(&options), error);
    ort.sessionOptions = ort.own(options);
    // Same thread count as the detection, left at its default in standInConfig. The options are
    // read when the session is created, so they are set before that.
    ort.check(api->SetIntraOpNumThreads(options, config.threads), error);
    ort.check(api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL), error);
    ort.check(api->CreateSession(env, config.modelPath.toUtf8().constData(), options, &session), error);
    // Each raw pointer is handed to an owner right after its creation, so the early return below
    // releases everything.
    ort.session = ort.own(session);
    ort.check(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memoryInfo), error);
    ort.memoryInfo = ort.own(memoryInfo);
    if (!ort.readIoNames(error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    // These pointers lead into the strings held by ort, so its names must not change while they
    // are in use.
    std::vector<const char*> inputNames;
    for (const std::string& name : ort.inputNames)
        inputNames.push_back(name.c_str());
    const char* outputName = ort.outputName.c_str();

    for (auto _ : state) {
        for (const std::vector<int64_t>& ids : inputs) {
            // A batch of one window: three word tokens plus the first and last ids make a shape of
            // 1 by 5.
            const int64_t shape[2] = {1, int64_t(ids.size())};
            // With a single window there is no padding, so the attention mask is all ones; the
            // zeros go to whatever other input the model declares, such as token types.
            std::vector<int64_t> ones(ids.size(), 1);
            std::vector<int64_t> zeros(ids.size(), 0);
            std::vector<OrtPtr<OrtValue>> tensors;
            std::vector<const OrtValue*> values;
            for (const std::string& name : ort.inputNames) {
                const int64_t* data = name == "input_ids" ? ids.data() : name == "attention_mask" ? ones.data() : zeros.data();
                OrtValue* value = nullptr;
                // The tensor refers to the caller's buffer without copying it. The three vectors
                // are declared before the tensors and so outlive them and the run.
                ort.check(api->CreateTensorWithDataAsOrtValue(ort.memoryInfo.get(), const_cast<int64_t*>(data),
                                                              ids.size() * sizeof(int64_t), shape, 2,
                                                              ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &value),
                          error);
                tensors.push_back(ort.own(value));
                // Pushed in the order of inputNames, since Run pairs names and values by position.
                values.push_back(value);
            }
            // Left null so that the runtime allocates the output itself.
            OrtValue* output = nullptr;
            ort.check(api->Run(ort.session.get(), nullptr, inputNames.data(), values.data(), values.size(), &outputName,
                               1, &output),
                      error);
            // The returned owner is dropped at once, which frees the output; otherwise one tensor
            // per window would pile up.
            ort.own(output);
        }
    }
    tableRow(state, "named entities", inputName(int(state.range(0))), BenchSide::Bare);
}

// Wall-clock time, because the model can run on several threads and the CPU time of the main
// thread alone would not show their work.
BENCHMARK(BM_OurDetection)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareOnnxRuntime)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
