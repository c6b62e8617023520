// loadMeetingAudio: chunk files in index order, decoded, decimated and placed in their slots.
#include "pipeline/meeting_audio.h"

#include "pipeline/ogg_opus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <new>

bool loadMeetingAudio(const QString& folder, int lastIndex, std::vector<float>& audio, std::string& error)
{
    std::map<int, QString> chunks;
    const QDir dir(folder);
    for (int index = 1; index <= lastIndex; ++index) {
        const QString path = dir.filePath(QStringLiteral("bloc_%1.ogg").arg(index, 4, 10, QLatin1Char('0')));
        if (QFileInfo(path).isFile())
            chunks.emplace(index, path);
    }
    const std::vector<float> filter = makeDecimationFilter();
    if (chunks.empty()) {
        error = "aucun bloc audio dans " + folder.toStdString();
        return false;
    }
    error.clear();
    audio.clear();
    for (const auto& [index, path] : chunks) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = "bloc audio illisible : " + path.toStdString();
            return false;
        }
        const QByteArray bytes = file.readAll();
        std::vector<float> samples48k;
        if (!decodeOggOpus(bytes.constData(), size_t(bytes.size()), samples48k, error))
            return false;
        const std::vector<float> samples = decimateBy3(filter, samples48k);
        const size_t count = std::min(samples.size(), size_t(kChunkSamples16k));
        const size_t offset = size_t(index - 1) * size_t(kChunkSamples16k);
        if (audio.size() < offset + count) {
            // The engine takes at most 2^31 - 1 samples: a longer buffer is never worth allocating.
            if (offset + count > size_t(kMaxMeetingSamples)) {
                error = "audio de la réunion trop long : " + path.toStdString();
                return false;
            }
            try {
                audio.resize(offset + count, 0.0f);
            } catch (const std::bad_alloc&) {
                error = "mémoire insuffisante pour l'audio de la réunion";
                return false;
            }
        }
        std::copy(samples.begin(), samples.begin() + std::ptrdiff_t(count), audio.begin() + std::ptrdiff_t(offset));
    }
    return true;
}
