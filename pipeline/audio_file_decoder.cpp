// decodeAudioFile: the Ogg Opus path first, then the media reader with mix-down and resampling.
#include "pipeline/audio_file_decoder.h"

#include "pipeline/ogg_opus.h"
#include "pipeline/resampler.h"
#include "platform/media_audio_reader.h"

#include <QFile>
#include <QString>

namespace {

// Decodes an audio file into samples at 16 kHz. decodeAudioFile reads the file whole and tries the
// Ogg Opus decoder when the bytes start as an Ogg stream; otherwise, or if that fails, the media
// reader delivers blocks that are mixed down to one track and resampled. A file that cannot be
// read gives empty bytes and so goes to the media reader, whose failure sets the error.
QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool decodeOggPath(const QByteArray& bytes, std::vector<float>& samples)
{
    std::vector<float> samples48k;
    // The decoder's message is dropped because a failure here only leads to the media reader.
    std::string ignored;
    if (!decodeOggOpus(bytes.constData(), size_t(bytes.size()), samples48k, ignored))
        return false;
    // Keeping one sample in three brings 48 kHz down to 16 kHz.
    samples = decimateBy3(makeDecimationFilter(), samples48k);
    return !samples.empty();
}

} // namespace

// Values are interleaved by channel and each frame is averaged: 0.2, 0.4, 0.6, 0.8 on two channels
// give 0.3 and 0.7. An incomplete last frame is dropped.
void appendMonoFrames(const float* values, size_t count, int channels, std::vector<float>& track)
{
    if (channels <= 0)
        return;
    const size_t frames = count / size_t(channels);
    for (size_t frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        for (int channel = 0; channel < channels; ++channel)
            sum += values[frame * size_t(channels) + size_t(channel)];
        track.push_back(sum / float(channels));
    }
}

bool decodeAudioFile(const std::wstring& path, std::vector<float>& samples, std::string& error)
{
    samples.clear();
    const QString filePath = QString::fromStdWString(path);
    const QByteArray bytes = readWholeFile(filePath);
    if (bytes.startsWith("OggS")) {
        if (decodeOggPath(bytes, samples))
            return true;
        samples.clear();
    }

    MediaAudioReader reader;
    bool ok = reader.open(QFile::encodeName(filePath).toStdString());
    std::vector<float> track;
    if (!ok) {
        error = "format non reconnu ou fichier sans piste audio";
    } else {
        std::vector<float> buffer;
        bool endOfStream = false;
        while (ok && !endOfStream) {
            ok = reader.read(buffer, endOfStream);
            // The block is appended even when the same read reports the end of the stream, so the
            // last samples are kept.
            if (ok)
                appendMonoFrames(buffer.data(), buffer.size(), reader.channels(), track);
        }
    }
    if (!ok && error.empty())
        error = "lecture du fichier interrompue";

    // Resampling waits for the complete track, and a read that fails midway returns no partial
    // sound.
    if (ok)
        samples = resampleTo16k(track, reader.sampleRate());
    const bool result = ok && !samples.empty();
    if (!result) {
        samples.clear();
        if (error.empty())
            error = "aucun son dans le fichier";
    }
    return result;
}
