// French phonetic keys and their similarity.
#include "language/phonetic_similarity.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

// Turns French words into rough sound keys and scores two passages by how far their keys differ.
// Words shared at both ends of the passages are dropped, the remaining ones become keys joined
// into one string, and the edit distance is set against the longer key. The spelling rules form an
// ordered table run over each word, so a rule sees what the earlier ones left.
struct Rewrite {
    QRegularExpression pattern;
    QString replacement;
};

const std::vector<Rewrite>& keyRewrites()
{
    // The order matters: "ph" comes before the removal of "h", "c" before e, i or y comes before
    // the general "c", and "eau" before "au". With the last two swapped, "eau" would end as "eo".
    static const std::vector<Rewrite> rewrites = {
        {QRegularExpression(QStringLiteral("ph")), QStringLiteral("f")},
        {QRegularExpression(QStringLiteral("qu")), QStringLiteral("k")},
        {QRegularExpression(QStringLiteral("gu([ei])")), QStringLiteral("g\\1")},
        {QRegularExpression(QStringLiteral("c([eiy])")), QStringLiteral("s\\1")},
        {QRegularExpression(QStringLiteral("c")), QStringLiteral("k")},
        {QRegularExpression(QStringLiteral("eau")), QStringLiteral("o")},
        {QRegularExpression(QStringLiteral("au")), QStringLiteral("o")},
        {QRegularExpression(QStringLiteral("ai")), QStringLiteral("e")},
        {QRegularExpression(QStringLiteral("ei")), QStringLiteral("e")},
        {QRegularExpression(QStringLiteral("y")), QStringLiteral("i")},
        {QRegularExpression(QStringLiteral("h")), QString()},
        {QRegularExpression(QStringLiteral("z")), QStringLiteral("s")},
    };
    return rewrites;
}

QString wordKey(const QString& word)
{
    QString lower = word.toLower();
    lower.replace(QChar(0x0153), QLatin1Char('e'));  // œ
    lower.replace(QChar(0x00E6), QLatin1Char('e'));  // æ
    // Done before the decomposition, which would split the letter into "c" and a cedilla: "ça"
    // would then give "ka".
    lower.replace(QChar(0x00E7), QLatin1Char('s'));  // ç
    const QString decomposed = lower.normalized(QString::NormalizationForm_D);

    QString key;
    key.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            key.append(c);
    }

    for (const Rewrite& rewrite : keyRewrites())
        key.replace(rewrite.pattern, rewrite.replacement);

    static const QRegularExpression finalErEz(QStringLiteral("(er|ez)$"));
    static const QRegularExpression finalMute(QStringLiteral("[sxtd]$"));
    static const QRegularExpression finalE(QStringLiteral("e$"));
    static const QRegularExpression repeated(QStringLiteral("(.)\\1+"));
    // Endings go last, on the rewritten letters: "parler" and "parlé" both end as "parl". The
    // length tests keep the two removals from leaving fewer than two letters, so "est" stops at
    // "es".
    key.replace(finalErEz, QStringLiteral("e"));
    if (key.size() >= 3)
        key.remove(finalMute);
    if (key.size() >= 3)
        key.remove(finalE);
    key.replace(repeated, QStringLiteral("\\1"));
    return key;
}

// Levenshtein distance with two rows.
int editDistance(const QString& a, const QString& b)
{
    std::vector<int> previous(b.size() + 1);
    std::vector<int> current(b.size() + 1);
    // Row of the empty prefix of a: the first j letters of b cost j insertions. When a is empty,
    // this row already holds the result.
    for (int j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int substitution = previous[j - 1] + (a.at(i - 1) == b.at(j - 1) ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

bool sameWord(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QString phoneticKey(const QStringList& words)
{
    // With no separator, word cuts do not count: "la voix" and "lavoix" both give "lavoi".
    QString key;
    for (const QString& word : words)
        key += wordKey(word);
    return key;
}

QStringList splitWords(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[^\\w]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString copy = text;
    // Removed before the split, so that a mark inside a word does not cut it in two.
    copy.remove(QStringLiteral("[?]"));
    return copy.split(separators, Qt::SkipEmptyParts);
}

double phoneticSimilarity(const QString& a, const QString& b)
{
    const QStringList wordsA = splitWords(a);
    const QStringList wordsB = splitWords(b);

    QStringList trimmedA = wordsA;
    QStringList trimmedB = wordsB;
    while (!trimmedA.isEmpty() && !trimmedB.isEmpty() && sameWord(trimmedA.first(), trimmedB.first())) {
        trimmedA.removeFirst();
        trimmedB.removeFirst();
    }
    while (!trimmedA.isEmpty() && !trimmedB.isEmpty() && sameWord(trimmedA.last(), trimmedB.last())) {
        trimmedA.removeLast();
        trimmedB.removeLast();
    }
    // Shared words would raise the score: "Monsieur Tagelo" and "Monsieur Tachelo" are compared as
    // "tagelo" and "takelo", 1 - 1/6 = 0.83. If one side is emptied, as with "Jean" and "Jean
    // Tachelo", the full texts are compared.
    const bool useTrimmed = !trimmedA.isEmpty() && !trimmedB.isEmpty();

    const QString keyA = phoneticKey(useTrimmed ? trimmedA : wordsA);
    const QString keyB = phoneticKey(useTrimmed ? trimmedB : wordsB);
    const int longest = std::max(keyA.size(), keyB.size());
    // Keys hold only the letters a to z, so "12" and "15" both give an empty key; this avoids
    // dividing by zero.
    if (longest == 0)
        return 1.0;
    return 1.0 - double(editDistance(keyA, keyB)) / double(longest);
}
