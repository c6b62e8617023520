// Builds .docx files the way Word writes them: namespaces, rsid attributes, split runs,
// proofing marks, headers and footers referenced from the section properties.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct WordDocument {
    QString body;                           // XML inside <w:body>, before the section properties
    QString header;                         // XML inside <w:hdr>; empty: no header part
    QString footer;                         // XML inside <w:ftr>; empty: no footer part
    QString numbering;                      // XML inside <w:numbering>; empty: no numbering part
    QList<QPair<QByteArray, QByteArray>> extraEntries;  // added after Word's own parts
    QString title = QStringLiteral("Modèle");            // document properties
    QString author = QStringLiteral("Secrétariat");

    QByteArray documentXml() const;
    QByteArray toDocx() const;
    bool write(const QString& path) const;
};

// A run with optional run properties (the XML inside <w:rPr>); text is escaped.
QString wordRun(const QString& text, const QString& runProperties = QString());
// A paragraph of the given runs (XML) with optional paragraph properties (inside <w:pPr>),
// carrying Word's paraId and rsid attributes.
QString wordParagraph(const QString& runs, const QString& paragraphProperties = QString());
// A bordered table; each row is a list of cell XML (paragraphs).
QString wordTable(const QList<QStringList>& rows);
// Text escaped for an XML element.
QString xmlEscaped(const QString& text);

// Writes a document of one plain paragraph per text at path, making its folder.
bool writeParagraphDocument(const QString& path, const QStringList& paragraphs);

// Zips the entries in order with deflate, as Word does; directory entries end with "/".
QByteArray zipEntries(const QList<QPair<QByteArray, QByteArray>>& entries);
