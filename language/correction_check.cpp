// The ordered rules of a correction proposal, applied through the folded-text search.
#include "language/correction_check.h"

#include "common/invisible_characters.h"
#include "language/folded_text_search.h"
#include "language/phonetic_similarity.h"
#include "language/placeholder_words.h"
#include "language/refusal_reasons.h"

#include <QRegularExpression>

#include <cstdlib>

namespace {

// Decides which proposed word replacements may change a text, and applies them. checkCorrections
// trims each pair and asks refusalReason, whose tests run in a fixed order, so the first one to
// fail supplies the reason in the log. Pairs that pass are replaced in a single FoldedText, so
// each one searches the text as left by those before it; a pair that matches nothing is refused as
// well.
const QString doubtMark = QStringLiteral("[?]");

const QString reasonTooShort = QStringLiteral("trop court");
const QString reasonIdentical = QStringLiteral("identique");
const QString reasonTooLong = QString::fromUtf8(RefusalReason::kTooLong);
const QString reasonWordCount = QStringLiteral("ajout ou suppression de mots");
const QString reasonDoubtTooLong = QStringLiteral("doute sur un passage trop long");
const QString reasonPlaceholder = QString::fromUtf8(RefusalReason::kPlaceholder);
const QString reasonEndsAdded = QStringLiteral("mots ajoutés en début ou en fin de passage");
const QString reasonMoved = QStringLiteral("mots déplacés (reformulation)");
const QString reasonNegation = QStringLiteral("ajout d'une négation (façon de parler de l'orateur)");
const QString reasonSound = QString::fromUtf8(RefusalReason::kSound);
const QString reasonNotFound = QStringLiteral("introuvable dans le texte");
const QString reasonInvisible = QString::fromUtf8(RefusalReason::kInvisible);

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
    // Matches ne as a separate word followed by a space, or n with a straight or curly apostrophe,
    // at the start or after a space: je ne sais matches, donne moi does not.
    static const QRegularExpression negation(QStringLiteral("(?:^|\\s)(?:ne\\s|n['\u2019])"),
                                             QRegularExpression::CaseInsensitiveOption);
    return negation.match(text).hasMatch();
}

// Rule 7: words added in front of the passage's first word or after its last word.
bool wordsAddedAtEnds(const QStringList& a, const QStringList& b)
{
    // A single word has no two distinct ends to compare, and without extra words nothing was
    // added.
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
    // When le budget becomes donc le budget, first is 1 and the pair is refused; le gros budget
    // gives first 0 and last 2 and passes. An end word that was itself replaced stays at -1 and
    // refuses nothing.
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
    // Take le projet pilote against le pilote projet: le is dropped, no common end remains, and
    // projet is on both sides, so the words moved.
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
    // Also refuses an empty passage, so the search is not run with an empty text.
    if (a.size() <= 2)
        return reasonTooShort;
    // Case counts here, so a change of capitals alone is not identical.
    if (a == b)
        return reasonIdentical;
    if (addsInvisibleCharacter(a, b))
        return reasonInvisible;
    const QStringList wordsA = spaceWords(a);
    const QStringList wordsB = spaceWords(b);
    if (wordsA.size() > options.maxWords)
        return reasonTooLong;
    // Four words may become six, but not seven.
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
    // One way only: dropping a negation is not refused by this test.
    if (containsNegation(b) && !containsNegation(a))
        return reasonNegation;
    if (phoneticSimilarity(a, b) < options.minSimilarity)
        return reasonSound;
    return QString();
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

QStringList placeholderTags(const QString& text)
{
    // Takes [NOM_12] but neither [nom_12] nor [?]. Repeats and order are kept, so swapping two
    // different tags makes the lists differ.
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
    // A mark glued to a word goes too: budget[?] becomes budget.
    copy.remove(doubtMark);
    return spaceWords(copy);
}

CorrectionCheckResult checkCorrections(const std::string& text,
                                       const std::vector<CorrectionProposal>& proposals,
                                       const CorrectionCheckOptions& options)
{
    static const QString refusalLine = QStringLiteral("« %1 » -> « %2 » : %3");
    CorrectionCheckResult result;
    FoldedText current(QString::fromStdString(text), true);
    for (const CorrectionProposal& proposal : proposals) {
        const QString a = QString::fromStdString(proposal.first).trimmed();
        const QString b = QString::fromStdString(proposal.second).trimmed();
        QString reason = refusalReason(a, b, options);
        // The exact case is tried first; other cases are replaced only when it occurs nowhere.
        // Both searches must replace 0 for the pair to count as not found.
        if (reason.isEmpty() && current.replaceWholeWord(a, b, Qt::CaseSensitive) == 0
            && current.replaceWholeWord(a, b, Qt::CaseInsensitive) == 0)
            reason = reasonNotFound;
        // An accepted pair is stored as it was proposed, untrimmed, while a refusal shows the
        // trimmed texts.
        if (reason.isEmpty())
            result.accepted.push_back(proposal);
        else
            result.rejected.push_back(refusalLine.arg(withVisibleCodes(a), withVisibleCodes(b), reason).toStdString());
    }
    result.text = current.text().toStdString();
    return result;
}
