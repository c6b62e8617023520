// The part of the sherpa-onnx 1.13.8 C API that speaker separation uses, declared here
// because the library ships no header. Layouts match the 1.13.8 library field for field.
#pragma once

#include <cstdint>

extern "C" {

// Declares the C structures and functions through which the speaker engine is configured, run and
// read. One configuration nests the segmentation, embedding and clustering parts; creation turns
// it into an engine, processing gives a result, and the sorted segments are taken from that
// result. Engine, result and segments each have their own destroy function. The library reads
// these structures by position, so the order and types of the fields must not change.
struct SherpaOnnxOfflineSpeakerSegmentationPyannoteModelConfig {
    const char* model;
    float window_shift_ratio;           // window step as a share of the model's window
};

struct SherpaOnnxOfflineSpeakerSegmentationModelConfig {
    SherpaOnnxOfflineSpeakerSegmentationPyannoteModelConfig pyannote;
    int32_t num_threads;
    int32_t debug;
    const char* provider;
};

struct SherpaOnnxSpeakerEmbeddingExtractorConfig {
    const char* model;
    int32_t num_threads;
    int32_t debug;
    const char* provider;
};

struct SherpaOnnxFastClusteringConfig {
    int32_t num_clusters;               // -1: the threshold decides
    float threshold;
    int32_t compute_confidence;
};

// The three parts are held by value, so a change in one of them shifts every field that follows.
struct SherpaOnnxOfflineSpeakerDiarizationConfig {
    SherpaOnnxOfflineSpeakerSegmentationModelConfig segmentation;
    SherpaOnnxSpeakerEmbeddingExtractorConfig embedding;
    SherpaOnnxFastClusteringConfig clustering;
    float min_duration_on;              // seconds
    float min_duration_off;             // seconds
};

struct SherpaOnnxOfflineSpeakerDiarizationSegment {
    float start;                        // seconds
    float end;
    int32_t speaker;
    float confidence;
};

// Left incomplete on purpose of use: callers only hold pointers to these two types and cannot copy
// or create them.
struct SherpaOnnxOfflineSpeakerDiarization;
struct SherpaOnnxOfflineSpeakerDiarizationResult;

const SherpaOnnxOfflineSpeakerDiarization* SherpaOnnxCreateOfflineSpeakerDiarization(
    const SherpaOnnxOfflineSpeakerDiarizationConfig* config);
void SherpaOnnxDestroyOfflineSpeakerDiarization(const SherpaOnnxOfflineSpeakerDiarization* sd);
const SherpaOnnxOfflineSpeakerDiarizationResult* SherpaOnnxOfflineSpeakerDiarizationProcess(
    const SherpaOnnxOfflineSpeakerDiarization* sd, const float* samples, int32_t n);
int32_t SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(
    const SherpaOnnxOfflineSpeakerDiarizationResult* result);
// The returned pointer carries no length; the number of elements comes from the GetNumSegments
// call on the same result.
const SherpaOnnxOfflineSpeakerDiarizationSegment* SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(
    const SherpaOnnxOfflineSpeakerDiarizationResult* result);
void SherpaOnnxOfflineSpeakerDiarizationDestroySegment(const SherpaOnnxOfflineSpeakerDiarizationSegment* segments);
void SherpaOnnxOfflineSpeakerDiarizationDestroyResult(const SherpaOnnxOfflineSpeakerDiarizationResult* result);

} // extern "C"

// Four fields of 4 bytes make 16. With another size, every array element after the first would be
// read from the wrong place.
static_assert(sizeof(SherpaOnnxOfflineSpeakerDiarizationSegment) == 16, "sherpa-onnx 1.13.8 segment layout");
