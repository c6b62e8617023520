// Recognising the personal-data placeholders of masked text, with or without brackets.
#pragma once

#include <QRegularExpression>
#include <QString>

#include <utility>
#include <vector>

// Matches a category word, "_" and a number, in any letter case, with its optional opening
// bracket and the white space after it and its optional closing bracket and the white space
// before it: every form that the unmasking turns back into a real value.
const QRegularExpression& placeholderWordExpression();

// Whether the text holds any placeholder word.
bool containsPlaceholderWord(const QString& text);

// One place where "_" is followed by a digit, as the span scan reads it with the scan standing at
// from (the end of the previous match): the units read, [readFrom, readTo), and the match found
// there, start -1 when none. The same units and the same standing give the same reading.
struct PlaceholderSite {
    qsizetype underscore = 0;
    qsizetype from = 0;
    qsizetype windowStart = 0;   // where the expression was run from
    qsizetype readFrom = 0;
    qsizetype readTo = 0;
    qsizetype start = -1;
    qsizetype end = -1;
};

PlaceholderSite readPlaceholderSite(const QString& text, qsizetype underscore, qsizetype from);

// Whether the scan standing at from would read the site as it did.
bool sameReading(const PlaceholderSite& site, qsizetype from);

// The [start, end) spans of the expression's matches, left to right, exactly as a global match
// over the whole text finds them, in time proportional to the text plus its placeholders.
std::vector<std::pair<qsizetype, qsizetype>> placeholderWordSpans(const QString& text);
