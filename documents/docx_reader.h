// Reading side of the Word document module: archive entries, placeholders and paragraph text.
#pragma once

#include "documents/zip_archive.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Names of the action-row fields.
extern const QString actionPrefix;     // "action."
extern const QString actionWhoKey;     // "action.qui"
extern const QString actionWhatKey;    // "action.quoi"
extern const QString actionDueKey;     // "action.echeance"

// Patterns shared with the template filler. Paragraphs and rows match innermost elements
// only: never a self-closing one, never one that holds another (a text box, a nested table).
extern const QRegularExpression paragraphPattern;
extern const QRegularExpression tableRowPattern;
extern const QRegularExpression paragraphPropertiesPattern;
extern const QRegularExpression runPropertiesPattern;
extern const QRegularExpression textPattern;
extern const QRegularExpression placeholderPattern;
extern const QRegularExpression lonePlaceholderPattern;

// The message of every unreadable template or document.
QString unreadableDocxError(const QString& path);

// Reads the whole archive at path; true when every entry was read and "word/document.xml" is
// among them. Reading is bounded (entry count, entry and total sizes).
bool readZipEntries(const QString& path, ZipEntries& entries, QString& error);

bool isTemplatePart(const QByteArray& name);

// The most the XML of a template's parts (main document, headers, footers) may hold in all: far
// above any real template, while a few hundred kilobytes of zip may inflate to hundreds of
// megabytes that would hold the report thread and its memory for a long while.
inline constexpr qint64 kMaxTemplatePartsBytes = 16LL * 1024 * 1024;
bool templatePartsWithinBound(const ZipEntries& entries);
// Whether the XML reads to its end without an error.
bool isWellFormedXml(const QByteArray& xml);
QString paragraphText(const QString& paragraphXml);
// A template part that is not well-formed XML makes the template unreadable, as the filler
// would find it; the names of every part are still listed. Parts past their bound make the
// template unreadable before any of them is searched.
bool listPlaceholders(const QString& templatePath, QStringList& names, QString& error);
bool isFreePlaceholder(const QString& name);
bool readDocxParagraphs(const QString& path, QStringList& paragraphs, QString& error);
