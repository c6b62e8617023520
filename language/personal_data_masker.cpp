// Registration of personal data with its placeholders, the person-name rules, the
// substitution, its reverse and the mapping list.
#include "language/personal_data_masker.h"

#include "language/placeholder_words.h"
#include "language/whole_words.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Titles and words that never form part of a person's name (exact, case-sensitive).
const QStringList& ignoredNameWords()
{
    static const QStringList words = {
        QStringLiteral("Monsieur"), QStringLiteral("Madame"), QStringLiteral("Mademoiselle"),
        QStringLiteral("Mme"), QStringLiteral("Mlle"), QStringLiteral("Docteur"),
        QStringLiteral("Maître"), QStringLiteral("Professeur"), QStringLiteral("Intervenant"),
        QStringLiteral("Premier"), QStringLiteral("Première"), QStringLiteral("Président"),
        QStringLiteral("Présidente"), QStringLiteral("Ministre"), QStringLiteral("Maire"),
        QStringLiteral("Sénateur"), QStringLiteral("Sénatrice"), QStringLiteral("Député"),
        QStringLiteral("Députée"), QStringLiteral("Directeur"), QStringLiteral("Directrice"),
        QStringLiteral("République"), QStringLiteral("Sénat"), QStringLiteral("Assemblée"),
        QStringLiteral("Parlement"), QStringLiteral("Gouvernement"), QStringLiteral("État"),
        QStringLiteral("Etat"), QStringLiteral("Conseil"), QStringLiteral("Congrès"),
        QStringLiteral("Dieu"), QStringLiteral("Bonjour"), QStringLiteral("Merci"),
    };
    return words;
}

// Tested as a prefix, so it also rejects "Intervenant2", which the exact word list lets through.
const QString intervenantPrefix = QStringLiteral("Intervenant");

// A value is not masked inside a longer word; an underscore also joins two words here, so that
// "Jean_Luc" keeps "Jean".
bool joinedBefore(const QString& text, qsizetype position)
{
    return wordCharacterBefore(text, position) || (position > 0 && text.at(position - 1) == QLatin1Char('_'));
}

bool joinedAt(const QString& text, qsizetype position)
{
    return wordCharacterAt(text, position) || (position < text.size() && text.at(position) == QLatin1Char('_'));
}

bool hasUpperCaseInitial(const QString& s)
{
    if (s.isEmpty())
        return false;
    const QChar c = s.at(0);
    const char16_t u = c.unicode();
    // ASCII letters are tested by range and others by Unicode category, so "É" passes while a
    // digit does not.
    return (u >= 'A' && u <= 'Z') || (u > 0x7F && c.category() == QChar::Letter_Uppercase);
}

// Capital first letter and capital letter after each space or hyphen, one code unit each.
QString capitalised(QString s)
{
    for (int i = 0; i < s.size(); ++i) {
        if (i == 0 || s.at(i - 1) == QLatin1Char(' ') || s.at(i - 1) == QLatin1Char('-'))
            s[i] = s.at(i).toUpper();
    }
    return s;
}

} // namespace

PersonalDataMasker::PersonalDataMasker(NerModel* model, const PrivacySettings& privacy)
    : nerModel(model)
    , settings(privacy)
{
}

void PersonalDataMasker::registerEntity(const QString& value, const QString& category)
{
    // The first registration wins: a value keeps its category and number however often it is found
    // again. The comparison is case-sensitive, so "marie" and "Marie" are two entities.
    if (value.isEmpty() || indexByValue.contains(value))
        return;
    const int n = countByCategory.value(category, 0) + 1;
    countByCategory.insert(category, n);
    const QString placeholder = placeholderOf(category, QString::number(n));
    // Both maps store this position in entities, so an entry must not be moved or removed without
    // rebuilding them.
    const int index = int(entities.size());
    indexByValue.insert(value, index);
    indexByPlaceholder.insert(placeholder, index);
    entities.append({value, placeholder, false});
}

void PersonalDataMasker::addParticipants(const QString& participants)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\n]| et "));
    const QStringList parts = participants.split(separators, Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString s = part.simplified();
        addPerson(s, true);
        // Registers the capitalised spelling as well, so that a list typed in lower case also
        // covers the usual form. "marie curie" gives the whole name and its two words, then "Marie
        // Curie", "Marie" and "Curie" with numbers of their own. If both spellings are equal, the
        // second call adds nothing.
        addPerson(capitalised(s), true);
    }
}

void PersonalDataMasker::addPerson(const QString& name, bool fromParticipantList)
{
    QStringList kept;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Drops titles, so "Monsieur Dupont" registers "Dupont" and the title stays readable in
        // the masked text.
        if (!ignoredNameWords().contains(word))
            kept.append(word);
    }
    const QString whole = kept.join(QLatin1Char(' '));
    // Names from the participant list are accepted in lower case; those found by the model need a
    // capital. One or two characters are too few, which also rejects the "2" left of "Intervenant
    // 2".
    if (whole.size() > 2 && (fromParticipantList || hasUpperCaseInitial(whole))
        && !whole.startsWith(intervenantPrefix))
        registerEntity(whole, MaskCategory::PERSONNE);

    // A single word has just been handled as the whole name.
    if (kept.size() < 2)
        return;
    for (const QString& word : kept) {
        // The length limit keeps short link words out: "Jean de Brie" registers "Jean" and "Brie",
        // but not "de", which would otherwise be masked throughout the text.
        if (word.size() >= 3 && (fromParticipantList || hasUpperCaseInitial(word))
            && !word.startsWith(intervenantPrefix))
            registerEntity(word, MaskCategory::PERSONNE);
    }
}

QString PersonalDataMasker::substitute(const QString& text)
{
    std::vector<int> order(size_t(entities.size()));
    std::iota(order.begin(), order.end(), 0);
    // Longest values first, so that "Marie Curie" claims its characters before "Marie" can take
    // part of them. Equal lengths keep their registration order.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return entities.at(a).value.size() > entities.at(b).value.size();
    });

    const int length = int(text.size());
    // owner holds, for each character, the entity that covers it, or -1. starts marks where an
    // occurrence begins, so two adjacent occurrences of one entity still give two placeholders.
    std::vector<int> owner(size_t(length), -1);
    std::vector<char> starts(size_t(length), 0);
    for (const int e : order) {
        const QString& value = entities.at(e).value;
        const int valueLength = int(value.size());
        // An edge is tested only where the value itself has a word character; elsewhere it cannot
        // merge with a neighbouring word.
        const bool checkLeft = wordCharacterAt(value, 0);
        const bool checkRight = wordCharacterBefore(value, valueLength);
        // The search resumes one character further, so a rejected occurrence does not hide one
        // that overlaps it. Values are never empty, as registerEntity refuses those.
        for (int p = int(text.indexOf(value, 0)); p >= 0; p = int(text.indexOf(value, p + 1))) {
            const int end = p + valueLength;
            // One character already claimed by an earlier value is enough to reject the
            // occurrence.
            const bool free = std::all_of(owner.begin() + p, owner.begin() + end,
                                          [](int o) { return o < 0; });
            if (!free)
                continue;
            if (checkLeft && joinedBefore(text, p))
                continue;
            if (checkRight && joinedAt(text, end))
                continue;
            std::fill(owner.begin() + p, owner.begin() + end, e);
            starts[size_t(p)] = 1;
        }
    }

    // The output is built from the original text, so inserted placeholders are not searched for
    // values themselves. With "Marie Curie" as PERSONNE_1, "Marie Curie parle" becomes
    // "[PERSONNE_1] parle".
    QString result;
    result.reserve(length);
    for (int i = 0; i < length; ++i) {
        if (owner[size_t(i)] < 0) {
            result.append(text.at(i));
        } else if (starts[size_t(i)]) {
            MaskedEntity& entity = entities[owner[size_t(i)]];
            result.append(entity.placeholder);
            // Read by mappingLines(), which leaves out values that were registered but never
            // replaced.
            entity.used = true;
        }
    }
    return result;
}

QString PersonalDataMasker::unmask(const QString& text) const
{
    QString result;
    qsizetype previousEnd = 0;
    QRegularExpressionMatchIterator it = placeholderWordExpression().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result.append(QStringView(text).mid(previousEnd, match.capturedStart() - previousEnd));
        // Rebuilds the key in the form registerEntity stored, so a category word written in
        // another case still finds its entity.
        const QString key = placeholderOf(match.captured(1).toUpper(), match.captured(2));
        const auto found = indexByPlaceholder.constFind(key);
        if (found != indexByPlaceholder.constEnd())
            result.append(entities.at(found.value()).value);
        else
            result.append(match.captured());
        previousEnd = match.capturedEnd();
    }
    // Copies what follows the last match, or the whole text when there was none.
    result.append(QStringView(text).mid(previousEnd));
    return result;
}

QStringList PersonalDataMasker::unmaskList(const QStringList& texts) const
{
    QStringList result;
    result.reserve(texts.size());
    for (const QString& text : texts)
        result.append(unmask(text));
    return result;
}

void PersonalDataMasker::unmaskSummary(ReportSummary& summary) const
{
    summary.overview = unmask(summary.overview);
    summary.decisions = unmaskList(summary.decisions);
    summary.openPoints = unmaskList(summary.openPoints);
    for (SummaryAction& action : summary.actions) {
        action.who = unmask(action.who);
        action.what = unmask(action.what);
        action.due = unmask(action.due);
    }
    // Only the second member of each pair is unmasked; the first is left as it is.
    for (auto& field : summary.fieldValues)
        field.second = unmask(field.second);
    for (auto& speaker : summary.speakerNames)
        speaker.second = unmask(speaker.second);
}

QStringList PersonalDataMasker::mappingLines() const
{
    QStringList lines;
    for (const MaskedEntity& entity : entities) {
        if (entity.used)
            lines.append(entity.placeholder + QStringLiteral(" = ") + entity.value);
    }
    return lines;
}
