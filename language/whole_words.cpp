// The word-character rule and the search for whole occurrences.
#include "language/whole_words.h"

#include <QChar>

#include <algorithm>

// Finds occurrences of a word that are not part of a longer one. indexOfWholeWord proposes each
// match and standsAlone accepts it when neither neighbouring character is a letter or a digit, so
// "10" is refused inside "100". Positions count UTF-16 code units.
bool isWordCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c);
}

bool wordCharacterBefore(QStringView text, qsizetype position)
{
    // A position equal to the text size is valid here, since the character read lies before it.
    if (position <= 0 || position > text.size())
        return false;
    const QChar c = text.at(position - 1);
    if (c.isLowSurrogate() && position >= 2 && text.at(position - 2).isHighSurrogate())
        return isWordCharacter(QChar::surrogateToUcs4(text.at(position - 2), c));
    return isWordCharacter(c.unicode());
}

bool wordCharacterAt(QStringView text, qsizetype position)
{
    if (position < 0 || position >= text.size())
        return false;
    const QChar c = text.at(position);
    if (c.isHighSurrogate() && position + 1 < text.size() && text.at(position + 1).isLowSurrogate())
        return isWordCharacter(QChar::surrogateToUcs4(c, text.at(position + 1)));
    return isWordCharacter(c.unicode());
}

bool standsAlone(QStringView text, qsizetype start, qsizetype end)
{
    return !wordCharacterBefore(text, start) && !wordCharacterAt(text, end);
}

qsizetype indexOfWholeWord(QStringView text, QStringView word, qsizetype from)
{
    if (word.isEmpty())
        return -1;
    // The search resumes one unit further, not after the match, so overlapping candidates are
    // seen: for "a a" in "xa a a", the match at 1 is refused and the one at 3 is found.
    for (qsizetype at = text.indexOf(word, std::max<qsizetype>(from, 0)); at >= 0; at = text.indexOf(word, at + 1)) {
        if (standsAlone(text, at, at + word.size()))
            return at;
    }
    return -1;
}
