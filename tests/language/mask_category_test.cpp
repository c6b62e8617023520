// Every personal-data category of the table: masked, put back in every written form, and kept
// by the checks of both correction passes (cloud and local thresholds, proper names).
#include "language/correction_check.h"
#include "language/mask_category.h"
#include "language/mask_patterns.h"
#include "language/personal_data_masker.h"
#include "language/placeholder_words.h"
#include "language/proper_name_check.h"
#include "language/refusal_reasons.h"

#include "fake_llm_service.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

using Lines = std::vector<std::string>;

const std::string placeholderChanged = RefusalReason::kPlaceholder;

// The forms of one category word: as the table writes it, in lower case, capitalised.
struct Forms {
    // Relies on the table writing its words in upper case, as only the letters after the first are
    // changed for the title form: PERSONNE gives personne and Personne.
    explicit Forms(const QString& category)
        : word(category.toStdString()),
          lower(category.toLower().toStdString()),
          title((category.left(1) + category.mid(1).toLower()).toStdString())
    {
    }
    std::string word;
    std::string lower;
    std::string title;
};

TEST(MaskCategoryTable, UnmaskingExpressionIsTheOneTheMaskerUses)
{
    // The pattern is compared as a whole, so adding, renaming or reordering a category has to be
    // followed here. Each bracket is optional on its own, spaces are allowed inside, and the two
    // groups capture the category and its number: "[ lieu_2 ]" gives lieu and 2. The word
    // boundaries keep it from matching inside a longer word.
    const QRegularExpression& expression = placeholderWordExpression();
    EXPECT_EQ(expression.pattern(),
              QStringLiteral("(?:\\[\\s*)?\\b(PERSONNE|LIEU|ORGANISATION|TELEPHONE|MAIL|IBAN|NUMERO|ADRESSE)"
                             "_(\\d+)\\b(?:\\s*\\])?"));
    EXPECT_EQ(expression.patternOptions(), QRegularExpression::CaseInsensitiveOption);
    EXPECT_TRUE(expression.isValid()) << expression.errorString().toStdString();
}

TEST(MaskCategoryTable, HoldsEveryCategoryTheMaskerRegisters)
{
    // These three are listed by hand because they do not come from the patterns, which supply the
    // others in the loop. A category used but absent from the table could be masked and then not
    // put back.
    QStringList registered = {MaskCategory::PERSONNE, MaskCategory::LIEU, MaskCategory::ORGANISATION};
    for (const MaskPattern& pattern : maskPatterns())
        registered.append(pattern.category);
    for (const QString& category : registered)
        EXPECT_TRUE(MaskCategory::all().contains(category)) << category.toStdString();
}

TEST(MaskCategoryTable, EveryCategoryIsMaskedAndPutBackInEveryForm)
{
    for (const QString& category : MaskCategory::all()) {
        SCOPED_TRACE(category.toStdString());
        // A new masker for each category, so the number starts at 1 and the mapping holds exactly
        // one line.
        PersonalDataMasker masker(nullptr, PrivacySettings());
        const QString value = QStringLiteral("Donnée Privée");
        masker.registerEntity(value, category);
        const QString placeholder = QLatin1Char('[') + category + QStringLiteral("_1]");
        EXPECT_EQ(masker.substitute(QStringLiteral("voir ") + value + '.'), QStringLiteral("voir ") + placeholder + '.');
        EXPECT_EQ(masker.mappingLines(), QStringList{placeholder + QStringLiteral(" = ") + value});
        // The text may come back altered, so the value must also be found without brackets, and in
        // lower case with spaces inside them.
        const QStringList forms = {placeholder, category + QStringLiteral("_1"),
                                   QStringLiteral("[ ") + category.toLower() + QStringLiteral("_1 ]")};
        for (const QString& form : forms)
            EXPECT_EQ(masker.unmask(QStringLiteral("voir ") + form + '.'), QStringLiteral("voir ") + value + '.')
                << form.toStdString();
    }
}

TEST(MaskCategoryTable, CorrectionChecksKeepEveryPlaceholder)
{
    // Both sets of thresholds have to give the same refusals, since protecting placeholders must
    // not depend on how strict the other checks are.
    const std::pair<const char*, CorrectionCheckOptions> runs[] = {{"cloud", CorrectionCheckOptions()},
                                                                   {"local", CorrectionCheckOptions::local()}};
    for (const auto& [run, options] : runs) {
        for (const QString& category : MaskCategory::all()) {
            SCOPED_TRACE(category.toStdString() + ", " + run + " thresholds");
            const Forms c(category);
            const std::string text = "[" + c.word + "_1] arrive demain.";
            const std::vector<CorrectionProposal> proposals = {
                {c.lower + "_1 arrive", "Marc arrive"},      // the bare placeholder renamed
                {"demain", "demain " + c.lower + "_2"},      // a placeholder brought in
                {c.word, c.title},                           // the word inside the placeholder
            };
            const CorrectionCheckResult result = checkCorrections(text, proposals, options);
            EXPECT_EQ(result.text, text);
            EXPECT_TRUE(result.accepted.empty());
            // Refusals keep the order of the proposals. The first is refused for its placeholder
            // even though its lower-case form does not occur literally in the text. The third gets
            // another reason: the word stands only inside the placeholder, and that does not count
            // as a place where it was found.
            EXPECT_EQ(result.rejected,
                      (Lines{"« " + c.lower + "_1 arrive » -> « Marc arrive » : " + placeholderChanged,
                             "« demain » -> « demain " + c.lower + "_2 » : " + placeholderChanged,
                             "« " + c.word + " » -> « " + c.title + " » : introuvable dans le texte"}));
        }
    }
}

QJsonObject namePair(const std::string& written, const std::string& right)
{
    return QJsonObject{{"ecrit", QString::fromStdString(written)}, {"nom_juste", QString::fromStdString(right)}};
}

TEST(MaskCategoryTable, ProperNamePassKeepsEveryPlaceholder)
{
    // One service answers for all categories: each turn of the loop queues one reply and makes one
    // call that uses it.
    FakeLlmService service;
    ASSERT_TRUE(service.start());
    for (const QString& category : MaskCategory::all()) {
        SCOPED_TRACE(category.toStdString());
        const Forms c(category);
        const QJsonArray names = {namePair(c.lower + "_1", "Dupont"), namePair(c.word, c.title)};
        service.enqueue({200, anthropicAnswer(compactJson(QJsonObject{{"noms", names}}))});
        const std::string original = "[" + c.word + "_1] parle.";
        // The pass edits its argument in place, so the original is kept apart for the comparison.
        std::string text = original;
        Lines notes;
        int corrected = 0;
        int tokens = 0;
        std::string error;
        ASSERT_TRUE(verifyProperNames(service.endpoint(false), "ctx", text, notes, corrected, tokens, error))
            << error;
        EXPECT_EQ(text, original);
        EXPECT_EQ(corrected, 0);
        // Only the first pair leaves a note. The second, which changes just the case of the word
        // inside the placeholder, is dropped without one, and the text still stays the same.
        EXPECT_EQ(notes, Lines{"nom refusé : « " + c.lower + "_1 » -> « Dupont » : " + placeholderChanged});
    }
    service.stop();
}

} // namespace
