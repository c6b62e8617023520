// GgmlFileWriter: raw little-endian records and tensors of a legacy ggml model file.
#include "ggml_file_writer.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// IEEE 754 binary16 from binary32, rounding to nearest even.
uint16_t toHalf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    // Moves the exponent from binary32's bias of 127 to binary16's 15: 1.0f has the field 127 and
    // gets 15.
    const int32_t exponent = int32_t((bits >> 23) & 0xffu) - 127 + 15;
    uint32_t mantissa = bits & 0x7fffffu;

    if (((bits >> 23) & 0xffu) == 0xffu) {
        // Infinity keeps a zero mantissa. A NaN gets the quiet bit in place of its payload, so it
        // can't turn into infinity when its low bits are dropped.
        return uint16_t(sign | 0x7c00u | (mantissa ? 0x200u : 0u));
    }
    // Reached from 65536 upwards, which is beyond the largest finite half, 65504.
    if (exponent >= 31) {
        return uint16_t(sign | 0x7c00u);
    }
    if (exponent <= 0) {
        // Magnitudes below 2^-25 are less than half the smallest subnormal, so they become a zero
        // that keeps its sign.
        if (exponent < -10) {
            return uint16_t(sign);
        }
        // Subnormals have no implied leading one, so it is made explicit before shifting. For
        // 2^-24 the exponent is -9 and the shift 23, which gives 1, the smallest subnormal.
        mantissa |= 0x800000u;
        const int shift = 14 - exponent;
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) {
            ++half;
        }
        return uint16_t(sign | half);
    }
    uint32_t half = (uint32_t(exponent) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1fffu;
    // For 65520 the half is 0x7bff with a rest of exactly 0x1000; being odd it rounds up to
    // 0x7c00, infinity.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) {
        ++half; // may carry into the exponent, which is the correct rounding
    }
    return uint16_t(sign | half);
}

} // namespace

GgmlFileWriter::GgmlFileWriter(const std::string& path)
    : m_file(std::fopen(path.c_str(), "wb")), m_path(path)
{
    // A failed open doesn't throw; it sets the flag that turns later writes into no-ops, and
    // close() then returns false.
    if (!m_file) {
        m_failed = true;
        m_error = "impossible d'ouvrir " + path + " : " + std::strerror(errno);
    }
}

void GgmlFileWriter::writeRaw(const void* data, size_t size)
{
    // The first failure sticks, so its message is kept and callers may check once at the end.
    if (m_failed || size == 0) {
        return;
    }
    if (std::fwrite(data, 1, size, m_file.get()) != size) {
        m_failed = true;
        m_error = "impossible d'écrire " + m_path + " : " + std::strerror(errno);
    }
}

// The file format is little-endian; so is every machine this tool targets.
void GgmlFileWriter::writeInt32(int32_t value) { writeRaw(&value, sizeof value); }

void GgmlFileWriter::writeUInt32(uint32_t value) { writeRaw(&value, sizeof value); }

void GgmlFileWriter::writeFloats(const std::vector<float>& values)
{
    writeRaw(values.data(), values.size() * sizeof(float));
}

void GgmlFileWriter::writeBytes(const std::string& bytes) { writeRaw(bytes.data(), bytes.size()); }

// The record holds no element count: readers derive it from the shape, so values must contain
// exactly the product of the extents.
void GgmlFileWriter::writeTensor(const std::string& name, const std::vector<int32_t>& shape,
                                 GgmlType type, const std::vector<float>& values)
{
    writeInt32(int32_t(shape.size()));
    writeInt32(int32_t(name.size()));
    writeInt32(int32_t(type));
    for (int32_t extent : shape) {
        writeInt32(extent);
    }
    writeBytes(name);
    if (type == GgmlType::F32) {
        writeFloats(values);
        return;
    }
    std::vector<uint16_t> halves(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        halves[i] = toHalf(values[i]);
    }
    writeRaw(halves.data(), halves.size() * sizeof(uint16_t));
}

bool GgmlFileWriter::close()
{
    if (m_file) {
        // Buffered data may fail only here, so the flush result counts as a write error.
        if (std::fflush(m_file.get()) != 0 && !m_failed) {
            m_failed = true;
            m_error = "impossible d'écrire " + m_path + " : " + std::strerror(errno);
        }
        // Ownership is released first because fclose invalidates the stream even when it fails,
        // and the deleter would close it again. A second close() just repeats the result.
        std::FILE* file = m_file.release();
        if (std::fclose(file) != 0 && !m_failed) {
            m_failed = true;
            m_error = "impossible de fermer " + m_path + " : " + std::strerror(errno);
        }
    }
    return !m_failed;
}
