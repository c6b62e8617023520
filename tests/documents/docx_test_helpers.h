// Helpers shared by the Word document tests: archive inspection and bad archives.
#pragma once

#include "documents/docx_reader.h"
#include "tools/documents/word_fixture.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QXmlStreamReader>

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray entryOf(const QString& docx, const QByteArray& name)
{
    ZipEntries entries;
    QString error;
    readZipEntries(docx, entries, error);
    for (const auto& entry : entries)
        if (entry.first == name)
            return entry.second;
    return QByteArray();
}

inline bool isWellFormed(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// A document of paragraphs, each one run of plain text.
inline WordDocument simpleDocument(const QStringList& paragraphs)
{
    WordDocument document;
    for (const QString& text : paragraphs)
        document.body += wordParagraph(wordRun(text));
    return document;
}

// Sets the declared uncompressed size of entry `name` in both its local and central headers.
QByteArray withDeclaredSize(QByteArray zip, const QByteArray& name, quint32 size);
