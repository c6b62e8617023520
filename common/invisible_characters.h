// Characters that change how a text shows without showing themselves: controls and the
// direction marks, embeddings, overrides and isolates.
#pragma once

#include <QString>

// A C0 or C1 control, DEL included; tab and the line ends count as well.
bool isControlCharacter(char32_t c);
// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069.
bool isDirectionCharacter(char32_t c);
// A control, a direction character or any other format character (zero-width space, joiners,
// word joiner, byte order mark, soft hyphen...).
bool isInvisibleCharacter(char32_t c);

// A control other than tab, line feed and carriage return, or a direction character: what the
// documents leave out of a text that came from outside.
bool isStrippedCharacter(char32_t c);

// The text without its stripped characters: what the documents write of a text that came from
// outside.
QString withoutControlCharacters(const QString& text);

// The text with each invisible character written as its code point ("<U+202E>"), for a log
// line that quotes it: shown as such, an override would turn the rest of the line around.
QString withVisibleCodes(const QString& text);

// Whether b holds an invisible character more times than a does.
bool addsInvisibleCharacter(const QString& a, const QString& b);
