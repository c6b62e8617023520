// The ONNX Runtime objects of one loaded named-entity model and the runtime calls around them.
#pragma once

#include <onnxruntime_c_api.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Releases an ONNX Runtime object through the function table it came from.
struct OrtRelease {
    const OrtApi* api = nullptr;
    void operator()(OrtEnv* p) const { api->ReleaseEnv(p); }
    void operator()(OrtSessionOptions* p) const { api->ReleaseSessionOptions(p); }
    void operator()(OrtSession* p) const { api->ReleaseSession(p); }
    void operator()(OrtMemoryInfo* p) const { api->ReleaseMemoryInfo(p); }
    void operator()(OrtValue* p) const { api->ReleaseValue(p); }
    void operator()(OrtTensorTypeAndShapeInfo* p) const { api->ReleaseTensorTypeAndShapeInfo(p); }
    void operator()(OrtStatus* p) const { api->ReleaseStatus(p); }
};

template <typename T>
using OrtPtr = std::unique_ptr<T, OrtRelease>;

// Members are released in reverse order: memory info, session, session options, environment.
struct OrtBundle {
    const OrtApi* api = nullptr;
    OrtPtr<OrtEnv> env;
    OrtPtr<OrtSessionOptions> sessionOptions;
    OrtPtr<OrtSession> session;
    OrtPtr<OrtMemoryInfo> memoryInfo;
    std::vector<std::string> inputNames;    // in the model's order
    std::string outputName;                 // the model's first output

    explicit OrtBundle(const OrtApi* table);

    // An owner of a raw object of this bundle's runtime (null stays null).
    template <typename T>
    OrtPtr<T> own(T* raw) const { return OrtPtr<T>(raw, OrtRelease{api}); }

    // True for a null status; otherwise releases it, sets error to the runtime's message.
    bool check(OrtStatus* status, QString& error) const;

    // Reads the input names and the first output name of the session.
    bool readIoNames(QString& error);

    // Points logits at the float scores of a [1, positions, labelCount] output, read in place.
    bool outputLogits(OrtValue* value, int64_t positions, int labelCount, float*& logits,
                      QString& error) const;
};
