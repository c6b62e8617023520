// Cases of the correction proposals: the answer reader, the local request texts, the
// ordered rules with their refusal lines, and the whole-word replacement.
#include "language/correction_check.h"
#include "language/correction_proposal.h"
#include "language/placeholder_words.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// --- reading the models' answers ---

struct ParseCase {
    const char* name;
    std::string json;
    bool ok;
    std::vector<std::pair<std::string, std::string>> proposals;
};

using case_table::operator<<;

class ParseCorrections : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCorrections, ReadsProposals)
{
    std::vector<CorrectionProposal> proposals{{"déjà", "là"}};
    EXPECT_EQ(parseCorrections(GetParam().json, proposals), GetParam().ok);
    ASSERT_EQ(proposals.size(), GetParam().proposals.size() + 1);
    EXPECT_EQ(proposals.front().first, "déjà");  // earlier content stays in front
    for (size_t i = 0; i < GetParam().proposals.size(); ++i) {
        EXPECT_EQ(proposals[i + 1].first, GetParam().proposals[i].first) << i;
        EXPECT_EQ(proposals[i + 1].second, GetParam().proposals[i].second) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ParseCorrections,
    testing::ValuesIn(std::vector<ParseCase>{
        {"empty_array", "[]", true, {}},
        {"empty_corrections_member", R"({"corrections": []})", true, {}},
        {"empty_object", "{}", false, {}},
        {"not_json", "voici mes corrections", false, {}},
        {"scalar", "5", false, {}},
        {"corrections_not_array", R"({"corrections": {"avant": "a"}})", false, {}},
        {"array_of_pairs", R"([{"avant": "été", "apres": "étai"}, {"apres": "b", "avant": "a"}])", true,
         {{"été", "étai"}, {"a", "b"}}},
        {"object_member", R"({"corrections": [{"avant": "x y", "apres": "x z"}], "note": 1})", true,
         {{"x y", "x z"}}},
        {"non_object_and_missing_key", R"([1, {"avant": "abc"}])", true, {{"", ""}, {"abc", ""}}},
        {"mistyped_values", R"([{"avant": 3, "apres": null}])", true, {{"", ""}}},
        {"escapes_decoded", R"([{"avant": "a\"b\\c", "apres": "l\u2019an"}])", true,
         {{"a\"b\\c", "l\u2019an"}}},
    }),
    rowName);

TEST(ParseCorrections, ReadsBeyondTheGrammarLimits)
{
    // More than 16 items and strings over 80 characters bind only the local sampling.
    std::string json = "[";
    for (int i = 0; i < 20; ++i)
        json += std::string(i ? "," : "") + R"({"avant": ")" + std::string(100, 'a') + R"(", "apres": "b"})";
    json += "]";
    std::vector<CorrectionProposal> proposals;
    EXPECT_TRUE(parseCorrections(json, proposals));
    ASSERT_EQ(proposals.size(), 20u);
    EXPECT_EQ(proposals[19].first.size(), 100u);
}

TEST(CorrectionsGrammar, IsTheFiveRules)
{
    const std::string& grammar = correctionsGrammar();
    EXPECT_EQ(grammar.size(), 281u);
    EXPECT_EQ(grammar.front(), '\n');
    EXPECT_EQ(grammar.back(), '\n');
    EXPECT_EQ(std::count(grammar.begin(), grammar.end(), '\n'), 6);
    for (const char* rule : {"\nroot   ::= \"[\" space", "\nitem   ::= \"{\" space \"\\\"avant\\\"\"",
                             "\nstring ::= \"\\\"\" char{1,80} \"\\\"\"\n",
                             "\nchar   ::= [^\"\\\\\\x00-\\x1f] | \"\\\\\" [\"\\\\/nt]\n",
                             "\nspace  ::= [ \\n]{0,2}\n"})
        EXPECT_NE(grammar.find(rule), std::string::npos) << rule;
}

TEST(BuildCheckPrompt, ContextOnlyWhenGiven)
{
    EXPECT_EQ(buildCheckPrompt("", "le chat"), "Texte à vérifier : le chat");
    EXPECT_EQ(buildCheckPrompt("Il dort.", "le chat"),
              "Contexte : Il dort.\n\nTexte à vérifier : le chat");
}

// --- the check ---

TEST(CorrectionCheckOptions, DefaultAndLocalSets)
{
    const CorrectionCheckOptions cloud;
    EXPECT_DOUBLE_EQ(cloud.minSimilarity, 0.45);
    EXPECT_EQ(cloud.maxWords, 8);
    EXPECT_EQ(cloud.maxWordsDoubt, 8);
    const CorrectionCheckOptions local = CorrectionCheckOptions::local();
    EXPECT_DOUBLE_EQ(local.minSimilarity, 0.55);
    EXPECT_EQ(local.maxWords, 6);
    EXPECT_EQ(local.maxWordsDoubt, 2);
}

enum class Options { Cloud, Local };

struct CheckCase {
    const char* name;
    std::string text;
    std::string avant;
    std::string apres;
    Options options;
    std::string reason;    // empty: accepted
    std::string expected;  // the text afterwards
};

class CheckCorrections : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckCorrections, AppliesOrRefusesWithReason)
{
    const CheckCase& c = GetParam();
    const CorrectionCheckOptions options =
        c.options == Options::Local ? CorrectionCheckOptions::local() : CorrectionCheckOptions();
    const CorrectionCheckResult result = checkCorrections(c.text, {{c.avant, c.apres}}, options);
    EXPECT_EQ(result.text, c.expected);
    if (c.reason.empty()) {
        ASSERT_EQ(result.accepted.size(), 1u);
        EXPECT_EQ(result.accepted[0].first, c.avant);
        EXPECT_TRUE(result.rejected.empty()) << result.rejected[0];
    } else {
        EXPECT_TRUE(result.accepted.empty());
        ASSERT_EQ(result.rejected.size(), 1u);
        const std::string suffix = " : " + c.reason;
        EXPECT_TRUE(result.rejected[0].size() >= suffix.size()
                    && result.rejected[0].compare(result.rejected[0].size() - suffix.size(),
                                                  suffix.size(), suffix) == 0)
            << result.rejected[0];
    }
}

const std::string nine = "un deux trois quatre cinq six sept huit neuf";
const std::string seven = "un deux trois quatre cinq six sept";

INSTANTIATE_TEST_SUITE_P(
    Rules, CheckCorrections,
    testing::ValuesIn(std::vector<CheckCase>{
        // 1, 2
        {"too_short", "ok", "ok", "OK", Options::Cloud, "trop court", "ok"},
        {"too_short_after_trim", " a b ", "  ab  ", "abc", Options::Cloud, "trop court", " a b "},
        {"identical", "à Paris", "Paris", "Paris", Options::Cloud, "identique", "à Paris"},
        {"case_change_case_sensitive_pass", "à paris et PARIS", "paris", "Paris", Options::Cloud, "",
         "à Paris et PARIS"},
        {"case_change_case_insensitive_pass", "à PARIS et PARIS", "paris", "Paris", Options::Cloud, "",
         "à Paris et Paris"},
        // 3, 4, 5
        {"passage_too_long", nine, nine, "un deux trois quatre cinq six sept huit neuve", Options::Cloud,
         "passage trop long", nine},
        {"seven_words_local_too_long", seven, seven, "un deux trois quatre cinq six cette", Options::Local,
         "passage trop long", seven},
        {"seven_words_cloud_fine", seven, seven, "un deux trois quatre cinq six cette", Options::Cloud, "",
         "un deux trois quatre cinq six cette"},
        {"words_added", "un deux", "un deux", "un deux trois quatre cinq", Options::Cloud,
         "ajout ou suppression de mots", "un deux"},
        {"doubt_over_long_passage_local", "le chat noir", "le chat noir", "le chien noir [?]", Options::Local,
         "doute sur un passage trop long", "le chat noir"},
        {"doubt_over_long_passage_cloud_is_rule_7", "le chat noir", "le chat noir", "le chien noir [?]",
         Options::Cloud, "mots ajoutés en début ou en fin de passage", "le chat noir"},
        // 6
        {"tag_turned_into_word", "[PERSONNE_1] vient", "[PERSONNE_1] vient", "Jean vient", Options::Cloud,
         "repère de donnée personnelle modifié", "[PERSONNE_1] vient"},
        {"tag_dropped", "avec [LIEU_2] demain", "avec [LIEU_2]", "avec lui", Options::Cloud,
         "repère de donnée personnelle modifié", "avec [LIEU_2] demain"},
        {"tag_kept_still_refused", "[PERSONNE_1] a dit", "[PERSONNE_1] a dit", "[PERSONNE_1] a dît",
         Options::Cloud, "repère de donnée personnelle modifié", "[PERSONNE_1] a dit"},
        {"placeholder_without_brackets", "[PERSONNE_1] vient", "PERSONNE_1", "PERSONNE_2", Options::Cloud,
         "repère de donnée personnelle modifié", "[PERSONNE_1] vient"},
        {"placeholder_lower_case", "[PERSONNE_1] vient", "personne_1 vient", "personne_1 viens",
         Options::Cloud, "repère de donnée personnelle modifié", "[PERSONNE_1] vient"},
        {"placeholder_only_in_replacement", "Jean vient", "Jean vient", "[ Personne_1 ] vient",
         Options::Cloud, "repère de donnée personnelle modifié", "Jean vient"},
        // 7, 8
        {"words_added_in_front", "le chat", "le chat", "alors le chat", Options::Cloud,
         "mots ajoutés en début ou en fin de passage", "le chat"},
        {"words_added_after", "le chat", "le chat", "le chat noir", Options::Cloud,
         "mots ajoutés en début ou en fin de passage", "le chat"},
        {"doubt_after_two_words", "le chat", "le chat", "le chat [?]", Options::Cloud,
         "mots ajoutés en début ou en fin de passage", "le chat"},
        {"doubt_after_one_word_written", "le chat dort", "chat", "chat [?]", Options::Cloud, "",
         "le chat [?] dort"},
        {"words_moved", "le chat noir", "le chat noir", "le noir chat", Options::Cloud,
         "mots déplacés (reformulation)", "le chat noir"},
        {"one_word_changed_passes_rule_8", "le chat noir", "le chat noir", "le chien noir", Options::Cloud,
         "ne se prononce pas pareil", "le chat noir"},
        // 9, 10
        {"negation_added", "il vient", "il vient", "il ne vient", Options::Cloud,
         "ajout d'une négation (façon de parler de l'orateur)", "il vient"},
        {"negation_with_curly_apostrophe", "il a vu", "il a vu", "il n\u2019a vu", Options::Cloud,
         "ajout d'une négation (façon de parler de l'orateur)", "il a vu"},
        {"negation_already_there", "il n'a", "il n'a", "il ne l'a", Options::Cloud, "ne se prononce pas pareil",
         "il n'a"},
        {"sounds_half_alike_cloud", "une photo", "photo", "fête", Options::Cloud, "", "une fête"},
        {"sounds_half_alike_local", "une photo", "photo", "fête", Options::Local, "ne se prononce pas pareil",
         "une photo"},
        // 11
        {"not_in_text", "le chat dort", "chien", "chiens", Options::Cloud, "introuvable dans le texte",
         "le chat dort"},
        {"only_inside_a_longer_word", "mardis", "mardi", "Mardi", Options::Cloud, "introuvable dans le texte",
         "mardis"},
        {"whole_word_only", "mardis et mardi", "mardi", "Mardi", Options::Cloud, "", "mardis et Mardi"},
        {"underscore_is_a_boundary", "x_mardi", "mardi", "Mardi", Options::Cloud, "", "x_Mardi"},
        {"digit_is_no_boundary", "mardi2", "mardi", "Mardi", Options::Cloud, "introuvable dans le texte",
         "mardi2"},
        {"passage_with_punctuation", "Bon, alors, on y va", "Bon, alors", "Bon, alors donc", Options::Cloud,
         "mots ajoutés en début ou en fin de passage", "Bon, alors, on y va"},
        {"trimmed_before_replacing", "le chat dort", "  chat ", "chas\t", Options::Cloud, "", "le chas dort"},
        // Characters that change how the text shows, unseen: refused even when the rest sounds the same.
        {"right_to_left_override_added", "le budget voté", "budget", "budget\u202E", Options::Cloud,
         "caractère invisible ou de contrôle ajouté", "le budget voté"},
        {"right_to_left_mark_added", "le budget voté", "budget", "bud\u200Fget", Options::Local,
         "caractère invisible ou de contrôle ajouté", "le budget voté"},
        {"isolate_added", "le budget voté", "budget voté", "\u2067budget\u2069 voté", Options::Cloud,
         "caractère invisible ou de contrôle ajouté", "le budget voté"},
        {"bell_added", "le budget voté", "budget", std::string("budg\aet"), Options::Cloud,
         "caractère invisible ou de contrôle ajouté", "le budget voté"},
        {"nul_added", "le budget voté", "budget", std::string("bud\0get", 7), Options::Cloud,
         "caractère invisible ou de contrôle ajouté", "le budget voté"},
        {"c1_control_added", "le budget voté", "budget", "budg\xC2\x9B" "et", Options::Cloud,
         "caractère invisible ou de contrôle ajouté", "le budget voté"},
        {"zero_width_space_added", "le budget voté", "budget", "bud\u200Bget", Options::Cloud,
         "caractère invisible ou de contrôle ajouté", "le budget voté"},
        {"line_feed_added_inside", "le budget voté", "budget voté", "budget\nvoté", Options::Cloud,
         "caractère invisible ou de contrôle ajouté", "le budget voté"},
        {"mark_already_in_passage_may_stay", "le bud\u200Eget voté", "bud\u200Eget", "bud\u200Egets",
         Options::Cloud, "", "le bud\u200Egets voté"},
        // No replacement inside a placeholder.
        {"word_inside_placeholder_not_found", "[PERSONNE_1] est là", "personne", "personnes", Options::Cloud,
         "introuvable dans le texte", "[PERSONNE_1] est là"},
        {"placeholder_skipped_others_replaced", "Mail reçu de [Mail_1], Mail", "Mail", "Maille",
         Options::Cloud, "", "Maille reçu de [Mail_1], Maille"},
        {"bracket_of_placeholder_not_found", "Bonjour [ PERSONNE_1 ] et merci", "Bonjour [", "Bonjour",
         Options::Cloud, "introuvable dans le texte", "Bonjour [ PERSONNE_1 ] et merci"},
    }),
    rowName);

TEST(CheckCorrections, RefusalLineQuotesTrimmedSidesOnce)
{
    const CorrectionCheckResult result =
        checkCorrections("texte", {{" ok ", "OK"}, {"%2 chat", "%1 %3 chat"}, {"Paris", "Paris"}},
                         CorrectionCheckOptions());
    EXPECT_EQ(result.text, "texte");
    ASSERT_EQ(result.rejected.size(), 3u);
    EXPECT_EQ(result.rejected[0], "« ok » -> « OK » : trop court");
    EXPECT_EQ(result.rejected[1], "« %2 chat » -> « %1 %3 chat » : introuvable dans le texte");
    EXPECT_EQ(result.rejected[2], "« Paris » -> « Paris » : identique");
}

TEST(CheckCorrections, LaterProposalsSeeEarlierChanges)
{
    const CorrectionCheckResult result = checkCorrections(
        "le chat dort sur le canapé",
        {{" chat", "chas "}, {"chat", "shat"}, {"chas", "chasse"}, {"canapé", "canapés"}},
        CorrectionCheckOptions());
    EXPECT_EQ(result.text, "le chasse dort sur le canapés");
    ASSERT_EQ(result.accepted.size(), 3u);
    EXPECT_EQ(result.accepted[0].first, " chat");  // untrimmed, as proposed
    EXPECT_EQ(result.accepted[0].second, "chas ");
    EXPECT_EQ(result.accepted[1].first, "chas");
    EXPECT_EQ(result.accepted[2].first, "canapé");
    ASSERT_EQ(result.rejected.size(), 1u);
    EXPECT_EQ(result.rejected[0], "« chat » -> « shat » : introuvable dans le texte");
}

TEST(CheckCorrections, NoProposalLeavesTextUnchanged)
{
    const CorrectionCheckResult result = checkCorrections("Bonjour à tous.", {}, CorrectionCheckOptions());
    EXPECT_EQ(result.text, "Bonjour à tous.");
    EXPECT_TRUE(result.accepted.empty());
    EXPECT_TRUE(result.rejected.empty());
}

// A long masked transcript where words come in several letter cases, accented capitals among
// them, with placeholders in every written form, and proposals of every outcome.
std::string largeTranscript(int words)
{
    static const std::vector<std::string> vocabulary = {
        "budget", "Budget", "BUDGET", "équipe", "Équipe", "ÉQUIPE", "projet", "délai", "Délai", "client",
        "contrat", "réseau", "mail", "Mail", "le", "la", "les", "et", "Œuvre", "œuvre", "l'équipe",
        "[PERSONNE_1]", "[ PERSONNE_2 ]", "personne_3", "Mail_4", "[LIEU_12]", "budget_5", "x_1y",
        "(budget)", "«délai»", "budget.", "ÉQUIPE,", "Straße", "STRASSE"};
    uint32_t seed = 2024;
    std::string text;
    for (int i = 0; i < words; ++i) {
        seed = seed * 1664525u + 1013904223u;
        if (i > 0)
            text += (seed >> 28) == 0 ? "\n" : " ";
        text += vocabulary[(seed >> 8) % vocabulary.size()];
    }
    return text;
}

std::vector<CorrectionProposal> largeProposals(int count)
{
    static const std::vector<CorrectionProposal> kinds = {
        {"budget", "budgets"},      {"équipe", "équipes"},        {"Équipe", "équipe"},
        {"délai", "délais"},        {"le budget", "le budgets"},  {"ÉQUIPE", "équipe"},
        {"mail", "maille"},         {"œuvre", "oeuvre"},          {"straße", "strasse"},
        {"contrat", "contrats"},    {"réseau introuvable", "réseaux introuvables"},
        {"projet", "tout autre formulation du passage"},          {"budgets", "budget"},
        {"client", "clients"},      {"la équipe", "l'équipe"},    {"x_1y", "x_1z"}};
    std::vector<CorrectionProposal> list;
    for (int i = 0; i < count; ++i)
        list.push_back(kinds[size_t(i * 7) % kinds.size()]);
    return list;
}

// The proposals in one run give what they give one run each, on the text the earlier ones left;
// an accepted one gives the text that Qt's own search and replacement give. Returns the number
// accepted.
size_t expectSameAsOneAtATime(const std::string& text, const std::vector<CorrectionProposal>& proposals)
{
    const CorrectionCheckResult whole = checkCorrections(text, proposals, CorrectionCheckOptions());
    std::string current = text;
    std::vector<CorrectionProposal> accepted;
    std::vector<std::string> rejected;
    for (const CorrectionProposal& proposal : proposals) {
        const CorrectionCheckResult one = checkCorrections(current, {proposal}, CorrectionCheckOptions());
        accepted.insert(accepted.end(), one.accepted.begin(), one.accepted.end());
        rejected.insert(rejected.end(), one.rejected.begin(), one.rejected.end());
        const QString a = QString::fromStdString(proposal.first).trimmed();
        const QString b = QString::fromStdString(proposal.second).trimmed();
        if (!one.accepted.empty()) {
            QString expected = QString::fromStdString(current);
            if (replaceWholeWord(expected, a, b, Qt::CaseSensitive) == 0)
                replaceWholeWord(expected, a, b, Qt::CaseInsensitive);
            EXPECT_EQ(one.text, expected.toStdString()) << proposal.first;
        } else {
            EXPECT_EQ(one.text, current) << proposal.first;
            if (one.rejected.front().find("introuvable dans le texte") != std::string::npos) {
                QString unchanged = QString::fromStdString(current);
                EXPECT_EQ(replaceWholeWord(unchanged, a, b, Qt::CaseSensitive)
                              + replaceWholeWord(unchanged, a, b, Qt::CaseInsensitive),
                          0)
                    << proposal.first;
            }
        }
        current = one.text;
    }
    EXPECT_EQ(whole.text, current);
    EXPECT_EQ(whole.accepted.size(), accepted.size());
    for (size_t i = 0; i < std::min(accepted.size(), whole.accepted.size()); ++i)
        EXPECT_EQ(whole.accepted[i].first, accepted[i].first) << i;
    EXPECT_EQ(whole.rejected, rejected);
    return accepted.size();
}

TEST(CheckCorrections, LargeCaseSameAsOneProposalAtATime)
{
    const std::vector<CorrectionProposal> proposals = largeProposals(400);
    const size_t accepted = expectSameAsOneAtATime(largeTranscript(20000), proposals);
    EXPECT_GT(accepted, 20u);
    EXPECT_GT(proposals.size() - accepted, 20u);
}

struct SequenceCase {
    const char* name;
    std::string text;
    std::vector<CorrectionProposal> proposals;
    size_t accepted;
};

class ProposalSequence : public testing::TestWithParam<SequenceCase> {};

// Later proposals must find exactly the occurrences that the text left by the earlier ones holds,
// wherever an earlier replacement moved, joined or split the places a word may start.
TEST_P(ProposalSequence, SameAsOneAtATime)
{
    const SequenceCase& c = GetParam();
    EXPECT_EQ(expectSameAsOneAtATime(c.text, c.proposals), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ProposalSequence,
    testing::ValuesIn(std::vector<SequenceCase>{
        {"replacement_ending_in_a_letter_ends_a_start", "dela-.tour dela-.tour",
         {{"dela-", "delan"}, {".tour", ".tours"}, {"delan", "dela-"}, {".tour", ".tours"}}, 3},
        {"replacement_ends_in_punctuation_splits_a_word", "abcdef abcdef",
         {{"abcdef", "abc-def"}, {"def", "deff"}, {"abc", "abbc"}}, 3},
        {"occurrence_right_after_a_replacement", "(.lui.lui) .lui",
         {{".lui", ".lui,"}}, 1},
        {"replacement_changes_the_start_just_before", "y note, y note",
         {{"note", "vote"}, {"y vote", "y votes"}}, 2},
        {"placeholders_next_to_replacements", "[ LIEU_3 ] lieu [LIEU_4]lieu la personne_1 et la personne",
         {{"lieu", "lieux"}, {"lieux", "lieu"}, {"personne", "personnes"}, {"la personnes", "la personne"},
          {"LIEU", "lieux"}},
         5},
        {"replacement_brings_a_bracket_to_a_placeholder", "ab( LIEU_3 x ab( y",
         {{"ab(", "ab["}, {"ab[", "ab("}}, 2},
        {"placeholder_words_in_many_places", "mail_2 mail mail_3mail mail_45 mail",
         {{"mail", "maille"}, {"maille", "mail"}, {"mail", "mails"}}, 3},
        {"adjacent_occurrences", "pa.pa.pa. pa.pa.",
         {{"pa.", "pas."}, {"pas.", "pa."}, {"pa.pa.", "pas.pas."}}, 3},
        {"overlapping_occurrences", "aaaa aaa aaaaa aaa",
         {{"aaa", "aaaa"}, {"aaaa", "aaa"}, {"aaa aaa", "aaa aa"}}, 3},
        {"case_insensitive_after_growth", "Budget BUDGET budget. budgets",
         {{"budget", "budgets"}, {"BUDGETS", "budget"}, {"BUDGET", "Budgets"}}, 3},
        {"surrogate_pair_drops_the_folded_copy", "le chiffre 𝔸 et le chiffre",
         {{"chiffre", "chiffres"}, {"le chiffres", "le chiffre"}, {"CHIFFRE", "chiffre"}}, 3},
        {"replacement_brings_a_surrogate_pair", "la note et la note",
         {{"note", "note 𝄞"}, {"la note", "la notes"}, {"LA NOTES", "la note"}}, 3},
        {"text_grows_and_shrinks_at_the_ends", "réunion du matin réunion",
         {{"réunion", "réunions"}, {"réunions", "réunion"}, {"réunion du", "réunions du"}, {"matin", "matins"}}, 4},
        {"one_pass_touches_many_keys", "(mot) [mot] {mot} «mot» 'mot' \"mot\" /mot/ <mot> |mot| mot",
         {{"mot", "mots"}, {"(mots", "(mot"}, {"|mots", "|mot"}, {"«mots", "«Mot"}, {"MOTS", "mot"},
          {"<mot", "<mote"}, {"mot", "mots"}},
         7},
        {"replacement_keeps_its_length", "devis devis devis",
         {{"devis", "devys"}, {"devys", "devis"}, {"devis devis", "devys devys"}}, 3},
    }),
    rowName);

// Where the placeholders lie: the same spans as the expression's global match over the text.
std::vector<std::pair<qsizetype, qsizetype>> globalSpans(const QString& text)
{
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    QRegularExpressionMatchIterator it = placeholderWordExpression().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        spans.emplace_back(match.capturedStart(), match.capturedEnd());
    }
    return spans;
}

TEST(PlaceholderWordSpans, SameAsGlobalMatch)
{
    const std::vector<QString> texts = {
        QString(), QStringLiteral("_1"), QStringLiteral("PERSONNE_1"), QStringLiteral("[PERSONNE_1]"),
        QStringLiteral("[   \n PERSONNE_12   ] fin"), QStringLiteral("[ [ORGANISATION_3]]"),
        QStringLiteral("xPERSONNE_1 PERSONNE_1x PERSONNE_1_2 _PERSONNE_1"),
        QStringLiteral("[PERSONNE_1][LIEU_2]MAIL_3 mail_4,iban_5."), QStringLiteral("PERſONNE_1 \u212AIEU_2"),
        QStringLiteral("MAIL_ 1 MAIL__1 MAIL_1\u00a0] [\u00a0MAIL_2"), QStringLiteral("ADRESSE_1\t\v\f]"),
        QStringLiteral("NUMERO_١ NUMERO_1٢ \xc9PERSONNE_1"),
        QString::fromUtf8("\xF0\x9D\x90\x80PERSONNE_1 \xF0\x9D\x90\x80 [ LIEU_2 ]\xF0\x9D\x90\x80"),
        QString::fromUtf8("a\xF0\x9D\x90\x80\xF0\x9D\x90\x80\xF0\x9D\x90\x80\xF0\x9D\x90\x80\xF0\x9D\x90\x80 MAIL_1")};
    for (const QString& text : texts)
        EXPECT_EQ(placeholderWordSpans(text), globalSpans(text)) << text.toStdString();
    const QString large = QString::fromStdString(largeTranscript(20000));
    const auto spans = placeholderWordSpans(large);
    EXPECT_EQ(spans, globalSpans(large));
    EXPECT_GT(spans.size(), 1000u);
}

// --- text helpers ---

struct ReplaceCase {
    const char* name;
    QString text;
    QString what;
    QString with;
    Qt::CaseSensitivity cs;
    int count;
    QString expected;
};

class ReplaceWholeWord : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceWholeWord, CountsAndReplaces)
{
    QString text = GetParam().text;
    EXPECT_EQ(replaceWholeWord(text, GetParam().what, GetParam().with, GetParam().cs), GetParam().count);
    EXPECT_EQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReplaceWholeWord,
    testing::ValuesIn(std::vector<ReplaceCase>{
        {"inserted_text_not_searched_again", "a a", "a", "a a", Qt::CaseSensitive, 2, "a a a a"},
        {"overlapping_candidates", "aaa", "aa", "b", Qt::CaseSensitive, 0, "aaa"},
        {"quote_and_bracket_are_boundaries", "«mot» (mot) 'mot'", "mot", "nom", Qt::CaseSensitive, 3,
         "«nom» (nom) 'nom'"},
        {"accented_letter_is_no_boundary", "émot motè", "mot", "nom", Qt::CaseSensitive, 0, "émot motè"},
        {"case_insensitive", "Mot MOT", "mot", "nom", Qt::CaseInsensitive, 2, "nom nom"},
        {"letter_outside_basic_plane_is_no_boundary", QString::fromUtf8("\xF0\x9D\x90\x80mot"), "mot", "nom",
         Qt::CaseSensitive, 0, QString::fromUtf8("\xF0\x9D\x90\x80mot")},
        {"empty_what", "abc", "", "x", Qt::CaseSensitive, 0, "abc"},
        {"digits_inside_placeholder", "[NUMERO_12] et 12", "12", "douze", Qt::CaseSensitive, 1,
         "[NUMERO_12] et douze"},
        {"after_a_shifting_replacement", "un long mail [MAIL_1] mail", "mail", "courriel", Qt::CaseInsensitive,
         2, "un long courriel [MAIL_1] courriel"},
        {"category_word_alone_is_free", "PERSONNE et [PERSONNE_1]", "PERSONNE", "Quelqu'un",
         Qt::CaseSensitive, 1, "Quelqu'un et [PERSONNE_1]"},
    }),
    rowName);

TEST(PlaceholderTags, BracketedUpperCaseOnly)
{
    EXPECT_EQ(placeholderTags(QStringLiteral("[PERSONNE_1] et [personne_2], [LIEU_3] puis [PERSONNE_1] [A_]")),
              (QStringList{QStringLiteral("[PERSONNE_1]"), QStringLiteral("[LIEU_3]"),
                           QStringLiteral("[PERSONNE_1]")}));
    EXPECT_TRUE(placeholderTags(QStringLiteral("PERSONNE_1")).isEmpty());
}

TEST(WordsWithoutDoubtMarks, DropsMarksAndEmptyParts)
{
    EXPECT_EQ(wordsWithoutDoubtMarks(QStringLiteral(" chat  [?] noir[?] ")),
              (QStringList{QStringLiteral("chat"), QStringLiteral("noir")}));
}

} // namespace
