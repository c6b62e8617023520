// Cases of the masker: participants and person-name rules, numbering, the substitution with
// its edges, the reverse substitution and the mapping list.
#include "language/personal_data_masker.h"

#include "masking_support.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

// Runs PersonalDataMasker in both directions: values are registered, substitute replaces them in a
// text with [CATEGORY_n], and unmask puts them back. Each test or table row builds its own masker,
// so numbering starts again at 1 and no row depends on another. Numbers follow the order of
// registration within a category, which is why the expected lists are compared in order.
// registeredValues reads back what a category holds, while mappingLines shows only the entities
// that substitute has already written out.
const QString personne = QStringLiteral("PERSONNE");

// Only enabled is set here; the other settings keep their defaults, so the expectations below
// describe the masker under those defaults.
PrivacySettings masking()
{
    PrivacySettings settings;
    settings.enabled = true;
    return settings;
}

// --- participants line ---

struct ParticipantsCase {
    // Labels the row in the test name; GoogleTest wants such names unique within a suite and made
    // of letters, digits and underscores.
    const char* name;
    QString line;
    QStringList persons;            // PERSONNE_1, PERSONNE_2 ... in this order
};

using case_table::operator<<;

class AddParticipants : public testing::TestWithParam<ParticipantsCase> {};

// The line is cut at commas, semicolons, newlines and a separate lower-case "et". Each part gives
// its whole name first, then its words of three letters or more: "Li Na" is registered whole but
// neither word alone, and "Al" gives nothing.
TEST_P(AddParticipants, RegistersNamesInOrder)
{
    PersonalDataMasker masker(nullptr, masking());
    masker.addParticipants(GetParam().line);
    // The whole list is compared, so an extra value, a duplicate or a changed order fails the row;
    // the order matters because it fixes the placeholder numbers.
    EXPECT_EQ(registeredValues(masker, personne), GetParam().persons);
    EXPECT_TRUE(masker.mappingLines().isEmpty());  // nothing emitted yet
}

// A part typed in lower case is registered as typed, then again with capitals, so both spellings
// are masked: "claire exemple" takes numbers 1 to 6 and "Jean Dupont" starts at 7. Titles are
// recognised by their capital: "monsieur dupont" is kept as typed with its two words, but its
// capitalised form loses "Monsieur" and adds only "Dupont". In "Jean Et Marie" the capital "Et"
// does not split, and with two letters it is not registered alone either.
INSTANTIATE_TEST_SUITE_P(
    Lines, AddParticipants,
    testing::ValuesIn(std::vector<ParticipantsCase>{
        {"lower_case_then_capitalised",
         QStringLiteral("claire exemple; Jean Dupont et Léa"),
         {QStringLiteral("claire exemple"), QStringLiteral("claire"), QStringLiteral("exemple"),
          QStringLiteral("Claire Exemple"), QStringLiteral("Claire"), QStringLiteral("Exemple"),
          QStringLiteral("Jean Dupont"), QStringLiteral("Jean"), QStringLiteral("Dupont"),
          QStringLiteral("Léa")}},
        {"every_separator",
         QStringLiteral("Jean Dupont,Marie Curie\nPaul Martin;Léa Garnier et Zoé"),
         {QStringLiteral("Jean Dupont"), QStringLiteral("Jean"), QStringLiteral("Dupont"),
          QStringLiteral("Marie Curie"), QStringLiteral("Marie"), QStringLiteral("Curie"),
          QStringLiteral("Paul Martin"), QStringLiteral("Paul"), QStringLiteral("Martin"),
          QStringLiteral("Léa Garnier"), QStringLiteral("Léa"), QStringLiteral("Garnier"),
          QStringLiteral("Zoé")}},
        {"inner_spaces_simplified", QStringLiteral("  Jean    Dupont  "),
         {QStringLiteral("Jean Dupont"), QStringLiteral("Jean"), QStringLiteral("Dupont")}},
        {"hyphenated_first_name", QStringLiteral("jean-marc dupont"),
         {QStringLiteral("jean-marc dupont"), QStringLiteral("jean-marc"), QStringLiteral("dupont"),
          QStringLiteral("Jean-Marc Dupont"), QStringLiteral("Jean-Marc"), QStringLiteral("Dupont")}},
        {"title_dropped", QStringLiteral("Monsieur Dupont"), {QStringLiteral("Dupont")}},
        {"lower_case_title_kept", QStringLiteral("monsieur dupont"),
         {QStringLiteral("monsieur dupont"), QStringLiteral("monsieur"), QStringLiteral("dupont"),
          QStringLiteral("Dupont")}},
        {"speaker_label", QStringLiteral("Intervenant 2"), {}},
        {"speaker_label_prefix", QStringLiteral("Intervenants Dupont"), {QStringLiteral("Dupont")}},
        {"two_letter_name", QStringLiteral("Al"), {}},
        {"three_letter_name", QStringLiteral("Léa"), {QStringLiteral("Léa")}},
        {"short_words_not_alone", QStringLiteral("Li Na"), {QStringLiteral("Li Na")}},
        {"et_inside_a_word_does_not_split", QStringLiteral("Odette Petit"),
         {QStringLiteral("Odette Petit"), QStringLiteral("Odette"), QStringLiteral("Petit")}},
        {"capital_et_does_not_split", QStringLiteral("Jean Et Marie"),
         {QStringLiteral("Jean Et Marie"), QStringLiteral("Jean"), QStringLiteral("Marie")}},
        {"empty_parts", QStringLiteral(" ,;\n , "), {}},
        {"empty_line", QString(), {}},
    }),
    rowName);

// --- person names found in a text (no participant list) ---

struct PersonCase {
    const char* name;
    QString span;
    QStringList persons;
};

class AddPersonFromText : public testing::TestWithParam<PersonCase> {};

TEST_P(AddPersonFromText, NeedsCapitalInitials)
{
    PersonalDataMasker masker(nullptr, masking());
    // With false, a word without a capital initial is not registered: "dupont" gives nothing here,
    // while addParticipants registers such a word as typed.
    masker.addPerson(GetParam().span, false);
    EXPECT_EQ(registeredValues(masker, personne), GetParam().persons);
}

// Titles and particles are dropped before registration, so "de Montval" leaves "Montval" and
// "Monsieur le Président" leaves nothing. When one word remains, the whole name and the word are
// the same value and it appears once. U+01C5 is a title-case letter in Unicode, not an upper-case
// one, so it does not count as a capital initial.
INSTANTIATE_TEST_SUITE_P(
    Spans, AddPersonFromText,
    testing::ValuesIn(std::vector<PersonCase>{
        {"whole_then_words", QStringLiteral("Jean Dupont"),
         {QStringLiteral("Jean Dupont"), QStringLiteral("Jean"), QStringLiteral("Dupont")}},
        {"particle", QStringLiteral("de Montval"), {QStringLiteral("Montval")}},
        {"title", QStringLiteral("Madame Dupont"), {QStringLiteral("Dupont")}},
        {"lower_case_name", QStringLiteral("dupont"), {}},
        {"accented_capital", QStringLiteral("Élodie Ébert"),
         {QStringLiteral("Élodie Ébert"), QStringLiteral("Élodie"), QStringLiteral("Ébert")}},
        {"only_titles", QStringLiteral("Monsieur le Président"), {}},
        {"single_word_kept_whole", QStringLiteral("Docteur Martin"), {QStringLiteral("Martin")}},
        {"title_case_letter_is_no_capital", QStringLiteral("\u01C5ana"), {}},
    }),
    rowName);

// --- registration and numbering ---

TEST(RegisterEntity, NumbersPerCategoryAndKeepsTheFirstRegistration)
{
    PersonalDataMasker masker(nullptr, masking());
    // An empty value is ignored and uses up no number: the next address still becomes MAIL_1.
    masker.registerEntity(QString(), QStringLiteral("MAIL"));
    masker.registerEntity(QStringLiteral("a@b.fr"), QStringLiteral("MAIL"));
    masker.registerEntity(QStringLiteral("Jean"), personne);
    masker.registerEntity(QStringLiteral("Lyon"), QStringLiteral("ADRESSE"));
    // "Lyon" is already held as ADRESSE, so this second category is ignored and LIEU stays empty;
    // one value never has two placeholders.
    masker.registerEntity(QStringLiteral("Lyon"), QStringLiteral("LIEU"));
    // The counter belongs to the category, so "Léa" becomes PERSONNE_2 although other categories
    // were registered in between.
    masker.registerEntity(QStringLiteral("Léa"), personne);
    masker.registerEntity(QStringLiteral("c@d.fr"), QStringLiteral("MAIL"));

    EXPECT_EQ(registeredValues(masker, QStringLiteral("MAIL")),
              (QStringList{QStringLiteral("a@b.fr"), QStringLiteral("c@d.fr")}));
    EXPECT_EQ(registeredValues(masker, personne), (QStringList{QStringLiteral("Jean"), QStringLiteral("Léa")}));
    EXPECT_EQ(registeredValues(masker, QStringLiteral("ADRESSE")), QStringList{QStringLiteral("Lyon")});
    EXPECT_TRUE(registeredValues(masker, QStringLiteral("LIEU")).isEmpty());
    // The text names the values in another order than they were registered, which shows that the
    // numbers come from registration and not from position in the text.
    EXPECT_EQ(masker.substitute(QStringLiteral("Jean, Léa, Lyon, c@d.fr, a@b.fr")),
              QStringLiteral("[PERSONNE_1], [PERSONNE_2], [ADRESSE_1], [MAIL_2], [MAIL_1]"));
}

TEST(RegisterEntity, TenthPlaceholderIsNotTheFirst)
{
    PersonalDataMasker masker(nullptr, masking());
    // The letter is 'A' + n, so n = 1 gives "NomBx", n = 10 "NomKx" and n = 12 "NomMx".
    for (int n = 1; n <= 12; ++n)
        masker.registerEntity(QStringLiteral("Nom%1x").arg(QChar(u'A' + n)), personne);
    // PERSONNE_1 is a prefix of PERSONNE_10; the number has to be read to its last digit, or the
    // second placeholder would come back as "NomBx0".
    EXPECT_EQ(masker.unmask(QStringLiteral("[PERSONNE_1] [PERSONNE_10] [PERSONNE_12]")),
              QStringLiteral("NomBx NomKx NomMx"));
}

// --- substitution ---

struct SubstituteCase {
    const char* name;
    QStringList persons;            // registered in this order
    QString text;
    QString masked;
};

class Substitute : public testing::TestWithParam<SubstituteCase> {};

TEST_P(Substitute, ReplacesWholeOccurrences)
{
    PersonalDataMasker masker(nullptr, masking());
    // registerEntity takes the value as it stands, without the splitting of names, so a row masks
    // exactly the values it lists.
    for (const QString& value : GetParam().persons)
        masker.registerEntity(value, personne);
    EXPECT_EQ(masker.substitute(GetParam().text), GetParam().masked);
}

// At a given place the longest value wins: "Jean Dupont" becomes one placeholder, not two. A
// letter, digit or underscore next to a value blocks the match, a hyphen does not, hence
// "[PERSONNE_1]-Luc". Characters outside the basic plane take two UTF-16 units, so the neighbour
// must be read as a whole code point to tell a letter from an emoji. An edge that is itself a
// symbol needs no boundary: "tel+33..." is masked, while a further digit after the final 8 still
// blocks. Matches do not overlap, so the third "Anna" stays.
INSTANTIATE_TEST_SUITE_P(
    Texts, Substitute,
    testing::ValuesIn(std::vector<SubstituteCase>{
        {"longest_value_first",
         {QStringLiteral("Jean Dupont"), QStringLiteral("Jean"), QStringLiteral("Dupont")},
         QStringLiteral("Dupont, Jean Dupont"), QStringLiteral("[PERSONNE_3], [PERSONNE_1]")},
        {"longest_first_whatever_the_registration_order",
         {QStringLiteral("Jean"), QStringLiteral("Jean Dupont")},
         QStringLiteral("Jean Dupont et Jean"), QStringLiteral("[PERSONNE_2] et [PERSONNE_1]")},
        {"not_inside_a_longer_word", {QStringLiteral("Jean")},
         QStringLiteral("Jeanne, Jean_Luc, Jean-Luc, Jean."),
         QStringLiteral("Jeanne, Jean_Luc, [PERSONNE_1]-Luc, [PERSONNE_1].")},
        {"not_after_a_letter_or_digit", {QStringLiteral("Jean")},
         QStringLiteral("MJean 2Jean éJean (Jean)"), QStringLiteral("MJean 2Jean éJean ([PERSONNE_1])")},
        {"edge_letters_of_other_scripts", {QStringLiteral("Léa")},
         QStringLiteral("Léaé Léa"), QStringLiteral("Léaé [PERSONNE_1]")},
        {"neighbours_outside_the_basic_plane", {QStringLiteral("Jean")},
         QStringLiteral("\U0001D4A5Jean Jean\U0001D7D9 Jean\U0001F600"),
         QStringLiteral("\U0001D4A5Jean Jean\U0001D7D9 [PERSONNE_1]\U0001F600")},
        {"value_edged_with_a_letter_outside_the_basic_plane", {QStringLiteral("Léa\U0001D4A5")},
         QStringLiteral("Léa\U0001D4A5a Léa\U0001D4A5"), QStringLiteral("Léa\U0001D4A5a [PERSONNE_1]")},
        {"value_edged_with_symbols_anywhere", {QStringLiteral("+33 6 12 34 56 78")},
         QStringLiteral("tel+33 6 12 34 56 78. +33 6 12 34 56 789"),
         QStringLiteral("tel[PERSONNE_1]. +33 6 12 34 56 789")},
        {"case_sensitive", {QStringLiteral("Jean")}, QStringLiteral("jean JEAN Jean"),
         QStringLiteral("jean JEAN [PERSONNE_1]")},
        {"overlapping_occurrences", {QStringLiteral("Anna Anna")},
         QStringLiteral("Anna Anna Anna"), QStringLiteral("[PERSONNE_1] Anna")},
        {"start_and_end_of_text", {QStringLiteral("Jean")}, QStringLiteral("Jean"),
         QStringLiteral("[PERSONNE_1]")},
        {"empty_text", {QStringLiteral("Jean")}, QString(), QString()},
        {"nothing_known", {}, QStringLiteral("Jean Dupont"), QStringLiteral("Jean Dupont")},
    }),
    rowName);

TEST(MappingLines, ListOnlyEmittedEntitiesInRegistrationOrder)
{
    PersonalDataMasker masker(nullptr, masking());
    // Registers three values: Jean Dupont as 1, Jean as 2 and Dupont as 3.
    masker.addParticipants(QStringLiteral("Jean Dupont"));
    // An empty text emits nothing, so registration alone must not fill the mapping list.
    EXPECT_EQ(masker.substitute(QString()), QString());
    EXPECT_TRUE(masker.mappingLines().isEmpty());

    // The text emits number 2 before number 1, yet the mapping below lists 1 first: the list
    // follows registration, not first use.
    EXPECT_EQ(masker.substitute(QStringLiteral("Jean et Jean Dupont")),
              QStringLiteral("[PERSONNE_2] et [PERSONNE_1]"));
    EXPECT_EQ(masker.mappingLines(), (QStringList{QStringLiteral("[PERSONNE_1] = Jean Dupont"),
                                                  QStringLiteral("[PERSONNE_2] = Jean")}));
    // A later text keeps the numbering and the flags.
    EXPECT_EQ(masker.substitute(QStringLiteral("Dupont")), QStringLiteral("[PERSONNE_3]"));
    // The two entities of the earlier text are still listed although the last one named neither,
    // so the list grows over the life of the masker.
    EXPECT_EQ(masker.mappingLines().size(), 3);
    EXPECT_EQ(masker.mappingLines().last(), QStringLiteral("[PERSONNE_3] = Dupont"));
}

// --- reverse substitution ---

struct UnmaskCase {
    const char* name;
    QString text;
    QString restored;
};

// GoogleTest builds the fixture anew for each row, so the constructor gives each one the same
// numbering.
class Unmask : public testing::TestWithParam<UnmaskCase> {
protected:
    Unmask() : masker(nullptr, masking())
    {
        masker.addParticipants(QStringLiteral("Jean Dupont"));  // PERSONNE_1 to 3
        masker.registerEntity(QStringLiteral("jean@exemple.fr"), QStringLiteral("MAIL"));
        // Starts at 4 because the participant took 1 to 3, which keeps name and number equal:
        // "Personne12" is PERSONNE_12.
        for (int n = 4; n <= 12; ++n)
            masker.registerEntity(QStringLiteral("Personne%1").arg(n), personne);
    }
    PersonalDataMasker masker;
};

TEST_P(Unmask, RestoresKnownPlaceholders)
{
    // No substitute call comes first: a placeholder is resolved from registration alone, even if
    // it was never emitted.
    EXPECT_EQ(masker.unmask(GetParam().text), GetParam().restored);
}

// Brackets, inner spaces and letter case may vary, and a lone bracket touching a known placeholder
// is removed with it. What cannot be resolved is left exactly as written, spaces included: number
// 99, the zero-padded 01, or LIEU_1, for which nothing was registered. A letter touching the
// placeholder also prevents the replacement.
INSTANTIATE_TEST_SUITE_P(
    Forms, Unmask,
    testing::ValuesIn(std::vector<UnmaskCase>{
        {"brackets", QStringLiteral("[PERSONNE_1] a écrit à [MAIL_1]."),
         QStringLiteral("Jean Dupont a écrit à jean@exemple.fr.")},
        {"without_brackets", QStringLiteral("PERSONNE_2 et PERSONNE_3"), QStringLiteral("Jean et Dupont")},
        {"spaces_inside_brackets", QStringLiteral("[ PERSONNE_1 ] puis [  MAIL_1\t]"),
         QStringLiteral("Jean Dupont puis jean@exemple.fr")},
        {"any_case", QStringLiteral("[personne_1], [ Personne_2 ], Mail_1"),
         QStringLiteral("Jean Dupont, Jean, jean@exemple.fr")},
        {"only_opening_bracket", QStringLiteral("[PERSONNE_1 fin"), QStringLiteral("Jean Dupont fin")},
        {"only_closing_bracket", QStringLiteral("début PERSONNE_1]"), QStringLiteral("début Jean Dupont")},
        {"two_digits_not_cut", QStringLiteral("[PERSONNE_12] [PERSONNE_1]"),
         QStringLiteral("Personne12 Jean Dupont")},
        {"unknown_number", QStringLiteral("[PERSONNE_99] et [ PERSONNE_99 ]"),
         QStringLiteral("[PERSONNE_99] et [ PERSONNE_99 ]")},
        {"leading_zero", QStringLiteral("[PERSONNE_01]"), QStringLiteral("[PERSONNE_01]")},
        {"inside_a_word", QStringLiteral("XPERSONNE_1 PERSONNE_1X"), QStringLiteral("XPERSONNE_1 PERSONNE_1X")},
        {"unknown_category", QStringLiteral("[CLIENT_1]"), QStringLiteral("[CLIENT_1]")},
        {"known_word_of_an_unused_category", QStringLiteral("[LIEU_1]"), QStringLiteral("[LIEU_1]")},
        {"no_placeholder", QStringLiteral("Bonjour à tous."), QStringLiteral("Bonjour à tous.")},
        {"empty", QString(), QString()},
    }),
    rowName);

TEST(UnmaskRoundTrip, MaskedTextComesBackWhole)
{
    PersonalDataMasker masker(nullptr, masking());
    masker.addParticipants(QStringLiteral("Jean Dupont; Léa Martin"));
    const QString text = QStringLiteral("Léa Martin remercie Jean. Dupont et Léa partent ; Jeanne reste.");
    const QString masked = masker.substitute(text);
    // Participants register in order as Jean Dupont 1, Jean 2, Dupont 3, Léa Martin 4, Léa 5 and
    // Martin 6. "Léa Martin" therefore becomes 4 as a whole, and "Jeanne" is untouched because a
    // letter follows "Jean".
    EXPECT_EQ(masked, QStringLiteral("[PERSONNE_4] remercie [PERSONNE_2]. [PERSONNE_3] et [PERSONNE_5] "
                                     "partent ; Jeanne reste."));
    // The comparison is exact because matching is case-sensitive: the registered spelling put back
    // is the one that was taken out.
    EXPECT_EQ(masker.unmask(masked), text);
}

TEST(UnmaskList, EachItemInOrder)
{
    PersonalDataMasker masker(nullptr, masking());
    masker.registerEntity(QStringLiteral("Jean"), personne);
    // The empty item stays in its place, so the result keeps the length and the indexes of the
    // input.
    EXPECT_EQ(masker.unmaskList({QStringLiteral("[PERSONNE_1]"), QString(), QStringLiteral("x")}),
              (QStringList{QStringLiteral("Jean"), QString(), QStringLiteral("x")}));
    EXPECT_TRUE(masker.unmaskList({}).isEmpty());
}

TEST(UnmaskSummary, RestoresValuesAndKeepsLabels)
{
    PersonalDataMasker masker(nullptr, masking());
    masker.registerEntity(QStringLiteral("Jean Dupont"), personne);
    masker.registerEntity(QStringLiteral("Léa"), personne);
    masker.registerEntity(QStringLiteral("Paris"), QStringLiteral("LIEU"));

    ReportSummary summary;
    summary.overview = QStringLiteral("[PERSONNE_1] présente le budget.");
    summary.decisions = {QStringLiteral("Réunion à [LIEU_1]")};
    summary.openPoints = {QStringLiteral("Avis de PERSONNE_2")};
    summary.actions = {{QStringLiteral("[PERSONNE_2]"), QStringLiteral("appeler [PERSONNE_1]"),
                        QStringLiteral("avant la visite de [PERSONNE_1]")}};
    // Label and value hold the same placeholder on purpose: only the second of the pair may be
    // restored, since the first is the key of the field.
    summary.fieldValues = {{QStringLiteral("[LIEU_1]"), QStringLiteral("[LIEU_1]")}};
    // The same rule holds for speakers: the label stays as it is even when it reads like a
    // placeholder, and the name is restored in either letter case.
    summary.speakerNames = {{QStringLiteral("Intervenant 1"), QStringLiteral("[PERSONNE_1]")},
                            {QStringLiteral("PERSONNE_2"), QStringLiteral("[personne_2]")}};
    // The summary is changed in place; the checks below read the same object.
    masker.unmaskSummary(summary);

    EXPECT_EQ(summary.overview, QStringLiteral("Jean Dupont présente le budget."));
    EXPECT_EQ(summary.decisions, QStringList{QStringLiteral("Réunion à Paris")});
    EXPECT_EQ(summary.openPoints, QStringList{QStringLiteral("Avis de Léa")});
    // ASSERT stops the test here if the size is wrong, before the list is indexed.
    ASSERT_EQ(summary.actions.size(), 1);
    EXPECT_EQ(summary.actions[0].who, QStringLiteral("Léa"));
    EXPECT_EQ(summary.actions[0].what, QStringLiteral("appeler Jean Dupont"));
    EXPECT_EQ(summary.actions[0].due, QStringLiteral("avant la visite de Jean Dupont"));
    ASSERT_EQ(summary.fieldValues.size(), 1);
    EXPECT_EQ(summary.fieldValues[0].first, QStringLiteral("[LIEU_1]"));
    EXPECT_EQ(summary.fieldValues[0].second, QStringLiteral("Paris"));
    ASSERT_EQ(summary.speakerNames.size(), 2);
    EXPECT_EQ(summary.speakerNames[0].first, QStringLiteral("Intervenant 1"));
    EXPECT_EQ(summary.speakerNames[0].second, QStringLiteral("Jean Dupont"));
    EXPECT_EQ(summary.speakerNames[1].first, QStringLiteral("PERSONNE_2"));
    EXPECT_EQ(summary.speakerNames[1].second, QStringLiteral("Léa"));
}

} // namespace
