// Loading the named-entity model and classifying a text window by window with ONNX Runtime.
#include "language/ner_model.h"

#include "language/ort_bundle.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QRegularExpression>

#include <vector>

namespace {

// Turns a text into spans of persons, places, organisations and other named things. load() fills
// the tokenizer and the label categories, then builds the runtime objects in a local bundle that
// becomes the member only at the end, so detect() takes a null bundle to mean that no model is
// loaded. detect() splits the text into words with their token ids, classifies them window by
// window from the scores of each word's first token, and joins neighbours of one category. The
// categories list runs parallel to the words list.
constexpr uint32_t kOrtApiVersion = 27;

const QRegularExpression& wordExpression()
{
    // Inner hyphens stay in the word, while any other visible character stands alone: "Jean-Luc,"
    // gives "Jean-Luc" and ",", and "l'eau" gives three words.
    static const QRegularExpression expression(
        QStringLiteral("[\\p{L}\\p{N}]+(?:-[\\p{L}\\p{N}]+)*|\\S"),
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

// "id2label" of the label file read as a category per label index; empty when unreadable.
QList<int> readLabelCategories(const QString& path)
{
    // Stays empty when the file cannot be opened or is not a JSON object; the result is then an
    // empty list, which load() reports as an error.
    QJsonObject root;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        root = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject labels = root.value(QStringLiteral("id2label")).toObject();

    QList<int> categories(labels.size(), NerCategory::None);
    for (auto it = labels.constBegin(); it != labels.constEnd(); ++it) {
        const int index = it.key().toInt();
        // The list is as long as the number of labels, so with 5 labels a key "7" is dropped. An
        // index no key names keeps None.
        if (index >= 0 && index < categories.size())
            categories[index] = nerCategoryOfLabel(it.value().toString());
    }
    return categories;
}

} // namespace

int nerCategoryOfLabel(const QString& label)
{
    // Testing only the end lets "B-PER" and "I-PER" share one category; "O" matches none of the
    // tests.
    if (label.endsWith(QLatin1String("PER")))
        return NerCategory::Person;
    if (label.endsWith(QLatin1String("LOC")))
        return NerCategory::Location;
    if (label.endsWith(QLatin1String("ORG")))
        return NerCategory::Organisation;
    if (label.endsWith(QLatin1String("MISC")))
        return NerCategory::Misc;
    return NerCategory::None;
}

NerModel::NerModel() = default;
NerModel::~NerModel() = default;

bool NerModel::load(const NerConfig& config, QString& error)
{
    // GetApi returns null when the library does not support the requested version. This comes
    // first because every later call, releases included, goes through the table.
    const OrtApi* api = OrtGetApiBase()->GetApi(kOrtApiVersion);
    if (api == nullptr) {
        error = QStringLiteral("onnxruntime : version de la DLL trop ancienne");
        return false;
    }
    // A local owner: an early return below releases whatever was made so far and leaves the bundle
    // of an earlier load in place.
    auto loaded = std::make_unique<OrtBundle>(api);

    if (!tokenizer.load(config.vocabularyPath, error))
        return false;

    labelCategories = readLabelCategories(config.categoriesPath);
    if (labelCategories.isEmpty()) {
        error = QStringLiteral("catégories du modèle de détection illisibles : ") + config.categoriesPath;
        return false;
    }

    // The runtime's own telemetry would report to its vendor over the network: nothing leaves
    // this machine, so it is switched off before the environment exists, and again on it.
    if (!qEnvironmentVariableIsSet("ORT_DISABLE_TELEMETRY"))
        qputenv("ORT_DISABLE_TELEMETRY", "1");
    OrtEnv* env = nullptr;
    if (!loaded->check(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "ner", &env), error))
        return false;
    // Owned as soon as the check passes, so that a failure in a later call still releases it. The
    // objects below follow the same pattern.
    loaded->env = loaded->own(env);
    if (!loaded->check(api->DisableTelemetryEvents(env), error))
        return false;

    OrtSessionOptions* options = nullptr;
    if (!loaded->check(api->CreateSessionOptions(&options), error))
        return false;
    loaded->sessionOptions = loaded->own(options);
    // Both settings must be in the options before CreateSession reads them.
    if (!loaded->check(api->SetIntraOpNumThreads(options, config.threads), error)
        || !loaded->check(api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL), error))
        return false;

    // On Linux the runtime takes the model path as UTF-8 bytes.
    const QByteArray modelPath = QDir::toNativeSeparators(config.modelPath).toUtf8();
    OrtSession* session = nullptr;
    if (!loaded->check(api->CreateSession(env, modelPath.constData(), options, &session), error))
        return false;
    loaded->session = loaded->own(session);

    OrtMemoryInfo* memoryInfo = nullptr;
    if (!loaded->check(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memoryInfo), error))
        return false;
    loaded->memoryInfo = loaded->own(memoryInfo);

    if (!loaded->readIoNames(error))
        return false;

    bundle = std::move(loaded);
    return true;
}

QList<NerWord> NerModel::buildWords(const QString& text) const
{
    QList<NerWord> words;
    // A meeting says the same words again and again: each written form is encoded once.
    QHash<QString, QList<int64_t>> encoded[2];   // without, with the word-start prefix
    QRegularExpressionMatchIterator it = wordExpression().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        NerWord word;
        word.start = int(match.capturedStart());
        word.length = int(match.capturedLength());
        // The ids depend on whether the word opens the text or follows a space: in "l'eau" only
        // "l" gets the prefix. The same piece can thus have two encodings, hence the two caches.
        const bool prefix = word.start == 0 || text.at(word.start - 1).isSpace();
        const QString piece = match.captured();
        QHash<QString, QList<int64_t>>& known = encoded[prefix ? 1 : 0];
        auto found = known.constFind(piece);
        if (found == known.constEnd()) {
            QList<int64_t> ids = tokenizer.encode(piece, prefix);
            // Cutting keeps the first ids, and classifyWindow reads the scores of the first one
            // only. The limit also ensures that a single word fits in a window.
            if (ids.size() > kNerMaxWordIds)
                ids.resize(kNerMaxWordIds);
            found = known.insert(piece, ids);
        }
        word.tokenIds = *found;
        word.sentenceEnd = piece == QLatin1String(".") || piece == QLatin1String("?")
                           || piece == QLatin1String("!");
        words.append(word);
    }
    return words;
}

int NerModel::windowEnd(const QList<NerWord>& words, int first)
{
    const int count = int(words.size());
    if (first >= count)
        return first;
    // The first word is taken without a test, so the result lies past first and the loop in
    // detect() advances.
    int budget = int(words.at(first).tokenIds.size());
    int end = first + 1;
    while (end < count && budget + words.at(end).tokenIds.size() <= kNerWindowIds) {
        budget += int(words.at(end).tokenIds.size());
        ++end;
    }
    if (end == count)
        return count;

    // Prefers to cut after a sentence end, but only in the second half, so that windows do not
    // become very short. With first 0 and end 100, words 99 down to 51 are tried; a "." at 80
    // gives 81. A window of one or two words has nothing to try.
    const int mid = first + (end - first) / 2;
    if (end - 1 <= mid)
        return end;
    for (int j = end - 1; j > mid; --j) {
        if (words.at(j).sentenceEnd)
            return j + 1;
    }
    return end;
}

bool NerModel::classifyWindow(const QList<NerWord>& words, int first, int end,
                              QList<int>& categories, QString& error) const
{
    const OrtApi* api = bundle->api;

    // The start id takes position 0, so the first word begins at 1. Words of 3 and 2 ids begin at
    // 1 and 4, and the end id brings n to 7.
    std::vector<int64_t> ids{tokenizer.bosId};
    std::vector<int64_t> firstToken;
    firstToken.reserve(size_t(end - first));
    for (int w = first; w < end; ++w) {
        firstToken.push_back(int64_t(ids.size()));
        ids.insert(ids.end(), words.at(w).tokenIds.cbegin(), words.at(w).tokenIds.cend());
    }
    ids.push_back(tokenizer.eosId);
    const int64_t n = int64_t(ids.size());
    // The tensors are made over these buffers without a copy, so ids, ones and zeros must stay
    // alive and unresized until Run returns.
    std::vector<int64_t> ones(size_t(n), 1);
    std::vector<int64_t> zeros(size_t(n), 0);

    const int64_t shape[2] = {1, n};
    // inputs owns the tensors; inputValues repeats their raw pointers as the plain array Run
    // expects.
    std::vector<OrtPtr<OrtValue>> inputs;
    std::vector<const OrtValue*> inputValues;
    std::vector<const char*> inputNames;
    for (const std::string& name : bundle->inputNames) {
        // An input with a name other than the two tested below is fed zeros.
        int64_t* buffer = zeros.data();
        if (name == "input_ids")
            buffer = ids.data();
        else if (name == "attention_mask")
            buffer = ones.data();
        OrtValue* input = nullptr;
        if (!bundle->check(api->CreateTensorWithDataAsOrtValue(
                               bundle->memoryInfo.get(), buffer, size_t(n) * sizeof(int64_t), shape, 2,
                               ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &input),
                           error))
            return false;
        inputs.push_back(bundle->own(input));
        inputValues.push_back(input);
        inputNames.push_back(name.c_str());
    }

    const char* outputName = bundle->outputName.c_str();
    // Left null so that the runtime allocates the output itself; it is owned right after the call.
    OrtValue* rawOutput = nullptr;
    if (!bundle->check(api->Run(bundle->session.get(), nullptr, inputNames.data(), inputValues.data(),
                                inputValues.size(), &outputName, 1, &rawOutput),
                       error))
        return false;
    const OrtPtr<OrtValue> output = bundle->own(rawOutput);

    const int labelCount = int(labelCategories.size());
    float* logits = nullptr;
    // Passes only if the model gives exactly labelCount scores per position, which keeps the row
    // arithmetic below within the tensor. logits points into output, which must outlive the loop.
    if (!bundle->outputLogits(output.get(), n, labelCount, logits, error))
        return false;

    for (const int64_t position : firstToken) {
        // Scores lie row after row: with 9 labels, position 4 starts at float 36.
        const float* row = logits + position * labelCount;
        int best = 0;
        for (int label = 1; label < labelCount; ++label) {
            // The strict comparison gives a tie to the lower label index.
            if (row[label] > row[best])
                best = label;
        }
        categories.append(labelCategories.at(best));
    }
    return true;
}

bool NerModel::detect(const QString& text, QList<NerSpan>& spans, QString& error) const
{
    const QList<NerWord> words = buildWords(text);
    bool ok = bundle != nullptr;
    QList<int> categories;
    // A text without words runs no window and succeeds with no spans. The first failed window ends
    // the loop.
    for (int first = 0; ok && first < words.size();) {
        const int end = windowEnd(words, first);
        ok = classifyWindow(words, first, end, categories, error);
        first = end;
    }

    spans.clear();
    if (!ok)
        return false;
    int previous = NerCategory::None;
    for (int w = 0; w < words.size(); ++w) {
        const int category = categories.at(w);
        const NerWord& word = words.at(w);
        // Joins across window borders too, since this pass runs over all words. "Jean" at 0 and
        // "Dupont" at 5, both Person, become one span of length 5 + 6 - 0 = 11. A word of category
        // None between them would start a new span.
        if (category != NerCategory::None && category == previous) {
            NerSpan& last = spans.last();
            last.length = word.start + word.length - last.start;
        } else if (category != NerCategory::None) {
            spans.append({word.start, word.length, category});
        }
        previous = category;
    }
    return true;
}
