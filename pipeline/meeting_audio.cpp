// loadMeetingAudio: chunk files decoded, decimated and placed in their slots, several at a time.
#include "pipeline/meeting_audio.h"

#include "common/meeting_format.h"
#include "pipeline/chunk_receiver.h"
#include "pipeline/ogg_opus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <map>
#include <new>
#include <thread>

namespace {

// One chunk file as 16 kHz samples, at most one chunk's worth; false with the error set.
bool readChunk(const QString& path, const std::vector<float>& filter, std::vector<float>& samples, std::string& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "bloc audio illisible : " + path.toStdString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    std::vector<float> samples48k;
    if (!decodeOggOpus(bytes.constData(), size_t(bytes.size()), samples48k, error))
        return false;
    samples = decimateBy3(filter, samples48k);
    samples.resize(std::min(samples.size(), size_t(MeetingFormat::kChunkSamples)));
    return true;
}

size_t chunkOffset(int index)
{
    return size_t(index - 1) * size_t(MeetingFormat::kChunkSamples);
}

// Chunk after chunk in index order, the buffer grown as they come.
bool loadInOrder(const std::map<int, QString>& chunks, const std::vector<float>& filter, std::vector<float>& audio,
                 std::string& error)
{
    for (const auto& [index, path] : chunks) {
        std::vector<float> samples;
        if (!readChunk(path, filter, samples, error))
            return false;
        const size_t offset = chunkOffset(index);
        if (audio.size() < offset + samples.size()) {
            // The engine takes at most 2^31 - 1 samples: a longer buffer is never worth allocating.
            if (offset + samples.size() > size_t(kMaxMeetingSamples)) {
                error = "audio de la réunion trop long : " + path.toStdString();
                return false;
            }
            try {
                audio.resize(offset + samples.size(), 0.0f);
            } catch (const std::bad_alloc&) {
                error = "mémoire insuffisante pour l'audio de la réunion";
                return false;
            }
        }
        std::copy(samples.begin(), samples.end(), audio.begin() + std::ptrdiff_t(offset));
    }
    return true;
}

// The chunks decoded by a few threads straight into their slots of a buffer sized for the last
// one, then cut after the last sample written: the same audio as in order, and on failure the
// error of the first failing chunk in index order.
bool loadTogether(const std::map<int, QString>& chunks, const std::vector<float>& filter, std::vector<float>& audio,
                  std::string& error)
{
    struct Slot {
        int index;
        QString path;
        size_t count = 0;
        bool ok = false;
        std::string error;
    };
    std::vector<Slot> slots;
    for (const auto& [index, path] : chunks)
        slots.push_back({index, path, 0, false, {}});

    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < slots.size(); i = next++) {
            Slot& slot = slots[i];
            std::vector<float> samples;
            slot.ok = readChunk(slot.path, filter, samples, slot.error);
            if (!slot.ok)
                continue;
            slot.count = samples.size();
            std::copy(samples.begin(), samples.end(), audio.begin() + std::ptrdiff_t(chunkOffset(slot.index)));
        }
    };
    const size_t threads = std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), slots.size()});
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();

    size_t end = 0;
    for (const Slot& slot : slots) {
        if (!slot.ok) {
            error = slot.error;
            return false;
        }
        end = std::max(end, chunkOffset(slot.index) + slot.count);
    }
    audio.resize(end);
    return true;
}

} // namespace

bool loadMeetingAudio(const QString& folder, int lastIndex, std::vector<float>& audio, std::string& error)
{
    return loadMeetingAudio(folder, 1, lastIndex, audio, error);
}

bool loadMeetingAudio(const QString& folder, int firstIndex, int lastIndex, std::vector<float>& audio,
                      std::string& error)
{
    // Keyed by the slot in the returned audio: firstIndex takes the first one.
    std::map<int, QString> chunks;
    const QDir dir(folder);
    for (int index = std::max(firstIndex, 1); index <= lastIndex; ++index) {
        const QString path = dir.filePath(chunkFileName(index));
        if (QFileInfo(path).isFile())
            chunks.emplace(index - std::max(firstIndex, 1) + 1, path);
    }
    const std::vector<float> filter = makeDecimationFilter();
    if (chunks.empty()) {
        error = "aucun bloc audio dans " + folder.toStdString();
        return false;
    }
    error.clear();
    audio.clear();
    // All slots up to the last chunk's end at once, when that is within the engine's limit and
    // the memory is there; otherwise the buffer grows chunk by chunk and says where it stopped.
    const size_t slots = chunkOffset(chunks.rbegin()->first + 1);
    if (slots <= size_t(kMaxMeetingSamples)) {
        bool allocated = true;
        try {
            audio.assign(slots, 0.0f);
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
        if (allocated)
            return loadTogether(chunks, filter, audio, error);
        audio = std::vector<float>();
    }
    return loadInOrder(chunks, filter, audio, error);
}
