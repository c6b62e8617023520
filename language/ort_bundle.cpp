// Status checks, input and output names and the output tensor test of the named-entity model.
#include "language/ort_bundle.h"

// Wraps the runtime's C calls so that statuses are checked, objects get an owner, and the output
// tensor is tested before its scores are read. The constructor only sets up empty owners;
// NerModel::load() fills them, then calls readIoNames(), which needs the session. classifyWindow()
// later uses the stored names and calls outputLogits() on each result.
OrtBundle::OrtBundle(const OrtApi* table)
    : api(table)
    , env(nullptr, OrtRelease{table})
    , sessionOptions(nullptr, OrtRelease{table})
    , session(nullptr, OrtRelease{table})
    , memoryInfo(nullptr, OrtRelease{table})
{
}

bool OrtBundle::check(OrtStatus* status, QString& error) const
{
    if (status == nullptr)
        return true;
    // The message belongs to the status, so it is copied into error before this owner releases the
    // status on return.
    const OrtPtr<OrtStatus> owned = own(status);
    error = QStringLiteral("modèle de détection : ") + QString::fromUtf8(api->GetErrorMessage(status));
    return false;
}

namespace {

// A name allocated by the runtime, given back through the allocator's own Free.
struct AllocatorFree {
    OrtAllocator* allocator = nullptr;
    void operator()(char* p) const { allocator->Free(allocator, p); }
};
using RuntimeName = std::unique_ptr<char, AllocatorFree>;

} // namespace

bool OrtBundle::readIoNames(QString& error)
{
    // The default allocator belongs to the runtime: it is borrowed here and must not be released.
    OrtAllocator* allocator = nullptr;
    if (!check(api->GetAllocatorWithDefaultOptions(&allocator), error))
        return false;
    size_t count = 0;
    if (!check(api->SessionGetInputCount(session.get(), &count), error))
        return false;
    for (size_t index = 0; index < count; ++index) {
        char* raw = nullptr;
        if (!check(api->SessionGetInputName(session.get(), index, allocator, &raw), error))
            return false;
        // Frees the runtime's string at the end of each round, after inputNames has taken its own
        // copy.
        const RuntimeName name(raw, AllocatorFree{allocator});
        inputNames.emplace_back(name.get());
    }
    char* raw = nullptr;
    if (!check(api->SessionGetOutputName(session.get(), 0, allocator, &raw), error))
        return false;
    const RuntimeName name(raw, AllocatorFree{allocator});
    outputName = name.get();
    return true;
}

bool OrtBundle::outputLogits(OrtValue* value, int64_t positions, int labelCount, float*& logits,
                             QString& error) const
{
    OrtTensorTypeAndShapeInfo* rawInfo = nullptr;
    if (!check(api->GetTensorTypeAndShape(value, &rawInfo), error))
        return false;
    const OrtPtr<OrtTensorTypeAndShapeInfo> info = own(rawInfo);

    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    size_t count = 0;
    if (!check(api->GetTensorElementType(info.get(), &type), error)
        || !check(api->GetDimensionsCount(info.get(), &count), error))
        return false;
    // The scores are read in place: anything but [1, positions, labelCount] floats would be
    // read past its end or misread.
    bool expected = type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT && count == 3;
    if (expected) {
        int64_t dims[3] = {0, 0, 0};
        if (!check(api->GetDimensions(info.get(), dims, 3), error))
            return false;
        // For 7 ids and 9 labels the shape must be [1, 7, 9].
        expected = dims[0] == 1 && dims[1] == positions && dims[2] == labelCount;
    }
    if (expected) {
        void* data = nullptr;
        if (!check(api->GetTensorMutableData(value, &data), error))
            return false;
        // The pointer stays the property of value and is valid only as long as that tensor lives.
        logits = static_cast<float*>(data);
        return true;
    }
    error = QStringLiteral("modèle de détection : sortie inattendue (catégories de config.json ?)");
    return false;
}
