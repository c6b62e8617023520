// The process-wide expression of placeholder words, and where they lie in a text.
#include "language/placeholder_words.h"

#include "language/mask_category.h"

#include <algorithm>

const QRegularExpression& placeholderWordExpression()
{
    static const QRegularExpression expression(
        QStringLiteral("(?:\\[\\s*)?\\b(") + MaskCategory::all().join(QLatin1Char('|'))
            + QStringLiteral(")_(\\d+)\\b(?:\\s*\\])?"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

namespace {

qsizetype longestCategory()
{
    static const qsizetype longest = [] {
        qsizetype n = 0;
        for (const QString& word : MaskCategory::all())
            n = std::max(n, word.size());
        return n;
    }();
    return longest;
}

bool isSpace(QChar c)
{
    return c.isSpace() || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

PlaceholderSite readPlaceholderSite(const QString& text, qsizetype underscore, qsizetype from)
{
    PlaceholderSite site;
    site.underscore = underscore;
    site.from = from;
    const qsizetype n = text.size();
    qsizetype start = std::max(from, underscore - longestCategory());
    while (start > from && isSpace(text.at(start - 1)))
        --start;
    if (start > from && text.at(start - 1) == QLatin1Char('['))
        --start;
    if (start > from && text.at(start).isLowSurrogate())
        --start;   // never inside a surrogate pair
    qsizetype end = underscore + 1;
    while (end < n && isAsciiDigit(text.at(end)))
        ++end;
    while (end < n && isSpace(text.at(end)))
        ++end;
    end = std::min(n, end + 1);
    if (end < n && text.at(end).isLowSurrogate())
        ++end;
    site.windowStart = start;
    site.readFrom = std::max<qsizetype>(0, start - 1);
    site.readTo = std::min(n, end + 1);
    const QRegularExpressionMatch match = placeholderWordExpression().match(QStringView(text).left(end), start);
    if (match.hasMatch()) {
        site.start = match.capturedStart();
        site.end = match.capturedEnd();
    }
    return site;
}

bool sameReading(const PlaceholderSite& site, qsizetype from)
{
    // The window stops at the scan's standing only when it reached it.
    return site.windowStart == site.from ? from == site.from : from < site.windowStart;
}

// Every match holds "_" and a digit; the expression is only run on the window around each such
// place that a match holding it could cover (the category word with its bracket and white space
// before, the number with its white space and bracket after, and one character of context after).
// The text before the window stays visible to the expression, so word boundaries read the same.
std::vector<std::pair<qsizetype, qsizetype>> placeholderWordSpans(const QString& text)
{
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    const qsizetype n = text.size();
    qsizetype from = 0;   // end of the previous match: the global scan starts there
    qsizetype underscore = text.indexOf(QLatin1Char('_'));
    while (underscore >= 0) {
        if (underscore + 1 < n && isAsciiDigit(text.at(underscore + 1))) {
            const PlaceholderSite site = readPlaceholderSite(text, underscore, from);
            if (site.start >= 0) {
                spans.emplace_back(site.start, site.end);
                from = site.end;
            }
        }
        underscore = text.indexOf(QLatin1Char('_'), std::max(underscore + 1, from));
    }
    return spans;
}

bool containsPlaceholderWord(const QString& text)
{
    return placeholderWordExpression().match(text).hasMatch();
}
