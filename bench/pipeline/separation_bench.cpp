// Speaker separation of a 10-minute and a 60-minute meeting: our separation (the meeting's audio
// assembled from its chunk files, then the engine) against sherpa-onnx's own offline diarization
// call on the same audio, models and settings, the engine created in both.
#include "common/store_records.h"
#include "pipeline/meeting_audio.h"
#include "pipeline/ogg_opus.h"
#include "pipeline/sherpa_diarization_api.h"
#include "pipeline/speaker_diarizer.h"
#include "pipeline/speaker_separation.h"

#include "bench_row.h"
#include "process_memory.h"
#include "fixtures/ogg_opus_writer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>
#include <cstring>
#include <map>
#include <set>
#include <memory>

namespace {

DiarizationSettings settings()
{
    DiarizationSettings diarization;
    diarization.segmentationModel = PLENORA_BENCH_SEGMENTATION_MODEL;
    diarization.embeddingModel = PLENORA_BENCH_EMBEDDING_MODEL;
    return diarization;
}

// A meeting folder of 30-second chunks: two alternating voices (tones of their own) with pauses.
class MeetingFolder {
public:
    explicit MeetingFolder(int minutes)
    {
        for (int index = 1; index <= minutes * 2; ++index) {
            std::vector<float> audio(size_t(48000) * 30);
            const double hz = index % 2 ? 180.0 : 310.0;
            for (size_t i = 0; i < audio.size(); ++i) {
                const bool speaking = (i / 48000) % 7 != 6;
                audio[i] = speaking ? 0.3f * float(std::sin(2 * M_PI * hz * double(i) / 48000.0)) : 0.0f;
            }
            QFile file(QDir(dir.path()).filePath(QStringLiteral("bloc_%1.ogg").arg(index, 4, 10, QLatin1Char('0'))));
            const std::string bytes = makeOggOpus(audio);
            file.open(QIODevice::WriteOnly);
            file.write(bytes.data(), qint64(bytes.size()));
        }
    }
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
};

const MeetingFolder& meeting(int minutes)
{
    static std::map<int, std::unique_ptr<MeetingFolder>> folders;
    auto& folder = folders[minutes];
    if (!folder)
        folder = std::make_unique<MeetingFolder>(minutes);
    return *folder;
}

// The meeting's last chunk index: 30-second chunks.
int chunksOf(int minutes)
{
    return minutes * 2;
}

std::string inputName(int minutes)
{
    return std::to_string(minutes) + " min meeting, stand-in models";
}

void BM_OurSeparation(benchmark::State& state)
{
    const MeetingFolder& folder = meeting(int(state.range(0)));
    for (auto _ : state) {
        std::vector<float> audio;
        std::vector<SpeakerTurn> turns;
        std::string error;
        if (!loadMeetingAudio(folder.path(), chunksOf(int(state.range(0))), audio, error) || !diarizeSpeakers(settings(), audio, 0, turns, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(turns.data());
    }
    tableRow(state, "speaker separation", inputName(int(state.range(0))), BenchSide::Ours);
}

void BM_BareDiarization(benchmark::State& state)
{
    std::vector<float> audio;
    std::string error;
    loadMeetingAudio(meeting(int(state.range(0))).path(), chunksOf(int(state.range(0))), audio, error);
    const DiarizationSettings diarization = settings();
    const std::string segmentation = diarization.segmentationModel.toStdString();
    const std::string embedding = diarization.embeddingModel.toStdString();
    const SherpaOnnxOfflineSpeakerDiarizationConfig config = makeDiarizationConfig(diarization, segmentation, embedding, 0);
    for (auto _ : state) {
        const SherpaOnnxOfflineSpeakerDiarization* engine = SherpaOnnxCreateOfflineSpeakerDiarization(&config);
        const SherpaOnnxOfflineSpeakerDiarizationResult* result =
            SherpaOnnxOfflineSpeakerDiarizationProcess(engine, audio.data(), int32_t(audio.size()));
        const SherpaOnnxOfflineSpeakerDiarizationSegment* segments =
            SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(result);
        benchmark::DoNotOptimize(segments);
        SherpaOnnxOfflineSpeakerDiarizationDestroySegment(segments);
        SherpaOnnxOfflineSpeakerDiarizationDestroyResult(result);
        SherpaOnnxDestroyOfflineSpeakerDiarization(engine);
    }
    tableRow(state, "speaker separation", inputName(int(state.range(0))), BenchSide::Bare);
}

// The peak of the report road's first step for a two-hour meeting: its audio assembled from 240
// chunks (the samples alone take 240 x 480,000 floats, 439 MB), then the speakers separated.
void BM_TwoHourSeparationPeak(benchmark::State& state)
{
    const MeetingFolder& folder = meeting(120);
    for (auto _ : state) {
        const double before = restartPeakMemory();
        std::vector<float> audio;
        std::vector<SpeakerTurn> turns;
        std::string error;
        if (!loadMeetingAudio(folder.path(), chunksOf(120), audio, error))
            state.SkipWithError(error.c_str());
        state.counters["assembly peak_MB"] = statusMegabytes("VmHWM:") - before;
        state.counters["samples_MB"] = double(audio.size() * sizeof(float)) / 1048576.0;
        if (state.range(0) != 0 && !diarizeSpeakers(settings(), audio, 0, turns, error))
            state.SkipWithError(error.c_str());
        if (state.range(0) != 0)
            state.counters["separation peak_MB"] = statusMegabytes("VmHWM:") - before;
    }
    tableRow(state, "meeting audio", "2 h meeting, 240 chunks", BenchSide::Ours);
}

// sherpa-onnx's own call on the same two hours of samples: the engine's part of the peak.
void BM_TwoHourBarePeak(benchmark::State& state)
{
    std::vector<float> audio;
    std::string error;
    loadMeetingAudio(meeting(120).path(), chunksOf(120), audio, error);
    const DiarizationSettings diarization = settings();
    const std::string segmentation = diarization.segmentationModel.toStdString();
    const std::string embedding = diarization.embeddingModel.toStdString();
    const SherpaOnnxOfflineSpeakerDiarizationConfig config = makeDiarizationConfig(diarization, segmentation, embedding, 0);
    for (auto _ : state) {
        const double before = restartPeakMemory();
        const SherpaOnnxOfflineSpeakerDiarization* engine = SherpaOnnxCreateOfflineSpeakerDiarization(&config);
        const SherpaOnnxOfflineSpeakerDiarizationResult* result =
            SherpaOnnxOfflineSpeakerDiarizationProcess(engine, audio.data(), int32_t(audio.size()));
        state.counters["separation peak_MB"] = statusMegabytes("VmHWM:") - before;
        SherpaOnnxOfflineSpeakerDiarizationDestroyResult(result);
        SherpaOnnxDestroyOfflineSpeakerDiarization(engine);
    }
    tableRow(state, "meeting audio", "2 h meeting, 240 chunks", BenchSide::Bare);
}
// The curve of the separation step from 30 minutes to 8 hours. Each point runs in a child
// process of its own, so that its peak is its own and a failure or a crash ends only that point;
// the child is killed when its resident memory passes the cap (the machine's limit for one
// measurement), and the point then reads "capped" with the memory it had reached.
constexpr double kCapMegabytes = 7500;

struct ChildRun {
    double seconds = 0;
    double peakMegabytes = 0;
    bool capped = false;
    bool ok = false;
    int speakers = 0;
};

// The child's exit code: the number of voices found (at most 200), or this on failure.
constexpr int kChildFailed = 255;

template <typename Work>
ChildRun runInChild(Work work)
{
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
        _exit(work());
    ChildRun run;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        const double resident = statusMegabytes("VmRSS:", QString::number(child));
        run.peakMegabytes = std::max(run.peakMegabytes, resident);
        if (resident > kCapMegabytes && !run.capped) {
            run.capped = true;
            kill(child, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.peakMegabytes = std::max(run.peakMegabytes, double(usage.ru_maxrss) / 1024.0);
    run.ok = !run.capped && WIFEXITED(status) && WEXITSTATUS(status) != kChildFailed;
    run.speakers = run.ok ? WEXITSTATUS(status) : 0;
    return run;
}

void report(benchmark::State& state, const ChildRun& run)
{
    state.SetIterationTime(run.seconds);
    state.counters["peak_MB"] = run.peakMegabytes;
    state.counters["capped"] = run.capped ? 1 : 0;
    state.counters["failed"] = run.ok || run.capped ? 0 : 1;
    state.counters["voices"] = run.speakers;
}

// Ours: what the report road runs, the length rule, the audio and the engine, the cache written.
void BM_SeparationCurve(benchmark::State& state)
{
    const int minutes = int(state.range(0));
    // Past the bound the audio is never read: an empty folder shows it (a read would fail).
    const bool tooLong = minutes > DiarizationSettings().maxMinutes;
    static const QTemporaryDir empty;
    const QString folder = tooLong ? empty.path() : meeting(minutes).path();
    for (auto _ : state) {
        report(state, runInChild([&] {
            AppSettings app;
            app.diarization = settings();
            MeetingRow row;
            row.reference = QStringLiteral("courbe");
            row.lastIndex = chunksOf(minutes);
            std::vector<SpeakerTurn> turns;
            std::string error;
            if (!diarizeMeeting(app, folder, row, turns, error))
                return error.rfind(kTooLongHead, 0) == 0 ? 0 : kChildFailed;
            std::set<int32_t> voices;
            for (const SpeakerTurn& turn : turns)
                voices.insert(turn.speaker);
            return int(std::min<size_t>(voices.size(), 200));
        }));
    }
    tableRow(state, "separation curve", inputName(minutes), BenchSide::Ours);
}

// The engine's bare call on the same audio.
void BM_BareCurve(benchmark::State& state)
{
    const int minutes = int(state.range(0));
    const MeetingFolder& folder = meeting(minutes);
    for (auto _ : state) {
        report(state, runInChild([&] {
            std::vector<float> audio;
            std::string error;
            if (!loadMeetingAudio(folder.path(), chunksOf(minutes), audio, error))
                return kChildFailed;
            const DiarizationSettings diarization = settings();
            const std::string segmentation = diarization.segmentationModel.toStdString();
            const std::string embedding = diarization.embeddingModel.toStdString();
            const SherpaOnnxOfflineSpeakerDiarizationConfig config =
                makeDiarizationConfig(diarization, segmentation, embedding, 0);
            const SherpaOnnxOfflineSpeakerDiarization* engine = SherpaOnnxCreateOfflineSpeakerDiarization(&config);
            const SherpaOnnxOfflineSpeakerDiarizationResult* result =
                SherpaOnnxOfflineSpeakerDiarizationProcess(engine, audio.data(), int32_t(audio.size()));
            return result != nullptr ? 0 : kChildFailed;
        }));
    }
    tableRow(state, "separation curve", inputName(minutes), BenchSide::Bare);
}
BENCHMARK(BM_SeparationCurve)->DenseRange(30, 60, 30)->Arg(120)->Arg(240)->Arg(480)->Unit(benchmark::kSecond)
    ->Iterations(1)->UseManualTime();
BENCHMARK(BM_BareCurve)->DenseRange(30, 60, 30)->Arg(120)->Arg(240)->Arg(480)->Unit(benchmark::kSecond)
    ->Iterations(1)->UseManualTime();

BENCHMARK(BM_TwoHourBarePeak)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// Arg 0: the assembly alone; arg 1: with the separation (minutes of the stand-in engine).
BENCHMARK(BM_TwoHourSeparationPeak)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK(BM_OurSeparation)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareDiarization)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
