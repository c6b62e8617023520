// Telling controls and direction characters apart from the characters a reader sees.
#include "common/invisible_characters.h"

#include <QChar>
#include <QStringView>

#include <map>

namespace {

// The code points of a text, lone surrogates as themselves.
template <typename F>
void forEachCodePoint(QStringView text, F&& f)
{
    // Steps by UTF-16 unit but hands over whole code points: U+1F600 is stored as the two units
    // D83D and DE00 and reaches f once.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            // Steps over the low half already joined into c; without it that half would be visited
            // again as a lone surrogate.
            ++i;
        }
        f(c);
    }
}

// Only invisible characters get an entry, so a code point absent from the map occurs zero times.
std::map<char32_t, int> invisibleCounts(const QString& text)
{
    std::map<char32_t, int> counts;
    forEachCodePoint(text, [&](char32_t c) {
        if (isInvisibleCharacter(c))
            ++counts[c];
    });
    return counts;
}

} // namespace

bool isControlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isDirectionCharacter(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069);
}

bool isInvisibleCharacter(char32_t c)
{
    // Controls have a Unicode category of their own, not Other_Format, so they need the separate
    // test.
    return isControlCharacter(c) || isDirectionCharacter(c) || QChar::category(c) == QChar::Other_Format;
}

bool isStrippedCharacter(char32_t c)
{
    return (isControlCharacter(c) && c != U'\t' && c != U'\n' && c != U'\r') || isDirectionCharacter(c);
}

QString withoutControlCharacters(const QString& text)
{
    qsizetype first = 0;
    for (; first < text.size(); ++first) {
        // Testing single units is enough: every stripped character lies below U+10000 and no
        // surrogate falls in its ranges, so a pair is kept whole.
        if (isStrippedCharacter(text.at(first).unicode()))
            break;
    }
    if (first == text.size())
        return text;   // the usual case: nothing to drop, no copy
    QString kept = text.left(first);
    kept.reserve(text.size());
    for (qsizetype i = first; i < text.size(); ++i) {
        if (!isStrippedCharacter(text.at(i).unicode()))
            kept.append(text.at(i));
    }
    return kept;
}

QString withVisibleCodes(const QString& text)
{
    QString shown;
    forEachCodePoint(text, [&](char32_t c) {
        // U+202E gives "202e", then "<U+202E>"; a tab gives "9", padded to "<U+0009>". Padding
        // only fills up to four digits, so a longer code such as E0001 stays whole.
        if (isInvisibleCharacter(c))
            shown += QStringLiteral("<U+%1>").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            shown += QString::fromUcs4(&c, 1);
    });
    return shown;
}

bool addsInvisibleCharacter(const QString& a, const QString& b)
{
    // Compares counts per code point and ignores positions: a mark that moved or vanished is no
    // addition, but one U+200B in a against two in b is.
    const std::map<char32_t, int> before = invisibleCounts(a);
    for (const auto& [c, count] : invisibleCounts(b)) {
        const auto it = before.find(c);
        if (it == before.end() || it->second < count)
            return true;
    }
    return false;
}
