// GgmlFileWriter owns the output file of a legacy ggml model and its little-endian records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Element types of the legacy ggml tensor records (ggml's own type numbers).
enum class GgmlType : int32_t { F32 = 0, F16 = 1 };

class GgmlFileWriter {
public:
    // Opens (and truncates) the file; ok() tells whether that worked.
    explicit GgmlFileWriter(const std::string& path);

    bool ok() const { return !m_failed; }
    const std::string& error() const { return m_error; }

    void writeInt32(int32_t value);
    void writeUInt32(uint32_t value);
    void writeFloats(const std::vector<float>& values);
    void writeBytes(const std::string& bytes);

    // One tensor record: dims, name length, type, shape (fastest dimension first), name, data.
    // F16 tensors are converted from the given floats.
    void writeTensor(const std::string& name, const std::vector<int32_t>& shape, GgmlType type,
                     const std::vector<float>& values);

    // Flushes and closes; false with error() set if any write failed.
    bool close();

private:
    void writeRaw(const void* data, size_t size);

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::string m_path;
    std::string m_error;
    bool m_failed = false;
};
