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

// The [start, end) spans of the expression's matches, left to right, exactly as a global match
// over the whole text finds them, in time proportional to the text plus its placeholders.
std::vector<std::pair<qsizetype, qsizetype>> placeholderWordSpans(const QString& text);
