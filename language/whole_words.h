// Whole words: which characters make up a word, and where an occurrence stands alone.
//
// A word character is a letter or a digit of any script. A surrogate pair is read as the one
// character it encodes; a lone surrogate is no word character.
#pragma once

#include <QStringView>

bool isWordCharacter(char32_t c);

// Whether the character that ends just before position is a word character (false at the start).
bool wordCharacterBefore(QStringView text, qsizetype position);
// Whether the character that starts at position is a word character (false at the end).
bool wordCharacterAt(QStringView text, qsizetype position);

// Whether no word character touches [start, end) of the text on either side.
bool standsAlone(QStringView text, qsizetype start, qsizetype end);

// Where the first whole occurrence of word (same letter case) starts at or after from; -1 when
// there is none or the word is empty.
qsizetype indexOfWholeWord(QStringView text, QStringView word, qsizetype from = 0);
