// The user's word corrections in lexique.txt: reading, merging, applying and listing them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct LexiconEntry {
    QString wrong;  // the form as transcribed, searched for
    QString right;  // the form to write instead
};

// The separator of the two forms on a line of the file.
extern const QString lexiconSeparator;

// The path of "lexique.txt" in dir.
QString lexiconPath(const QString& dir);

// The valid entries of the file, in file order; empty when the file is missing or unreadable.
QList<LexiconEntry> loadLexicon(const QString& path);

// Merges the new entries into the file (a known wrong form gets the new right form, an
// unknown one is appended) and rewrites it atomically with its two header lines.
bool addToLexicon(const QString& path, const QList<LexiconEntry>& newEntries, QString& error);

// The text with every entry applied in list order, each on the output of the earlier ones;
// count is set to the number of matches found.
QString applyLexicon(const QString& text, const QList<LexiconEntry>& entries, int& count);

// The distinct right forms, in order of first appearance (case-sensitive).
QStringList lexiconTerms(const QList<LexiconEntry>& entries);
