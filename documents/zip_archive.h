// In-memory ZIP reading and writing for .docx files, with bounds on what a read may inflate.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Entry name (raw bytes of the central directory) and its uncompressed content, in archive order.
using ZipEntries = QList<QPair<QByteArray, QByteArray>>;

// Bounds of one read: far above any real report, low enough that a zip bomb cannot fill memory.
inline constexpr qint64 kMaxZipEntries = 10000;
inline constexpr qint64 kMaxZipEntryBytes = 128LL * 1024 * 1024;
inline constexpr qint64 kMaxZipTotalBytes = 256LL * 1024 * 1024;

// Appends every file entry (directories skipped); false on any unreadable, oversized or
// inconsistent entry, with the entries read before it kept.
bool readZipData(const QByteArray& data, ZipEntries& entries);

// Writes the entries in order, each deflated at level 6, into one archive.
bool writeZipData(const ZipEntries& entries, QByteArray& archive);
