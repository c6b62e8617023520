// Whole-word replacement over a text searched through its case-folded units, and the indexes
// that keep a run of many replacements near linear in the text.
//
// Map of the indexes of a folded text:
//   current   the text; folded, every unit folds to one unit, so a case-insensitive search is a
//             plain comparison of folded units with the folded word (foldUnit, where it is read).
//   starts    the start index: every position whose character before is no word character,
//             filed under its first keyLength folded units; built on the first search of a word
//             that long, then moved by each pass of replacements (moveStarts).
//   sites     the placeholder sites: each "_" followed by a digit, with the span scan's reading of
//             it; read on the first whole occurrence of a pass, then moved by each pass
//             (moveSites), only the sites whose units or scan standing changed read again.
//   spare     the buffer the next pass builds its result in.
// A replacement that cannot be folded ends the folding and drops both indexes.
#include "language/folded_text_search.h"

#include "language/whole_words.h"

#include <algorithm>
#include <cstring>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The case-folded form of one unit of a text without surrogates.
inline char16_t foldUnit(char16_t unit)
{
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
    return char16_t(QChar::toCaseFolded(char32_t(unit)));
}

// A site read as the span scan stepped over it inside a match.
constexpr qsizetype skipped = -2;

bool isSite(const QString& value, qsizetype position)
{
    return position + 1 < value.size() && value.at(position) == QLatin1Char('_')
        && value.at(position + 1) >= QLatin1Char('0') && value.at(position + 1) <= QLatin1Char('9');
}

// Reads the places in order as the span scan does, keeping the readings marked reusable
// wherever the scan stands as it stood for them.
void readSites(const QString& value, std::vector<PlaceholderSite>& list, const std::vector<bool>& reusable)
{
    qsizetype from = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        PlaceholderSite& site = list[i];
        if (site.underscore < from) {
            site.start = skipped;
            continue;
        }
        if (!reusable[i] || site.start == skipped || !sameReading(site, from))
            site = readPlaceholderSite(value, site.underscore, from);
        if (site.start >= 0)
            from = site.end;
    }
}

// The key a start of the folded units is filed under.
uint64_t keyOf(const QChar* units)
{
    return uint64_t(units[0].unicode()) | uint64_t(units[1].unicode()) << 16
        | uint64_t(units[2].unicode()) << 32;
}

// The key of the folded units of value at position.
uint64_t keyAt(const QString& value, qsizetype position)
{
    const QChar* units = value.constData() + position;
    return uint64_t(foldUnit(units[0].unicode())) | uint64_t(foldUnit(units[1].unicode())) << 16
        | uint64_t(foldUnit(units[2].unicode())) << 32;
}

// Whether position may start a whole occurrence in value (a text without surrogates).
bool isStart(const QString& value, qsizetype position)
{
    return position + FoldedText::keyLength <= value.size() && !wordCharacterBefore(value, position);
}

// Appends the key and the position of each start of value from two units before the
// occurrence at position to just after it: the starts whose character before or whose key
// units the occurrence holds. Those of the next occurrence may follow from before the last.
void startsAround(const QString& value, qsizetype position, qsizetype length,
                  std::vector<std::pair<uint64_t, qsizetype>>& into)
{
    const qsizetype last = std::min(position + length, value.size() - FoldedText::keyLength);
    qsizetype p = std::max<qsizetype>(0, position - (FoldedText::keyLength - 1));
    if (!into.empty())
        p = std::max(p, into.back().second + 1);
    for (; p <= last; ++p) {
        if (isStart(value, p))
            into.emplace_back(keyAt(value, p), p);
    }
}

// Groups the starts (given in text order) by key, each group in text order. A pass mostly
// touches a few keys: up to eight are placed by counting, more are sorted.
void groupByKey(std::vector<std::pair<uint64_t, qsizetype>>& list)
{
    constexpr size_t fewKeys = 8;
    uint64_t keys[fewKeys];
    size_t counts[fewKeys + 1] = {};
    size_t distinct = 0;
    std::vector<uint8_t> group(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        size_t g = 0;
        while (g < distinct && keys[g] != list[i].first)
            ++g;
        if (g == distinct) {
            if (distinct == fewKeys) {
                std::sort(list.begin(), list.end());
                return;
            }
            keys[distinct++] = list[i].first;
        }
        group[i] = uint8_t(g);
        ++counts[g + 1];
    }
    if (distinct <= 1)
        return;
    for (size_t g = 1; g <= distinct; ++g)
        counts[g] += counts[g - 1];
    std::vector<std::pair<uint64_t, qsizetype>> grouped(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        grouped[counts[group[i]]++] = list[i];
    list.swap(grouped);
}

// The first position at or after from where the word appears unit for unit, or -1. Sixteen
// positions at a time are tested on the word's first and last units before the whole word is
// compared.
qsizetype findExact(QStringView text, QStringView word, qsizetype from)
{
    const qsizetype m = word.size();
    const qsizetype last = text.size() - m;   // the last position the word fits at
    if (m == 0 || from > last)
        return -1;
    const char16_t* h = text.utf16();
    const char16_t* w = word.utf16();
    const char16_t first = w[0];
    const char16_t final = w[m - 1];
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i firstUnits = _mm_set1_epi16(short(first));
    const __m128i finalUnits = _mm_set1_epi16(short(final));
    for (; i + 8 <= last + 1; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(a, firstUnits), _mm_cmpeq_epi16(b, finalUnits))));
        while (mask != 0) {
            const qsizetype at = i + qsizetype(__builtin_ctz(mask) / 2);
            if (std::memcmp(h + at, w, size_t(m) * sizeof(char16_t)) == 0)
                return at;
            mask &= ~(3u << (2 * ((at - i))));
        }
    }
#endif
    for (; i <= last; ++i) {
        if (h[i] == first && h[i + m - 1] == final && std::memcmp(h + i, w, size_t(m) * sizeof(char16_t)) == 0)
            return i;
    }
    return -1;
}

} // namespace

FoldedText::FoldedText(QString value, bool withFold) : current(std::move(value))
{
    hasFolded = withFold && foldable(current);
}

bool FoldedText::foldable(QStringView value)
{
    for (const QChar c : value) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80 && (QChar::isSurrogate(unit) || QChar::toCaseFolded(char32_t(unit)) > 0xFFFF))
            return false;
    }
    return true;
}

bool FoldedText::foldInto(QStringView from, QString& into)
{
    if (!foldable(from))
        return false;
    into.resize(from.size());
    QChar* out = into.data();
    for (qsizetype i = 0; i < from.size(); ++i)
        out[i] = QChar(foldUnit(from[i].unicode()));
    return true;
}

std::vector<std::pair<qsizetype, qsizetype>> FoldedText::placeholderSpans()
{
    if (!hasFolded)
        return placeholderWordSpans(current);
    if (!sitesKnown) {
        sites.clear();
        for (qsizetype at = current.indexOf(QLatin1Char('_')); at >= 0; at = current.indexOf(QLatin1Char('_'), at + 1)) {
            if (isSite(current, at)) {
                PlaceholderSite site;
                site.underscore = at;
                site.start = skipped;
                sites.push_back(site);
            }
        }
        readSites(current, sites, std::vector<bool>(sites.size(), false));
        sitesKnown = true;
    }
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (const PlaceholderSite& site : sites) {
        if (site.start >= 0)
            spans.emplace_back(site.start, site.end);
    }
    return spans;
}

// Brings the places from the current text to next, as moveStarts does for the index.
void FoldedText::moveSites(const QString& next, const std::vector<qsizetype>& replaced, qsizetype oldLength,
                           qsizetype newLength)
{
    if (!sitesKnown)
        return;
    std::vector<qsizetype> ends(replaced.size());
    for (size_t k = 0; k < replaced.size(); ++k)
        ends[k] = replaced[k] + oldLength;
    // The places come in text order: passed counts the occurrences that end at or before the
    // current one. Whether [from, to) of the current text holds a replaced unit, for a from at
    // or before the place, is looked up from there back.
    size_t passed = 0;
    auto touched = [&](qsizetype from, qsizetype to) {
        size_t k = passed;
        while (k > 0 && ends[k - 1] > from)
            --k;
        return k < ends.size() && replaced[k] < to;
    };
    const qsizetype delta = newLength - oldLength;
    std::vector<PlaceholderSite> kept;
    std::vector<bool> keptReusable;
    kept.reserve(sites.size());
    keptReusable.reserve(sites.size());
    for (PlaceholderSite site : sites) {
        const qsizetype u = site.underscore;
        while (passed < ends.size() && ends[passed] <= u)
            ++passed;
        if (touched(u, u + 2))
            continue;
        const bool read = site.start != skipped;
        const bool reusable = read && !touched(std::min(site.readFrom, u), std::max(site.readTo, u + 2));
        const qsizetype shift = delta * qsizetype(passed);
        site.underscore += shift;
        if (reusable) {
            site.from += shift;
            site.windowStart += shift;
            site.readFrom += shift;
            site.readTo += shift;
            site.start += shift;
            site.end += shift;
        }
        kept.push_back(site);
        keptReusable.push_back(reusable);
    }
    std::vector<PlaceholderSite> merged;
    std::vector<bool> reusable;
    size_t i = 0;
    auto keepUpTo = [&](qsizetype position) {
        for (; i < kept.size() && kept[i].underscore <= position; ++i) {
            if (merged.empty() || merged.back().underscore < kept[i].underscore) {
                merged.push_back(kept[i]);
                reusable.push_back(keptReusable[i]);
            }
        }
    };
    for (size_t k = 0; k < replaced.size(); ++k) {
        const qsizetype at = replaced[k] + delta * qsizetype(k);
        for (qsizetype q = std::max<qsizetype>(0, at - 1); q <= at + newLength; ++q) {
            keepUpTo(q);
            if (isSite(next, q) && (merged.empty() || merged.back().underscore < q)) {
                PlaceholderSite site;
                site.underscore = q;
                site.start = skipped;
                merged.push_back(site);
                reusable.push_back(false);
            }
        }
    }
    keepUpTo(next.size());
    readSites(next, merged, reusable);
    sites = std::move(merged);
}

void FoldedText::dropSites()
{
    sites.clear();
    sitesKnown = false;
}

void FoldedText::dropIndex()
{
    starts.clear();
    indexed = false;
}

const std::vector<qsizetype>& FoldedText::startsOf(QStringView foldedWord)
{
    if (!indexed) {
        starts.clear();
        for (qsizetype p = 0; p + keyLength <= current.size(); ++p) {
            if (isStart(current, p))
                starts[keyAt(current, p)].push_back(p);
        }
        indexed = true;
    }
    return starts[keyOf(foldedWord.data())];
}

// Brings the index from the current text to next, where each occurrence of a word of
// oldLength units at the old positions was replaced by newLength units. Only the starts from
// two units before each occurrence to just after it change their character before or their
// key units; the later ones move by the change of length before them.
void FoldedText::moveStarts(const QString& next, const std::vector<qsizetype>& replaced, qsizetype oldLength,
                            qsizetype newLength)
{
    if (!indexed)
        return;
    // Each list loses its starts around the occurrences in one walk.
    std::vector<std::pair<uint64_t, qsizetype>> around;
    for (const qsizetype at : replaced)
        startsAround(current, at, oldLength, around);
    groupByKey(around);
    for (auto group = around.begin(); group != around.end();) {
        auto groupEnd = group;
        while (groupEnd != around.end() && groupEnd->first == group->first)
            ++groupEnd;
        std::vector<qsizetype>& list = starts[group->first];
        auto gone = group;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](qsizetype p) {
                                      while (gone != groupEnd && gone->second < p)
                                          ++gone;
                                      return gone != groupEnd && gone->second == p;
                                  }),
                   list.end());
        group = groupEnd;
    }
    const qsizetype delta = newLength - oldLength;
    if (delta != 0) {
        // A start moves by delta for each occurrence that ends at or before it: the count is
        // looked up per block of 64 units, then finished over the few ends inside the block.
        std::vector<qsizetype> ends(replaced.size());
        for (size_t k = 0; k < replaced.size(); ++k)
            ends[k] = replaced[k] + oldLength;
        std::vector<uint32_t> endsBefore(size_t(current.size() >> 6) + 1);
        size_t k = 0;
        for (size_t block = 0; block < endsBefore.size(); ++block) {
            while (k < ends.size() && ends[k] < qsizetype(block << 6))
                ++k;
            endsBefore[block] = uint32_t(k);
        }
        ends.push_back(std::numeric_limits<qsizetype>::max());   // stops the count
        for (auto& entry : starts) {
            for (qsizetype& p : entry.second) {
                size_t count = endsBefore[size_t(p >> 6)];
                while (ends[count] <= p)
                    ++count;
                p += delta * qsizetype(count);
            }
        }
    }
    // Each list takes its starts around the replacements in one merge.
    around.clear();
    for (size_t k = 0; k < replaced.size(); ++k)
        startsAround(next, replaced[k] + delta * qsizetype(k), newLength, around);
    groupByKey(around);
    std::vector<qsizetype> merged;
    for (auto group = around.begin(); group != around.end();) {
        auto groupEnd = group;
        while (groupEnd != around.end() && groupEnd->first == group->first)
            ++groupEnd;
        std::vector<qsizetype>& list = starts[group->first];
        merged.clear();
        merged.reserve(list.size() + size_t(groupEnd - group));
        auto it = list.begin();
        for (auto added = group; added != groupEnd; ++added) {
            while (it != list.end() && *it < added->second)
                merged.push_back(*it++);
            if (it == list.end() || *it != added->second)
                merged.push_back(added->second);
        }
        merged.insert(merged.end(), it, list.end());
        list.swap(merged);
        group = groupEnd;
    }
}

namespace {

// Finds the occurrences of what in the text from a position on. Through the start index only the
// possible starts are visited, and the position just after the last replacement, whose character
// before is now the replacement's.
class OccurrenceFinder {
public:
    OccurrenceFinder(FoldedText& target, const QString& what, const QString& foldedWhat, bool useFolded,
                     Qt::CaseSensitivity cs)
        : text(target.text()), what(what), foldedWhat(foldedWhat), cs(cs),
          useIndex(useFolded && what.size() >= FoldedText::keyLength),
          candidates(useIndex ? &target.startsOf(foldedWhat) : nullptr)
    {
    }

    qsizetype find(qsizetype from) const
    {
        if (useIndex) {
            if (from == lastEnd && occursAt(from))
                return from;
            for (auto it = std::lower_bound(candidates->begin(), candidates->end(), from);
                 it != candidates->end(); ++it) {
                if (occursAt(*it))
                    return *it;
            }
            return -1;
        }
        if (cs == Qt::CaseSensitive)
            return findExact(text, what, from);
        return text.indexOf(what, from, cs);
    }

    void replacedUpTo(qsizetype end) { lastEnd = end; }

private:
    bool occursAt(qsizetype at) const
    {
        if (at + what.size() > text.size())
            return false;
        const QChar* units = text.constData() + at;
        if (cs == Qt::CaseSensitive)
            return std::memcmp(units, what.constData(), size_t(what.size()) * sizeof(QChar)) == 0;
        const QChar* sought = foldedWhat.constData();
        for (qsizetype k = 0; k < foldedWhat.size(); ++k) {
            if (foldUnit(units[k].unicode()) != sought[k].unicode())
                return false;
        }
        return true;
    }

    const QString& text;
    const QString& what;
    const QString& foldedWhat;
    const Qt::CaseSensitivity cs;
    const bool useIndex;
    const std::vector<qsizetype>* const candidates;
    qsizetype lastEnd = -1;
};

// Whether an occurrence overlaps a placeholder, asked in text order. The spans are found on the
// first question, before any replacement of the pass.
class PlaceholderGuard {
public:
    explicit PlaceholderGuard(FoldedText& target) : target(target) {}

    bool overlaps(qsizetype start, qsizetype end)
    {
        if (!spansFound) {
            spans = target.placeholderSpans();
            spansFound = true;
        }
        while (next < spans.size() && spans[next].second <= start)
            ++next;
        return next < spans.size() && spans[next].first < end;
    }

private:
    FoldedText& target;
    bool spansFound = false;
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    size_t next = 0;
};

} // namespace

int FoldedText::replaceWholeWord(const QString& what, const QString& with, Qt::CaseSensitivity cs)
{
    if (what.isEmpty())
        return 0;
    QString foldedWhat;
    const bool useFolded = hasFolded && foldInto(what, foldedWhat);
    const bool keepFolded = hasFolded && foldable(with);
    OccurrenceFinder finder(*this, what, foldedWhat, useFolded, cs);
    PlaceholderGuard placeholders(*this);
    std::vector<qsizetype> replaced;

    // The result is built in one pass from the first replacement on: the text before each later
    // occurrence is copied, so the character before it is read from the result (an earlier
    // replacement may end there) and the one after it from the untouched text.
    QString& result = spare;
    qsizetype copied = 0;
    int count = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype position = finder.find(from);
        if (position < 0)
            break;
        const qsizetype end = position + what.size();
        bool whole;
        if (count == 0) {
            whole = standsAlone(current, position, end);
        } else {
            result.append(QStringView(current).mid(copied, position - copied));
            copied = position;
            whole = !wordCharacterBefore(result, result.size()) && !wordCharacterAt(current, end);
        }
        if (whole && placeholders.overlaps(position, end))
            whole = false;
        if (!whole) {
            from = position + 1;
            continue;
        }
        if (count == 0) {
            const qsizetype room = current.size() + std::max<qsizetype>(0, with.size() - what.size()) * 16;
            result.resize(0);
            result.reserve(room);
            result.append(QStringView(current).left(position));
        }
        result.append(with);
        copied = end;
        ++count;
        from = end;
        finder.replacedUpTo(end);
        if (indexed || sitesKnown)
            replaced.push_back(position);
    }
    if (count > 0) {
        result.append(QStringView(current).mid(copied));
        if (keepFolded) {
            moveStarts(result, replaced, what.size(), with.size());
            moveSites(result, replaced, what.size(), with.size());
        } else {
            dropIndex();
            dropSites();
        }
        std::swap(current, result);
        hasFolded = keepFolded;
    }
    return count;
}

int replaceWholeWord(QString& text, const QString& what, const QString& with,
                     Qt::CaseSensitivity cs)
{
    FoldedText target(std::move(text), false);
    const int count = target.replaceWholeWord(what, with, cs);
    text = target.takeText();
    return count;
}
