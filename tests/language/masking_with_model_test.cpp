// Cases of masking with the stand-in named-entity model: persons always, places and
// organisations on request, the numbering shared with the participants and the patterns,
// the way back from an AI answer, and a model that fails.
#include "language/ner_model.h"
#include "language/personal_data_masker.h"

#include "masking_support.h"
#include "ner_support.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

const NerModel& standIn()
{
    static NerModel* model = [] {
        auto* loaded = new NerModel;
        QString error;
        EXPECT_TRUE(loaded->load(standInConfig(), error)) << error.toStdString();
        return loaded;
    }();
    return *model;
}

struct ModelCase {
    const char* name;
    bool places;
    bool organisations;
    QString participants;
    QString text;
    QString masked;
    QStringList mapping;            // mappingLines(): registration order, patterns before the model
};

using case_table::operator<<;

class MaskWithModel : public testing::TestWithParam<ModelCase> {};

TEST_P(MaskWithModel, MasksWhatTheModelFinds)
{
    const ModelCase& c = GetParam();
    PrivacySettings settings;
    settings.maskPlaces = c.places;
    settings.maskOrganisations = c.organisations;
    // The masker takes a non-const model pointer, hence the const_cast. Numbering belongs to the
    // masker, so a new one per row starts again at 1 even though the model is shared.
    PersonalDataMasker masker(const_cast<NerModel*>(&standIn()), settings);
    masker.addParticipants(c.participants);
    QString masked;
    QString error;
    ASSERT_TRUE(masker.mask(c.text, masked, error)) << error.toStdString();
    EXPECT_EQ(masked, c.masked);
    // A number that was taken but does not show in the masked text stays out of mappingLines(). In
    // the first row "Jean Dupont" takes 1 for the whole name, 2 for "Jean" and 3 for "Dupont", so
    // Marie gets 4 and the list holds 1 and 4.
    EXPECT_EQ(masker.mappingLines(), c.mapping);
    EXPECT_EQ(masker.unmask(masked), c.text);
}

#define L QStringLiteral

INSTANTIATE_TEST_SUITE_P(
    Texts, MaskWithModel,
    testing::ValuesIn(std::vector<ModelCase>{
        {"persons_only_by_default", false, false, {},
         L("Jean Dupont a vu Marie à Paris chez Renault."),
         L("[PERSONNE_1] a vu [PERSONNE_4] à Paris chez Renault."),
         {L("[PERSONNE_1] = Jean Dupont"), L("[PERSONNE_4] = Marie")}},
        {"places_on_request", true, false, {},
         L("Jean Dupont a vu Marie à Paris chez Renault."),
         L("[PERSONNE_1] a vu [PERSONNE_4] à [LIEU_1] chez Renault."),
         {L("[PERSONNE_1] = Jean Dupont"), L("[PERSONNE_4] = Marie"), L("[LIEU_1] = Paris")}},
        {"organisations_on_request", false, true, {},
         L("Pierre travaille au Crédit Agricole et chez Renault."),
         L("[PERSONNE_1] travaille au [ORGANISATION_1] et chez [ORGANISATION_2]."),
         {L("[PERSONNE_1] = Pierre"), L("[ORGANISATION_1] = Crédit Agricole"),
          L("[ORGANISATION_2] = Renault")}},
        {"miscellaneous_never", true, true, {}, L("Le programme Erasmus."), L("Le programme Erasmus."), {}},
        {"title_dropped", false, false, {}, L("Madame Dupont ouvre la séance."),
         L("Madame [PERSONNE_1] ouvre la séance."), {L("[PERSONNE_1] = Dupont")}},
        {"particle_dropped", false, false, {}, L("le mot de Montval"), L("le mot de [PERSONNE_1]"),
         {L("[PERSONNE_1] = Montval")}},
        {"a_name_found_once_is_masked_everywhere", false, false, {},
         L("Sophie Garnier parle. Garnier conclut, Sophie aussi."),
         L("[PERSONNE_1] parle. [PERSONNE_3] conclut, [PERSONNE_2] aussi."),
         {L("[PERSONNE_1] = Sophie Garnier"), L("[PERSONNE_2] = Sophie"), L("[PERSONNE_3] = Garnier")}},
        {"participants_numbered_first", false, false, L("Léa Martin"),
         L("Léa Martin et Sophie Garnier, sophie@exemple.fr"),
         L("[PERSONNE_1] et [PERSONNE_4], [MAIL_1]"),
         {L("[PERSONNE_1] = Léa Martin"), L("[MAIL_1] = sophie@exemple.fr"), L("[PERSONNE_4] = Sophie Garnier")}},
        {"the_address_outranks_the_place", true, false, {},
         L("Claire habite 12 rue de la Paix, 75002 Paris."), L("[PERSONNE_1] habite [ADRESSE_1]."),
         {L("[ADRESSE_1] = 12 rue de la Paix, 75002 Paris"), L("[PERSONNE_1] = Claire")}},
        {"place_after_an_apostrophe", true, false, {}, L("le maire d'Orléans"), L("le maire d'[LIEU_1]"),
         {L("[LIEU_1] = Orléans")}},
        {"phone_and_card_beside_names", false, false, {},
         L("Jean : 06 12 34 56 78, carte 1234 5678 9012 3456."),
         L("[PERSONNE_1] : [TELEPHONE_1], carte [NUMERO_1]."),
         {L("[NUMERO_1] = 1234 5678 9012 3456"), L("[TELEPHONE_1] = 06 12 34 56 78"), L("[PERSONNE_1] = Jean")}},
    }),
    rowName);

TEST(MaskWithModelAttempt, AnswerOfTheAiComesBackWithTheRealValues)
{
    PrivacySettings settings;
    settings.maskPlaces = true;
    PersonalDataMasker masker(const_cast<NerModel*>(&standIn()), settings);
    // The lower-case participant takes numbers 1 to 3 but does not match "Jean Dupont", because
    // names are compared with their case. The model then finds the capitalised name, which takes 4
    // to 6, and Marie gets 7.
    masker.addParticipants(QStringLiteral("jean dupont"));
    QString masked;
    QString error;
    ASSERT_TRUE(masker.mask(QStringLiteral("Jean Dupont reçoit Marie à Lyon."), masked, error));
    EXPECT_EQ(masked, QStringLiteral("[PERSONNE_4] reçoit [PERSONNE_7] à [LIEU_1]."));
    // The instruction of the same attempt keeps the numbering.
    ASSERT_TRUE(masker.mask(QStringLiteral("Résumer pour Marie."), masked, error));
    EXPECT_EQ(masked, QStringLiteral("Résumer pour [PERSONNE_7]."));

    // The placeholders are altered the way a model may rewrite them: blanks inside the brackets,
    // lower case, no brackets at all. unmask() still resolves them by kind and number. Number 8
    // was not handed out, so its placeholder stays as written.
    const QString answer = QStringLiteral("[ personne_4 ] a reçu PERSONNE_7 à [Lieu_1] ; [PERSONNE_8] inconnu.");
    EXPECT_EQ(masker.unmask(answer), QStringLiteral("Jean Dupont a reçu Marie à Lyon ; [PERSONNE_8] inconnu."));
}

TEST(MaskWithModelAttempt, FailingModelStillMasksWhatIsKnown)
{
    NerModel flat;
    QString error;
    ASSERT_TRUE(flat.load(standInConfig("ner-test-flat.onnx"), error)) << error.toStdString();
    PersonalDataMasker masker(&flat, PrivacySettings());
    masker.addParticipants(QStringLiteral("Léa Martin"));
    QString masked;
    // The return value is the sign of failure, since masked is filled all the same. The
    // participant and the phone number are replaced without the model, while Marie, whom the model
    // alone would have found, stays readable.
    EXPECT_FALSE(masker.mask(QStringLiteral("Léa Martin et Marie : 06 12 34 56 78"), masked, error));
    EXPECT_EQ(error, QStringLiteral("modèle de détection : sortie inattendue (catégories de config.json ?)"));
    EXPECT_EQ(masked, QStringLiteral("[PERSONNE_1] et Marie : [TELEPHONE_1]"));
}

} // namespace
