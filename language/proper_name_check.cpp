// The proper-name pass: its prompt, its request and the checks of each proposed spelling.
#include "language/proper_name_check.h"

#include "common/invisible_characters.h"
#include "language/llm_request.h"
#include "language/pair_list_schema_p.h"
#include "language/phonetic_similarity.h"
#include "language/placeholder_words.h"
#include "language/refusal_reasons.h"
#include "language/whole_words.h"

#include <QJsonArray>
#include <utility>
#include <vector>

// Asks a language model once for the misspelt proper names of a whole transcript and applies the
// spellings that pass local checks. Each returned pair is tested for placeholders, length,
// invisible characters and likeness of sound; a refused pair only leaves a note. Accepted pairs
// are applied in the order of the answer to one working copy, so a later pair searches the text as
// the earlier ones left it. The caller's text is replaced only when the request succeeded.
const std::string properNamePrompt =
    "Tu relis la transcription automatique (reconnaissance vocale) d'une réunion ou d'une "
    "émission en français. La reconnaissance écrit souvent mal les noms propres : "
    "personnes, lieux, organisations, partis, journaux, œuvres. Un même nom peut "
    "apparaître sous plusieurs formes fautives (« Tagelo », « Taukelo », « Taquelo » pour "
    "« Tachelo »).\n"
    "\n"
    "Donne la liste des noms propres mal écrits et leur bonne orthographe :\n"
    "1. « ecrit » : la forme exacte telle qu'elle apparaît dans le texte (une entrée par "
    "forme fautive) ; « nom_juste » : le même nom, bien écrit (jamais vide).\n"
    "2. Seulement les noms que tu reconnais avec certitude d'après le contexte (sujet, "
    "autres noms cités). Dans le doute, ne mets rien.\n"
    "3. Uniquement des noms propres, jamais des mots ordinaires, et pas de nom déjà bien "
    "écrit.\n"
    "4. S'il n'y a rien à corriger, renvoie une liste vide.\n"
    "5. Les repères entre crochets ([PERSONNE_1], [LIEU_2]…) remplacent des données "
    "personnelles : ce ne sont pas des noms mal écrits, ne les mets jamais dans la liste.";

namespace {

namespace NameKeys {
// The schema and the reading of the answer share these keys, and the prompt quotes "ecrit" and
// "nom_juste" literally, so renaming one of those two has to reach the prompt as well.
const QString names = QStringLiteral("noms");
const QString written = QStringLiteral("ecrit");
const QString right = QStringLiteral("nom_juste");
}

const int minWrittenLength = 3;
const int maxNameParts = 4;
const double minNameSimilarity = 0.4;

// The reason a proposed pair is refused, or an empty text when it may be applied.
QString refusalReason(const QString& written, const QString& right)
{
    // The first test that fails gives the logged reason. Tested first, an empty spelling is logged
    // as missing rather than as one that sounds different.
    if (right.isEmpty())
        return QStringLiteral("nom juste absent de la réponse");
    // A placeholder stands for a person or a datum: renaming it would name someone else.
    if (containsPlaceholderWord(written) || containsPlaceholderWord(right))
        return QString::fromUtf8(RefusalReason::kPlaceholder);
    // Also catches an empty written form, whose length is 0.
    if (written.size() < minWrittenLength || written == right)
        return QStringLiteral("forme trop courte ou identique");
    if (addsInvisibleCharacter(written, right))
        return QString::fromUtf8(RefusalReason::kInvisible);
    const QChar space(QLatin1Char(' '));
    // Each single space cuts, so two in a row add an empty part. "Jean de la Tour" has four parts
    // and passes; a fifth refuses the pair.
    if (written.split(space).size() > maxNameParts || right.split(space).size() > maxNameParts)
        return QString::fromUtf8(RefusalReason::kTooLong);
    // "Tagelo" and "Tachelo" differ by one letter of six in their keys and score 0.83, which
    // passes. "Paris" and "Londres" give "pari" and "londr" and score 0. A score equal to the
    // minimum passes.
    if (phoneticSimilarity(written, right) < minNameSimilarity)
        return QString::fromUtf8(RefusalReason::kSound);
    return QString();
}

using Span = std::pair<qsizetype, qsizetype>;

// The whole occurrences of the word that touch no placeholder: counted from every position (a
// form that overlaps itself counts each time), or only non-overlapping ones.
std::vector<Span> matchesOutsidePlaceholders(const QString& word, const QString& text, bool overlapping)
{
    // Computed again at each call, because a replacement shifts the positions of the placeholders
    // after it.
    const std::vector<std::pair<qsizetype, qsizetype>> spans = placeholderWordSpans(text);
    const auto insidePlaceholder = [&spans](qsizetype start, qsizetype end) {
        for (const auto& [spanStart, spanEnd] : spans) {
            // Both ranges exclude their end: with a placeholder at [4, 16), a match starting at 16
            // is kept and one starting at 15 is not.
            if (spanStart < end && start < spanEnd)
                return true;
        }
        return false;
    };
    std::vector<Span> matches;
    for (qsizetype at = indexOfWholeWord(text, word); at >= 0;) {
        const Span match{at, at + word.size()};
        const bool kept = !insidePlaceholder(match.first, match.second);
        if (kept)
            matches.push_back(match);
        // After a rejected match the search moves on by one position only, so that a valid match
        // overlapping it is still found. For "Ana Ana" in "Ana Ana Ana", the overlapping mode
        // finds positions 0 and 4, the other only 0.
        at = indexOfWholeWord(text, word, overlapping || !kept ? match.first + 1 : match.second);
    }
    return matches;
}

// The matches replaced by the literal text with.
QString replaceMatches(const std::vector<Span>& matches, const QString& text, const QString& with)
{
    QString out;
    qsizetype copied = 0;
    // Needs matches in rising order and without overlap, since each step copies the gap between
    // the previous end and the next start.
    for (const auto& [start, end] : matches) {
        out += QStringView(text).mid(copied, start - copied);
        out += with;
        copied = end;
    }
    out += QStringView(text).mid(copied);
    return out;
}

} // namespace

bool verifyProperNames(LlmEndpoint endpoint, const std::string& contextLine, std::string& text,
                       std::vector<std::string>& notes, int& corrected, int& tokens,
                       std::string& error, const std::atomic<bool>* stopRequested)
{
    const QString message = QStringLiteral("Réunion : ") + QString::fromStdString(contextLine)
        + QStringLiteral("\n\nTexte :\n") + QString::fromStdString(text);
    const QJsonObject schema = pairListSchema(NameKeys::names, NameKeys::written, NameKeys::right);

    QJsonObject answer;
    int requestTokens = 0;
    const bool ok =
        llmRequest(endpoint, properNamePrompt, message, schema, answer, requestTokens, error, stopRequested);

    QString working = QString::fromStdString(text);
    // A missing list reads as an empty array. An element that is not an object gives two empty
    // strings, so it is refused with a note.
    const QJsonArray items = answer.value(NameKeys::names).toArray();
    for (const QJsonValue& element : items) {
        const QJsonObject item = element.toObject();
        const QString written = item.value(NameKeys::written).toString().trimmed();
        const QString right = item.value(NameKeys::right).toString().trimmed();
        const QString reason = refusalReason(written, right);
        if (!reason.isEmpty()) {
            notes.push_back(QStringLiteral("nom refusé : « %1 » -> « %2 » : %3")
                                .arg(withVisibleCodes(written), withVisibleCodes(right), reason).toStdString());
            continue;
        }
        const int count = int(matchesOutsidePlaceholders(written, working, true).size());
        // The form may be absent from the text, lie only in placeholders, or have been replaced by
        // an earlier pair; it is then skipped without a note.
        if (count == 0)
            continue;
        working = replaceMatches(matchesOutsidePlaceholders(written, working, false), working, right);
        ++corrected;
        // One arg call with three strings fills the markers in a single pass, so a "%2" inside a
        // name stays as written.
        notes.push_back(QStringLiteral("nom corrigé : « %1 » -> « %2 » (%3 fois)")
                            .arg(written, right, QString::number(count)).toStdString());
    }
    if (ok)
        text = working.toStdString();
    // Added even when the request failed, with whatever count it reported by then.
    tokens += requestTokens;
    return ok;
}
