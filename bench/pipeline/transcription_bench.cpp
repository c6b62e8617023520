// One 30-second chunk through the transcription worker's Whisper call against a bare
// whisper_full on the same samples, model file, parameters and thread count.
#include "pipeline/ogg_opus.h"
#include "pipeline/whisper_transcriber.h"
#include "platform/ggml_backends.h"

#include "bench_row.h"
#include "fixtures/ogg_opus_writer.h"

#include <benchmark/benchmark.h>
#include <whisper.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Times one Whisper pass over the same 30 seconds of sound by two roads: WhisperTranscriber, and
// whisper_full called directly. Both draw their input from chunkSamples and load the model before
// the timed loop, so loading stays out of the figures. Each road is registered twice, with an
// empty prompt and with this one, and the prompt also picks the row's label.
const char* const kPrompt = "budget, comité de direction, Plenora. Nous reprendrons le point sur le contrat.";

// The 16 kHz samples of a 30-second chunk, as the worker gives them to Whisper.
const std::vector<float>& chunkSamples()
{
    static const std::vector<float> samples = [] {
        std::vector<float> audio = sineWave(220, 30);
        // Adds repeatable noise from 0 to 0.0999 to the tone: for i = 1, 2654435761 % 1000 is 761,
        // which adds 0.0761.
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] += 0.1f * float((i * 2654435761u) % 1000) / 1000.0f;
        const std::string file = makeOggOpus(audio);
        std::vector<float> decoded;
        std::string error;
        decodeOggOpus(file.data(), file.size(), decoded, error);
        // Whisper takes 16 kHz and the decoded audio is at 48 kHz, hence the filter and the factor
        // of 3.
        return decimateBy3(makeDecimationFilter(), decoded);
    }();
    return samples;
}

void BM_WorkerTranscribe(benchmark::State& state, const char* prompt)
{
    WhisperTranscriber transcriber(PLENORA_BENCH_WHISPER_MODEL);
    if (!transcriber.load()) {
        state.SkipWithError("modèle Whisper illisible");
        return;
    }
    std::vector<WhisperSegment> segments;
    for (auto _ : state)
        transcriber.transcribe(chunkSamples(), prompt, segments);
    tableRow(state, *prompt ? "transcription, prompt" : "transcription", "30 s, stand-in model", BenchSide::Ours);
}
BENCHMARK_CAPTURE(BM_WorkerTranscribe, plain, "")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WorkerTranscribe, prompt, kPrompt)->Unit(benchmark::kMillisecond)->UseRealTime();

struct ContextDeleter {
    void operator()(whisper_context* context) const { whisper_free(context); }
};

void BM_BareWhisperFull(benchmark::State& state, const char* prompt)
{
    loadComputeBackends();
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = true;
    const std::unique_ptr<whisper_context, ContextDeleter> context(
        whisper_init_from_file_with_params(PLENORA_BENCH_WHISPER_MODEL, contextParams));
    if (!context) {
        state.SkipWithError("modèle Whisper illisible");
        return;
    }
    // These settings have to stay equal to the transcriber's own, or the two rows would compare
    // different work.
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
    params.n_threads = 4;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // A null pointer means no prompt at all, so the plain case does not hand over an empty text.
    params.initial_prompt = *prompt ? prompt : nullptr;
    params.language = "fr";
    params.beam_search.beam_size = 5;
    for (auto _ : state)
        whisper_full(context.get(), params, chunkSamples().data(), int(chunkSamples().size()));
    tableRow(state, *prompt ? "transcription, prompt" : "transcription", "30 s, stand-in model", BenchSide::Bare);
}
BENCHMARK_CAPTURE(BM_BareWhisperFull, plain, "")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BareWhisperFull, prompt, kPrompt)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // whisper_log_set wants a plain function pointer, which a lambda without captures converts to.
    // It is set before the benchmarks run so that model loading already logs through it.
    whisper_log_set([](ggml_log_level level, const char* text, void* data) { backendLogCallback(level, text, data); },
                    nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
