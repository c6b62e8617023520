// The eleven ordered rules of a correction proposal and the whole-word replacement.
#include "language/correction_check.h"

#include "language/phonetic_similarity.h"
#include "language/placeholder_words.h"

#include <QRegularExpression>

#include <cstdlib>
#include <utility>

namespace {

const QString doubtMark = QStringLiteral("[?]");

const QString reasonTooShort = QStringLiteral("trop court");
const QString reasonIdentical = QStringLiteral("identique");
const QString reasonTooLong = QStringLiteral("passage trop long");
const QString reasonWordCount = QStringLiteral("ajout ou suppression de mots");
const QString reasonDoubtTooLong = QStringLiteral("doute sur un passage trop long");
const QString reasonPlaceholder = QStringLiteral("repère de donnée personnelle modifié");
const QString reasonEndsAdded = QStringLiteral("mots ajoutés en début ou en fin de passage");
const QString reasonMoved = QStringLiteral("mots déplacés (reformulation)");
const QString reasonNegation = QStringLiteral("ajout d'une négation (façon de parler de l'orateur)");
const QString reasonSound = QStringLiteral("ne se prononce pas pareil");
const QString reasonNotFound = QStringLiteral("introuvable dans le texte");

QStringList spaceWords(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool sameWord(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool containsNegation(const QString& text)
{
    static const QRegularExpression negation(QStringLiteral("(?:^|\\s)(?:ne\\s|n['\u2019])"),
                                             QRegularExpression::CaseInsensitiveOption);
    return negation.match(text).hasMatch();
}

// Rule 7: words added in front of the passage's first word or after its last word.
bool wordsAddedAtEnds(const QStringList& a, const QStringList& b)
{
    if (a.size() < 2 || b.size() <= a.size())
        return false;
    int first = -1;
    for (int k = 0; k < b.size(); ++k) {
        if (sameWord(b.at(k), a.first())) {
            first = k;
            break;
        }
    }
    int last = -1;
    for (int k = int(b.size()) - 1; k >= 0; --k) {
        if (sameWord(b.at(k), a.last())) {
            last = k;
            break;
        }
    }
    if (first > 0)
        return true;
    return last >= 0 && last < b.size() - 1;
}

// Rule 8: once the common ends are dropped, a word left on one side is also on the other.
bool wordsMoved(const QString& a, const QString& b)
{
    QStringList left = wordsWithoutDoubtMarks(a);
    QStringList right = wordsWithoutDoubtMarks(b);
    while (!left.isEmpty() && !right.isEmpty() && sameWord(left.first(), right.first())) {
        left.removeFirst();
        right.removeFirst();
    }
    while (!left.isEmpty() && !right.isEmpty() && sameWord(left.last(), right.last())) {
        left.removeLast();
        right.removeLast();
    }
    for (const QString& word : left) {
        for (const QString& other : right) {
            if (sameWord(word, other))
                return true;
        }
    }
    return false;
}

// The first rule that refuses the trimmed proposal, or an empty text when rules 1 to 10 pass.
QString refusalReason(const QString& a, const QString& b, const CorrectionCheckOptions& options)
{
    if (a.size() <= 2)
        return reasonTooShort;
    if (a == b)
        return reasonIdentical;
    const QStringList wordsA = spaceWords(a);
    const QStringList wordsB = spaceWords(b);
    if (wordsA.size() > options.maxWords)
        return reasonTooLong;
    if (std::abs(int(wordsA.size()) - int(wordsB.size())) >= 3)
        return reasonWordCount;
    if (b.endsWith(doubtMark) && wordsA.size() > options.maxWordsDoubt)
        return reasonDoubtTooLong;
    // A placeholder must never change: besides the bracketed tags, any placeholder word
    // (bracketed or not, any letter case) on either side refuses the proposal.
    if (placeholderTags(a) != placeholderTags(b) || containsPlaceholderWord(a)
        || containsPlaceholderWord(b))
        return reasonPlaceholder;
    if (wordsAddedAtEnds(wordsA, wordsB))
        return reasonEndsAdded;
    if (wordsMoved(a, b))
        return reasonMoved;
    if (containsNegation(b) && !containsNegation(a))
        return reasonNegation;
    if (phoneticSimilarity(a, b) < options.minSimilarity)
        return reasonSound;
    return QString();
}

// Whether the character that ends just before position (or starts at it) is a letter or digit.
bool letterOrNumberBefore(const QString& text, qsizetype position)
{
    if (position <= 0)
        return false;
    const QChar c = text.at(position - 1);
    if (c.isLowSurrogate() && position >= 2 && text.at(position - 2).isHighSurrogate())
        return QChar::isLetterOrNumber(QChar::surrogateToUcs4(text.at(position - 2), c));
    return c.isLetterOrNumber();
}

bool letterOrNumberAt(const QString& text, qsizetype position)
{
    if (position >= text.size())
        return false;
    const QChar c = text.at(position);
    if (c.isHighSurrogate() && position + 1 < text.size() && text.at(position + 1).isLowSurrogate())
        return QChar::isLetterOrNumber(QChar::surrogateToUcs4(c, text.at(position + 1)));
    return c.isLetterOrNumber();
}

} // namespace

CorrectionCheckOptions CorrectionCheckOptions::local()
{
    CorrectionCheckOptions options;
    options.minSimilarity = 0.55;
    options.maxWords = 6;
    options.maxWordsDoubt = 2;
    return options;
}

int replaceWholeWord(QString& text, const QString& what, const QString& with,
                     Qt::CaseSensitivity cs)
{
    if (what.isEmpty())
        return 0;
    // Placeholder spans, found on the first whole occurrence, in the coordinates of the
    // text before any replacement; shift maps them into the current text, since every
    // replacement lies before the spans still ahead of the search.
    bool spansFound = false;
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    size_t nextSpan = 0;
    qsizetype shift = 0;

    int count = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype position = text.indexOf(what, from, cs);
        if (position < 0)
            break;
        const qsizetype end = position + what.size();
        bool whole = !letterOrNumberBefore(text, position) && !letterOrNumberAt(text, end);
        if (whole) {
            if (!spansFound) {
                spans = placeholderSpans(text);
                spansFound = true;
            }
            while (nextSpan < spans.size() && spans[nextSpan].second + shift <= position)
                ++nextSpan;
            if (nextSpan < spans.size() && spans[nextSpan].first + shift < end)
                whole = false;
        }
        if (!whole) {
            from = position + 1;
            continue;
        }
        text.replace(position, what.size(), with);
        shift += with.size() - what.size();
        ++count;
        from = position + with.size();
    }
    return count;
}

QStringList placeholderTags(const QString& text)
{
    static const QRegularExpression tag(QStringLiteral("\\[[A-Z]+_\\d+\\]"));
    QStringList tags;
    QRegularExpressionMatchIterator it = tag.globalMatch(text);
    while (it.hasNext())
        tags.append(it.next().captured(0));
    return tags;
}

QStringList wordsWithoutDoubtMarks(const QString& text)
{
    QString copy = text;
    copy.remove(doubtMark);
    return spaceWords(copy);
}

CorrectionCheckResult checkCorrections(const std::string& text,
                                       const std::vector<CorrectionProposal>& proposals,
                                       const CorrectionCheckOptions& options)
{
    static const QString refusalLine = QStringLiteral("« %1 » -> « %2 » : %3");
    CorrectionCheckResult result;
    QString current = QString::fromStdString(text);
    for (const CorrectionProposal& proposal : proposals) {
        const QString a = QString::fromStdString(proposal.first).trimmed();
        const QString b = QString::fromStdString(proposal.second).trimmed();
        QString reason = refusalReason(a, b, options);
        if (reason.isEmpty() && replaceWholeWord(current, a, b, Qt::CaseSensitive) == 0
            && replaceWholeWord(current, a, b, Qt::CaseInsensitive) == 0)
            reason = reasonNotFound;
        if (reason.isEmpty())
            result.accepted.push_back(proposal);
        else
            result.rejected.push_back(refusalLine.arg(a, b, reason).toStdString());
    }
    result.text = current.toStdString();
    return result;
}
