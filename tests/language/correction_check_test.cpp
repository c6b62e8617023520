// Cases of the correction proposals: the answer reader, the local request texts, and the
// ordered rules with their refusal lines.
#include "language/correction_check.h"
#include "language/correction_proposal.h"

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
    // Starting from a list that already holds a pair shows that the parser appends to it rather
    // than clearing it, on failure as well as on success.
    std::vector<CorrectionProposal> proposals{{"déjà", "là"}};
    EXPECT_EQ(parseCorrections(GetParam().json, proposals), GetParam().ok);
    // The extra one is the seeded pair. This has to be an ASSERT, because the loop below indexes
    // by the expected count and would read past the end of a shorter list.
    ASSERT_EQ(proposals.size(), GetParam().proposals.size() + 1);
    EXPECT_EQ(proposals.front().first, "déjà");  // earlier content stays in front
    for (size_t i = 0; i < GetParam().proposals.size(); ++i) {
        EXPECT_EQ(proposals[i + 1].first, GetParam().proposals[i].first) << i;
        EXPECT_EQ(proposals[i + 1].second, GetParam().proposals[i].second) << i;
    }
}

// Two shapes are accepted: a bare array, or an object whose corrections member is an array. An
// empty list is a success, while {} fails because the member is absent. Odd items are kept, not
// skipped: the number 1 gives a pair of empty strings, and a missing or non-string value gives an
// empty side, so {"avant": "abc"} becomes ("abc", ""). Key order inside an item does not matter.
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
    // Builds 20 items, with a comma before each but the first, whose avant is 100 letters long;
    // both numbers lie above the grammar's 16 and 80.
    for (int i = 0; i < 20; ++i)
        json += std::string(i ? "," : "") + R"({"avant": ")" + std::string(100, 'a') + R"(", "apres": "b"})";
    json += "]";
    std::vector<CorrectionProposal> proposals;
    EXPECT_TRUE(parseCorrections(json, proposals));
    ASSERT_EQ(proposals.size(), 20u);
    // The last item is checked, so a cut at the sixteenth would show; the letter a takes one byte
    // in UTF-8, so size() equals the character count here.
    EXPECT_EQ(proposals[19].first.size(), 100u);
}

TEST(CorrectionsGrammar, IsTheFiveRules)
{
    const std::string& grammar = correctionsGrammar();
    // The byte count catches edits outside the fragments searched for below, such as in the rest
    // of the root and item rules. A deliberate change of the grammar needs this number updated.
    EXPECT_EQ(grammar.size(), 281u);
    EXPECT_EQ(grammar.front(), '\n');
    EXPECT_EQ(grammar.back(), '\n');
    // One line feed opens the text and one ends each of the five rules, which makes six.
    EXPECT_EQ(std::count(grammar.begin(), grammar.end(), '\n'), 6);
    // A leading line feed ties each fragment to the start of a rule. The string, char and space
    // rules also end in one and so are matched whole; root and item are matched by their
    // beginning. The escapes are for C++ first: four backslashes here are two in the grammar.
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
    // With 2, a passage of three words carrying [?] is refused locally, while the cloud limit of 8
    // lets it go on to the later rules.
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

// Two kinds of row need care when rules change. A placeholder name on either side refuses the
// proposal, even without brackets, in lower case or left unaltered. An invisible or control
// character is refused when the replacement adds it, but one already in the passage may stay.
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
        // The streamed message is evaluated only when the expectation fails, that is when rejected
        // has an element, so the index is valid.
        EXPECT_TRUE(result.rejected.empty()) << result.rejected[0];
    } else {
        EXPECT_TRUE(result.accepted.empty());
        ASSERT_EQ(result.rejected.size(), 1u);
        // Only the end of the line is compared, as the reason follows the two quoted sides;
        // RefusalLineQuotesTrimmedSidesOnce checks the full format.
        const std::string suffix = " : " + c.reason;
        // The size test must come first: on a line shorter than the suffix the unsigned
        // subtraction would wrap and compare would throw std::out_of_range.
        EXPECT_TRUE(result.rejected[0].size() >= suffix.size()
                    && result.rejected[0].compare(result.rejected[0].size() - suffix.size(),
                                                  suffix.size(), suffix) == 0)
            << result.rejected[0];
    }
}

const std::string nine = "un deux trois quatre cinq six sept huit neuf";
// Seven words lie between the local limit of 6 and the cloud limit of 8, so the same proposal is
// refused by one set and accepted by the other.
const std::string seven = "un deux trois quatre cinq six sept";

// The first rule that fails gives the reason. Adding [?] to three words is stopped by rule 5
// locally, where the limit is 2, but by rule 7 with the cloud set. Going from two words to five
// fails on the word count, while two to three gets as far as rule 7. Replacement tries the exact
// case first: in "à paris et PARIS" only paris changes; with no exact match, all whole-word
// matches in another case change. Photo and fête score between 0.45 and 0.55, so only the cloud
// set accepts them.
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
    // The second pair holds %1, %2 and %3, which a chained QString::arg would take for place
    // markers and fill again; the line must quote them as they came.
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
    // Proposals run in list order on the text as changed so far. Chat becomes chas, so chat to
    // shat finds nothing left, while chas to chasse finds the word that the first proposal wrote.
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
    // A refusal does not end the run: the two proposals after it were still applied.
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

// --- text helpers ---

TEST(PlaceholderTags, BracketedUpperCaseOnly)
{
    // Tags come back in text order with repeats kept, so the result shows how often each one
    // occurs. Lower case is no tag, and neither is [A_], where nothing follows the underscore.
    EXPECT_EQ(placeholderTags(QStringLiteral("[PERSONNE_1] et [personne_2], [LIEU_3] puis [PERSONNE_1] [A_]")),
              (QStringList{QStringLiteral("[PERSONNE_1]"), QStringLiteral("[LIEU_3]"),
                           QStringLiteral("[PERSONNE_1]")}));
    // Without brackets the helper finds nothing, yet checkCorrections refuses a bare PERSONNE_1;
    // that rule cannot rest on this helper alone.
    EXPECT_TRUE(placeholderTags(QStringLiteral("PERSONNE_1")).isEmpty());
}

TEST(WordsWithoutDoubtMarks, DropsMarksAndEmptyParts)
{
    // A mark standing alone disappears as a word, one glued to a word is cut off it, and the
    // double blank gives no empty entry.
    EXPECT_EQ(wordsWithoutDoubtMarks(QStringLiteral(" chat  [?] noir[?] ")),
              (QStringList{QStringLiteral("chat"), QStringLiteral("noir")}));
}

} // namespace
