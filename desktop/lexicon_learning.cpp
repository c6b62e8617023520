// Paragraph alignment, then word alignment, by longest common subsequence; each changed stretch
// is judged on its length, its anchoring in unchanged words and its sound.
#include "desktop/lexicon_learning.h"

#include "common/meeting_format.h"
#include "documents/docx_reader.h"
#include "language/phonetic_similarity.h"
#include "pipeline/report_worker.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// Derives pairs of wrong and corrected wording from a generated report and its corrected copy.
// findGeneratedReport locates the generated file from the picked one, and extractCorrections reads
// both documents and hands their paragraphs to diffCorrections. Paragraphs that match are passed
// to compareWords, which isolates each changed stretch for judgeStretch to accept or drop. One
// entries list travels through all of them, so a wrong text met again in a later paragraph is not
// added twice.
constexpr int kMaxWords = 2000;

// Longest-common-subsequence lengths, (rows + 1) x (columns + 1), zero in the last row and column.
class LcsTable {
public:
    // Filled from the bottom right, since each cell depends on those below and to the right. A
    // match can take the diagonal plus one without comparing neighbours, because one extra row or
    // column lengthens a subsequence by at most one.
    template <typename Same>
    LcsTable(int rows, int columns, Same same) : columns(columns + 1), cells(size_t(rows + 1) * size_t(columns + 1), 0)
    {
        for (int i = rows - 1; i >= 0; --i) {
            for (int j = columns - 1; j >= 0; --j)
                at(i, j) = same(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    int operator()(int i, int j) const { return cells[size_t(i) * size_t(columns) + size_t(j)]; }

private:
    int& at(int i, int j) { return cells[size_t(i) * size_t(columns) + size_t(j)]; }
    // The row stride, one more than the constructor's parameter of the same name, to make room for
    // the zero column.
    int columns;
    std::vector<int> cells;
};

// Judges the replacement of a[x0, x) by b[y0, y), either of which may be empty. The words just
// before and just after the stretch, where they exist, are equal in both lists.
void judgeStretch(const QStringList& a, const QStringList& b, int x0, int y0, int x, int y,
                  QList<LexiconEntry>& entries)
{
    const int oldCount = x - x0;
    const int newCount = y - y0;
    QString oldText = a.mid(x0, oldCount).join(QLatin1Char(' '));
    QString newText = b.mid(y0, newCount).join(QLatin1Char(' '));

    // These flags describe the bare stretch and are fixed before neighbours are added below; the
    // later tests rely on that.
    const bool oneSided = oldText.isEmpty() || newText.isEmpty();
    const bool isShort = oldText.size() < 5 || newText.size() < 5;
    const bool bothShort = oldText.size() <= 4 && newText.size() < 5;
    const bool previousWord = x0 > 0 && y0 > 0;
    const bool nextWord = x < a.size() && y < b.size();

    // An insertion or deletion takes both neighbours when it has them. A short replacement takes
    // the next word, or the previous one at the end of a paragraph.
    if (previousWord && (oneSided || (isShort && !nextWord))) {
        oldText = (a[x0 - 1] + QLatin1Char(' ') + oldText).trimmed();
        newText = (b[y0 - 1] + QLatin1Char(' ') + newText).trimmed();
    }
    if (nextWord && (isShort || oneSided)) {
        oldText = (oldText + QLatin1Char(' ') + a[x]).trimmed();
        newText = (newText + QLatin1Char(' ') + b[y]).trimmed();
    }

    // Word counts are those of the bare stretch, text lengths those after widening. Replacing "le"
    // by "la" before "projet" gives "le projet" and "la projet": both bare sides are under 5
    // characters, so the sound test is skipped. With no neighbour at all, "le" has 2 characters
    // and is dropped.
    const bool keep = oldCount <= 4 && newCount <= 4 && oldText.size() >= 3
        && (!oneSided || (previousWord && nextWord)) && oldText != newText
        && ((bothShort && !oneSided) || phoneticSimilarity(oldText, newText) >= 0.5)
        && std::none_of(entries.begin(), entries.end(), [&](const LexiconEntry& e) { return e.wrong == oldText; });
    if (keep)
        entries.append({oldText, newText});
}

void compareWords(const QStringList& a, const QStringList& b, QList<LexiconEntry>& entries)
{
    const LcsTable w(int(a.size()), int(b.size()), [&](int i, int j) { return a[i] == b[j]; });
    int x = 0;
    int y = 0;
    while (x < a.size() || y < b.size()) {
        if (x < a.size() && y < b.size() && a[x] == b[y]) {
            ++x;
            ++y;
            continue;
        }
        const int x0 = x;
        const int y0 = y;
        // Advances to the next pair of equal words or to the end of both lists. Once one list is
        // used up only the other moves, which keeps the table lookups in range. On a tie the old
        // list moves first.
        while (!(x < a.size() && y < b.size() && a[x] == b[y]) && !(x == a.size() && y == b.size())) {
            if (y == b.size())
                ++x;
            else if (x == a.size())
                ++y;
            else if (w(x + 1, y) >= w(x, y + 1))
                ++x;
            else
                ++y;
        }
        judgeStretch(a, b, x0, y0, x, y, entries);
    }
}

} // namespace

// Only the file name is searched, not its folders. "12345678_123456 (1).docx" yields
// "12345678_123456"; a name without such a reference, or a report that does not exist, yields an
// empty string.
QString findGeneratedReport(const QString& pickedFile, const QString& reportsDir)
{
    static const QRegularExpression reference(QStringLiteral("\\d{8}_\\d{6}"));
    const QRegularExpressionMatch match = reference.match(QFileInfo(pickedFile).fileName());
    if (!match.hasMatch())
        return {};
    const QString ref = match.captured(0);
    const QString candidate = meetingFilePath(reportsDir, ref, QLatin1String(MeetingFormat::kReportDocxSuffix));
    return QFileInfo::exists(candidate) ? candidate : QString();
}

bool extractCorrections(const QString& generatedDocx, const QString& correctedDocx, QList<LexiconEntry>& entries,
                        QString& error)
{
    QStringList oldParagraphs;
    QStringList newParagraphs;
    // The second document is read only if the first succeeded. True with no entries means nothing
    // worth learning was found; false means a read failed and entries is empty.
    if (readDocxParagraphs(generatedDocx, oldParagraphs, error) && readDocxParagraphs(correctedDocx, newParagraphs, error)) {
        entries = diffCorrections(oldParagraphs, newParagraphs);
        return true;
    }
    entries.clear();
    return false;
}

QStringList paragraphWords(const QString& paragraph)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression edges(QStringLiteral("^[^\\p{L}\\p{N}]+|[^\\p{L}\\p{N}]+$"));
    QStringList words;
    const QStringList parts = paragraph.split(spaces, Qt::SkipEmptyParts);
    for (QString part : parts) {
        // Strips punctuation at both ends but keeps it inside: "(l'IA)," becomes "l'IA". A part
        // made only of punctuation disappears.
        part.remove(edges);
        if (!part.isEmpty())
            words.append(part);
    }
    return words;
}

bool paragraphsSimilar(const QList<QStringList>& oldLists, const QList<QStringList>& newLists, int i, int j)
{
    const QSet<QString> oldWords(oldLists[i].begin(), oldLists[i].end());
    const QSet<QString> newWords(newLists[j].begin(), newLists[j].end());
    const qsizetype larger = std::max(oldWords.size(), newWords.size());
    // Two paragraphs without words are not similar, which also avoids dividing by zero.
    if (larger == 0)
        return false;
    const qsizetype shared = std::count_if(oldWords.begin(), oldWords.end(),
                                           [&](const QString& word) { return newWords.contains(word); });
    // Counts distinct words against the larger set: 3 shared between sets of 4 and 6 gives 3 / 6 =
    // 0.5, just enough.
    return double(shared) / double(larger) >= 0.5;
}

QList<LexiconEntry> diffCorrections(const QStringList& oldParagraphs, const QStringList& newParagraphs)
{
    QList<QStringList> oldLists;
    QList<QStringList> newLists;
    // The cap bounds the word table, at most 2001 x 2001 cells; words beyond it are ignored.
    for (const QString& paragraph : oldParagraphs)
        oldLists.append(paragraphWords(paragraph).mid(0, kMaxWords));
    for (const QString& paragraph : newParagraphs)
        newLists.append(paragraphWords(paragraph).mid(0, kMaxWords));

    const int n = int(oldLists.size());
    const int m = int(newLists.size());
    const LcsTable p(n, m, [&](int i, int j) { return paragraphsSimilar(oldLists, newLists, i, j); });

    QList<LexiconEntry> entries;
    int i = 0;
    int j = 0;
    // A paragraph without a similar counterpart is skipped, so added or deleted paragraphs produce
    // no entries.
    while (i < n && j < m) {
        if (paragraphsSimilar(oldLists, newLists, i, j)) {
            if (oldLists[i] != newLists[j])
                compareWords(oldLists[i], newLists[j], entries);
            ++i;
            ++j;
        } else if (p(i + 1, j) >= p(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return entries;
}
