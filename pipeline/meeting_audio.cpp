// loadMeetingAudio: chunk files in index order, decoded, decimated and placed in their slots.
#include "pipeline/meeting_audio.h"

#include "pipeline/ogg_opus.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <new>

bool loadMeetingAudio(const QString& folder, std::vector<float>& audio, std::string& error)
{
    static const QRegularExpression chunkName(QStringLiteral("^bloc_(\\d+)\\.ogg$"));
    std::map<int, QString> chunks;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("bloc_*.ogg")}, QDir::Files)) {
        const QRegularExpressionMatch match = chunkName.match(name);
        bool ok = false;
        const int index = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
        if (ok && index > 0)
            chunks.emplace(index, dir.filePath(name));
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
