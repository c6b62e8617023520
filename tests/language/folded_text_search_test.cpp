// Cases of the whole-word replacement, and of a correction run's folded search checked against
// one proposal at a time and the plain replacement.
#include "language/correction_check.h"
#include "language/folded_text_search.h"
#include "language/placeholder_words.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using case_table::operator<<;

// A long masked transcript where words come in several letter cases, accented capitals among
// them, with placeholders in every written form, and proposals of every outcome.
std::string largeTranscript(int words)
{
    // Words recur in several letter cases and beside punctuation, so one search meets exact,
    // differently cased and bracketed forms in the same text. "Straße" and "STRASSE" are equal
    // under full case folding, which turns ß into ss, but not when compared letter by letter.
    static const std::vector<std::string> vocabulary = {
        "budget", "Budget", "BUDGET", "équipe", "Équipe", "ÉQUIPE", "projet", "délai", "Délai", "client",
        "contrat", "réseau", "mail", "Mail", "le", "la", "les", "et", "Œuvre", "œuvre", "l'équipe",
        "[PERSONNE_1]", "[ PERSONNE_2 ]", "personne_3", "Mail_4", "[LIEU_12]", "budget_5", "x_1y",
        "(budget)", "«délai»", "budget.", "ÉQUIPE,", "Straße", "STRASSE"};
    // A fixed start and unsigned arithmetic, which wraps at 32 bits by definition, give the same
    // text on each run, so a failure can be repeated.
    uint32_t seed = 2024;
    std::string text;
    for (int i = 0; i < words; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top four bits are zero for one value in sixteen, so about one gap in sixteen is a
        // line break and the others are spaces.
        if (i > 0)
            text += (seed >> 28) == 0 ? "\n" : " ";
        // The low eight bits are dropped before the modulo: in a generator that wraps at a power
        // of two they repeat within 256 steps, and the lowest one merely alternates, which would
        // make the word order regular.
        text += vocabulary[(seed >> 8) % vocabulary.size()];
    }
    return text;
}

std::vector<CorrectionProposal> largeProposals(int count)
{
    // Some kinds undo others, as "budget" to "budgets" and back, so a form used up by one proposal
    // can return for a later one. "réseau introuvable" holds a word the vocabulary lacks, so it
    // cannot be found.
    static const std::vector<CorrectionProposal> kinds = {
        {"budget", "budgets"},      {"équipe", "équipes"},        {"Équipe", "équipe"},
        {"délai", "délais"},        {"le budget", "le budgets"},  {"ÉQUIPE", "équipe"},
        {"mail", "maille"},         {"œuvre", "oeuvre"},          {"straße", "strasse"},
        {"contrat", "contrats"},    {"réseau introuvable", "réseaux introuvables"},
        {"projet", "tout autre formulation du passage"},          {"budgets", "budget"},
        {"client", "clients"},      {"la équipe", "l'équipe"},    {"x_1y", "x_1z"}};
    std::vector<CorrectionProposal> list;
    // Seven and the sixteen kinds share no factor, so sixteen proposals in a row take each kind
    // once, in the order 0, 7, 14, 5, 12 and so on. A count of 400 makes 25 such rounds, the later
    // ones on text already changed.
    for (int i = 0; i < count; ++i)
        list.push_back(kinds[size_t(i * 7) % kinds.size()]);
    return list;
}

// The proposals in one run give what they give one run each, on the text the earlier ones left;
// an accepted one gives the text that Qt's own search and replacement give. Returns the number
// accepted.
size_t expectSameAsOneAtATime(const std::string& text, const std::vector<CorrectionProposal>& proposals)
{
    // This single run is the result under test; the loop below rebuilds the same outcome step by
    // step for comparison.
    const CorrectionCheckResult whole = checkCorrections(text, proposals, CorrectionCheckOptions());
    std::string current = text;
    std::vector<CorrectionProposal> accepted;
    std::vector<std::string> rejected;
    for (const CorrectionProposal& proposal : proposals) {
        // A list of one proposal leaves nothing to carry over from an earlier search. It is
        // expected to come back either accepted or with a rejection message, which the else branch
        // reads with front().
        const CorrectionCheckResult one = checkCorrections(current, {proposal}, CorrectionCheckOptions());
        accepted.insert(accepted.end(), one.accepted.begin(), one.accepted.end());
        rejected.insert(rejected.end(), one.rejected.begin(), one.rejected.end());
        const QString a = QString::fromStdString(proposal.first).trimmed();
        const QString b = QString::fromStdString(proposal.second).trimmed();
        if (!one.accepted.empty()) {
            QString expected = QString::fromStdString(current);
            // The exact case has priority: the search that ignores case runs only when the first
            // replaced nothing and so left the text as it was. With "Budget budget" and the form
            // "budget", only the second word changes.
            if (replaceWholeWord(expected, a, b, Qt::CaseSensitive) == 0)
                replaceWholeWord(expected, a, b, Qt::CaseInsensitive);
            EXPECT_EQ(one.text, expected.toStdString()) << proposal.first;
        } else {
            // A rejection, whatever its reason, must leave the text byte for byte as it was.
            EXPECT_EQ(one.text, current) << proposal.first;
            // Only the "not found" reason says something about the search itself, so only then
            // must the plain replacement find nothing either. The whole phrase is compared because
            // "introuvable" alone also occurs in one of the proposals.
            if (one.rejected.front().find("introuvable dans le texte") != std::string::npos) {
                QString unchanged = QString::fromStdString(current);
                // Both counts are added, so a hit in either search makes the sum differ from zero.
                // The copy keeps the current text out of reach, as the replacement works in place.
                EXPECT_EQ(replaceWholeWord(unchanged, a, b, Qt::CaseSensitive)
                              + replaceWholeWord(unchanged, a, b, Qt::CaseInsensitive),
                          0)
                    << proposal.first;
            }
        }
        // The next proposal must see this text, replaced or not, or the steps would no longer
        // mirror the single run.
        current = one.text;
    }
    EXPECT_EQ(whole.text, current);
    EXPECT_EQ(whole.accepted.size(), accepted.size());
    // The size check above does not end the function, so the shorter length bounds the index when
    // the two lists differ.
    for (size_t i = 0; i < std::min(accepted.size(), whole.accepted.size()); ++i)
        EXPECT_EQ(whole.accepted[i].first, accepted[i].first) << i;
    // Messages are compared whole and in order, so a rejection must read the same whether its
    // proposal ran alone or among others.
    EXPECT_EQ(whole.rejected, rejected);
    return accepted.size();
}

TEST(CheckCorrections, LargeCaseSameAsOneProposalAtATime)
{
    const std::vector<CorrectionProposal> proposals = largeProposals(400);
    const size_t accepted = expectSameAsOneAtATime(largeTranscript(20000), proposals);
    // Both bounds together make sure that the accepted and the rejected branch of the comparison
    // were each taken more than twenty times.
    EXPECT_GT(accepted, 20u);
    EXPECT_GT(proposals.size() - accepted, 20u);
}

struct SequenceCase {
    const char* name;
    std::string text;
    std::vector<CorrectionProposal> proposals;
    // Number of proposals that must be accepted; without it a row whose proposals were all
    // rejected could still agree with itself.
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

// In the first row "dela-" becomes "delan", so ".tour" now follows a letter and is refused; once
// "delan" is "dela-" again, ".tour" is found. That makes 3 accepted of 4, while the other rows
// accept all of theirs. In the row on case, "BUDGETS" has no exact match and so changes both
// "budgets", after which "BUDGET" matches exactly and changes one word only.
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
    // Pairs are half-open, from the first UTF-16 unit to the one just after the match.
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
    // The texts probe the edges of the expression: the empty text, nested or unclosed brackets,
    // no-break spaces, digits of another script, and ſ and the Kelvin sign, which case folding
    // turns into s and k. Letters beyond the basic plane take two UTF-16 units, so they shift
    // positions and put half a pair beside a placeholder.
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
    // Two empty lists would also be equal. The three bracketed entries among the 34 words alone
    // give about 1760 spans in 20000 words, well over this bound.
    EXPECT_GT(spans.size(), 1000u);
}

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
    // A copy is needed because the replacement changes its argument in place and the parameter is
    // constant.
    QString text = GetParam().text;
    EXPECT_EQ(replaceWholeWord(text, GetParam().what, GetParam().with, GetParam().cs), GetParam().count);
    EXPECT_EQ(text, GetParam().expected);
}

// In "aaa" the form "aa" fits at 0 and at 1, but each time another "a" touches it, so the count is
// 0. Turning "a" into "a a" stops after 2 because inserted text is not searched. When "mail"
// becomes "courriel", what follows moves by four units, and the placeholder must still be
// recognised at its new place.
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

} // namespace
