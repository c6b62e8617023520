// French speech for tests: espeak-ng speaks, sox brings it to 16 kHz mono float.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

// Speaks text with an espeak-ng voice ("fr", "fr+m3"...) and pitch (0-99); empty on failure.
inline std::vector<float> speak16k(const QString& voice, int pitch, const QString& text)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("speech.wav");
    const QString raw = dir.filePath("speech.f32");
    if (QProcess::execute("espeak-ng", {"-v", voice, "-p", QString::number(pitch), "-w", wav, text}) != 0
        || QProcess::execute("sox", {wav, "-r", "16000", "-c", "1", "-t", "f32", raw}) != 0)
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Copies samples into audio from the given second on, growing audio as needed.
inline void placeAt(std::vector<float>& audio, double seconds, const std::vector<float>& samples)
{
    const size_t at = size_t(seconds * 16000);
    if (audio.size() < at + samples.size())
        audio.resize(at + samples.size(), 0.0f);
    std::copy(samples.begin(), samples.end(), audio.begin() + std::ptrdiff_t(at));
}
