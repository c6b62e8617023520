// ZIP reading and writing on memory buffers through libzip.
#include "documents/zip_archive.h"

#include <zip.h>

#include <memory>

namespace {

// Turns a ZIP held in memory into a list of entries and back, using libzip. Reading checks each
// entry's declared size against the bounds before readEntry allocates and inflates it; writing
// queues the entries, lets zip_close produce the archive in a buffer source and then reads that
// buffer back. The unique_ptr types release the handles on early returns, and ZipCloser discards
// an archive without writing it.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ZipSourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceFreer>;

// Reads exactly `size` bytes and checks that the entry holds no more than that.
bool readEntry(zip_t* archive, zip_uint64_t index, qint64 size, QByteArray& content)
{
    ZipFilePtr file(zip_fopen_index(archive, index, 0));
    if (!file)
        return false;
    content.resize(size);
    qint64 done = 0;
    while (done < size) {
        const zip_int64_t got = zip_fread(file.get(), content.data() + done,
                                          zip_uint64_t(size - done));
        if (got <= 0)
            return false;
        done += got;
    }
    // A declared size can be lower than the real one: one more read must give 0, the end of the
    // data. Getting a byte, or an error such as a checksum mismatch, fails the entry.
    char extra = 0;
    return zip_fread(file.get(), &extra, 1) == 0;
}

} // namespace

bool readZipData(const QByteArray& data, ZipEntries& entries)
{
    if (data.isEmpty())
        return false;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the bytes with the caller: libzip reads them in place, so data must stay alive
    // while the archive is open.
    zip_source_t* source = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()),
                                                    0, &error);
    zip_error_fini(&error);
    if (!source)
        return false;
    zip_error_init(&error);
    ZipPtr archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    zip_error_fini(&error);
    if (!archive) {
        // Only a successful open takes over the source; after a failed one it is still ours to
        // free.
        zip_source_free(source);
        return false;
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > kMaxZipEntries)
        return false;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW, &stat) != 0
            || !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE))
            return false;
        const QByteArray name(stat.name);
        if (name.endsWith('/'))
            continue;
        // The entry is tested first, which keeps the addition far from overflow. Two entries of
        // 128 MiB just fit the total of 256 MiB; one more byte is refused.
        if (stat.size > zip_uint64_t(kMaxZipEntryBytes)
            || total + qint64(stat.size) > kMaxZipTotalBytes)
            return false;
        total += qint64(stat.size);
        QByteArray content;
        if (!readEntry(archive.get(), zip_uint64_t(i), qint64(stat.size), content))
            return false;
        entries.append({name, content});
    }
    return true;
}

bool writeZipData(const ZipEntries& entries, QByteArray& archiveBytes)
{
    zip_error_t error;
    zip_error_init(&error);
    ZipSourcePtr target(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!target)
        return false;
    zip_error_init(&error);
    zip_t* raw = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!raw)
        return false;
    // The archive now holds a reference to the target; ours stays for reading back.
    zip_source_keep(target.get());
    ZipPtr archive(raw);

    for (const auto& entry : entries) {
        // The content is not copied and is compressed only in zip_close, so entries must stay
        // unchanged until then.
        zip_source_t* content = zip_source_buffer(archive.get(), entry.second.constData(),
                                                  zip_uint64_t(entry.second.size()), 0);
        if (!content)
            return false;
        // Takes ownership of content on success only. Without an overwrite flag, a name that is
        // already in the archive makes it fail.
        const zip_int64_t index = zip_file_add(archive.get(), entry.first.constData(), content,
                                               ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip_source_free(content);
            return false;
        }
        if (zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 6) != 0)
            return false;
    }
    // A failed close does not free the archive, so the pointer still discards it on return.
    if (zip_close(archive.get()) != 0)
        return false;
    archive.release();  // closed: zip_close freed it

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(target.get(), &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return false;
    if (zip_source_open(target.get()) != 0)
        return false;
    archiveBytes.resize(qint64(stat.size));
    const zip_int64_t got = zip_source_read(target.get(), archiveBytes.data(), stat.size);
    zip_source_close(target.get());
    return got == zip_int64_t(stat.size);
}
