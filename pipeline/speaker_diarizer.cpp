// diarizeSpeakers: engine configuration, creation, processing and the turns it reports.
#include "pipeline/speaker_diarizer.h"

#include "pipeline/sherpa_diarization_api.h"

#include <cstring>
#include <memory>

namespace {

// Runs the speaker engine over a recording and converts its segments into turns in milliseconds.
// The deleters tie each engine object to a unique_ptr, so every early return frees what was made
// so far. diarizeSpeakers builds the configuration, creates the engine, processes the audio and
// reads the segments, in that order; a null pointer from creation or processing becomes an error
// text.
struct DiarizationDeleter {
    void operator()(const SherpaOnnxOfflineSpeakerDiarization* p) const { SherpaOnnxDestroyOfflineSpeakerDiarization(p); }
};
struct ResultDeleter {
    void operator()(const SherpaOnnxOfflineSpeakerDiarizationResult* p) const
    {
        SherpaOnnxOfflineSpeakerDiarizationDestroyResult(p);
    }
};
struct SegmentsDeleter {
    void operator()(const SherpaOnnxOfflineSpeakerDiarizationSegment* p) const
    {
        SherpaOnnxOfflineSpeakerDiarizationDestroySegment(p);
    }
};

// The engine lets ONNX Runtime's exceptions escape its C functions (a damaged model file
// throws): they must not end the report thread.
const SherpaOnnxOfflineSpeakerDiarization* createEngine(const SherpaOnnxOfflineSpeakerDiarizationConfig& config)
{
    try {
        return SherpaOnnxCreateOfflineSpeakerDiarization(&config);
    } catch (...) {
        return nullptr;
    }
}

const SherpaOnnxOfflineSpeakerDiarizationResult* process(const SherpaOnnxOfflineSpeakerDiarization* engine,
                                                         const std::vector<float>& audio)
{
    try {
        // The size must fit in an int32_t; diarizeSpeakers checks this before calling.
        return SherpaOnnxOfflineSpeakerDiarizationProcess(engine, audio.data(), int32_t(audio.size()));
    } catch (...) {
        return nullptr;
    }
}

} // namespace

// The configuration stores pointers into the two path strings, not copies, so both must stay alive
// and unchanged for as long as it is used.
SherpaOnnxOfflineSpeakerDiarizationConfig makeDiarizationConfig(const DiarizationSettings& settings,
                                                                const std::string& segmentationPath,
                                                                const std::string& embeddingPath,
                                                                int speakerCount)
{
    SherpaOnnxOfflineSpeakerDiarizationConfig config;
    // Fields not set below, such as window_shift_ratio and compute_confidence, are thus zero
    // rather than undefined.
    std::memset(&config, 0, sizeof config);
    config.segmentation.pyannote.model = segmentationPath.c_str();
    config.segmentation.num_threads = settings.threads;
    config.segmentation.debug = 0;
    config.segmentation.provider = "cpu";
    config.embedding.model = embeddingPath.c_str();
    config.embedding.num_threads = settings.threads;
    config.embedding.debug = 0;
    config.embedding.provider = "cpu";
    // A known count of 3 asks for exactly 3 clusters; 0 or a negative count gives -1 and leaves
    // the choice to the threshold.
    config.clustering.num_clusters = speakerCount >= 1 ? speakerCount : -1;
    config.clustering.threshold = settings.threshold;
    config.min_duration_on = 0.3f;
    config.min_duration_off = 0.5f;
    return config;
}

bool diarizeSpeakers(const DiarizationSettings& settings, const std::vector<float>& audio, int speakerCount,
                     std::vector<SpeakerTurn>& turns, std::string& error)
{
    // Named locals, because the configuration points into them while the engine is created.
    const std::string segmentationPath = settings.segmentationModel.toStdString();
    const std::string embeddingPath = settings.embeddingModel.toStdString();
    const SherpaOnnxOfflineSpeakerDiarizationConfig config =
        makeDiarizationConfig(settings, segmentationPath, embeddingPath, speakerCount);
    // Cleared before the first possible failure, so the caller does not find turns from an earlier
    // call.
    turns.clear();

    // Declared before the result and the segments, so it is destroyed after them.
    const std::unique_ptr<const SherpaOnnxOfflineSpeakerDiarization, DiarizationDeleter> engine(
        createEngine(config));
    if (!engine) {
        error = "chargement des modèles de séparation des voix impossible";
        return false;
    }
    std::unique_ptr<const SherpaOnnxOfflineSpeakerDiarizationResult, ResultDeleter> result;
    // Longer audio is not processed at all; result stays null and takes the same error path as a
    // failed run.
    if (audio.size() <= size_t(INT32_MAX))
        result.reset(process(engine.get(), audio));
    if (!result) {
        error = "échec de la séparation des voix";
        return false;
    }
    const int32_t count = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result.get());
    // No segment is a success with empty turns, not an error: assignSpeakers then gives all the
    // text to one speaker.
    if (count <= 0)
        return true;
    const std::unique_ptr<const SherpaOnnxOfflineSpeakerDiarizationSegment, SegmentsDeleter> segments(
        SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(result.get()));
    if (!segments)
        return true;
    turns.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const SherpaOnnxOfflineSpeakerDiarizationSegment& segment = segments.get()[i];
        // Seconds become whole milliseconds and the fraction is cut off: 1.5 s gives 1500. The
        // turns keep the order by start time and the engine's own speaker numbers.
        turns.push_back({int32_t(segment.start * 1000.0f), int32_t(segment.end * 1000.0f), segment.speaker});
    }
    return true;
}
