// Lexicon proposals learned by comparing a generated report with the user's corrected copy.
//
// Runs in the desktop program only, on the calling thread; keeps no state.
#pragma once

#include "language/lexicon.h"

#include <QList>
#include <QString>
#include <QStringList>

// The generated report of the meeting whose reference stands in the picked file's name, or empty.
QString findGeneratedReport(const QString& pickedFile, const QString& reportsDir);

// Reads both documents and compares them; false with the reader's error when one is unreadable.
bool extractCorrections(const QString& generatedDocx, const QString& correctedDocx, QList<LexiconEntry>& entries,
                        QString& error);

// Short, anchored word changes between two versions of a document, first one per wrong form.
QList<LexiconEntry> diffCorrections(const QStringList& oldParagraphs, const QStringList& newParagraphs);

// The words of a paragraph without surrounding punctuation; case kept.
QStringList paragraphWords(const QString& paragraph);

// Whether the two paragraphs share at least half of the larger one's distinct words.
bool paragraphsSimilar(const QList<QStringList>& oldLists, const QList<QStringList>& newLists, int i, int j);
