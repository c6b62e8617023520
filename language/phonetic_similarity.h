// How alike two French passages sound: rough phonetic keys compared by edit distance.
#pragma once

#include <QString>
#include <QStringList>

// The keys of the words, in order, concatenated without separator.
QString phoneticKey(const QStringList& words);

// The words of a text for the comparison: doubt marks "[?]" removed, split at every run
// of characters that are neither letters, digits nor '_'.
QStringList splitWords(const QString& text);

// 1 - distance / longer key length, in [0, 1]; 1 when both keys are empty or equal.
// Words common to both ends are left out unless that empties one side.
double phoneticSimilarity(const QString& a, const QString& b);
