// Cases of the pattern detection and of mask without a working model: what each pattern
// registers, what the masked text shows, masking off, and a model that was never loaded.
#include "language/ner_model.h"
#include "language/personal_data_masker.h"

#include "masking_support.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

// One text masked by the patterns alone. Some rows expect a text to stay as it is, which fixes the
// limits of a pattern as much as the matches do.
struct PatternCase {
    const char* name;
    QString text;
    QString masked;
    QStringList registered;         // registeredLines() after masking
};

using case_table::operator<<;

class PatternMasking : public testing::TestWithParam<PatternCase> {};

TEST_P(PatternMasking, RegistersAndMasks)
{
    // A null model means masking without names, and mask() then succeeds. A model object that was
    // not loaded is a different case and makes it fail, as the last test shows.
    PersonalDataMasker masker(nullptr, PrivacySettings());
    QString masked;
    QString error;
    EXPECT_TRUE(masker.mask(GetParam().text, masked, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(masked, GetParam().masked);
    // Unlike mappingLines(), this list also holds values that were registered but lost to a longer
    // one. In the full address row "75002 Paris" becomes [ADRESSE_2], yet the text shows
    // [ADRESSE_1] alone because the longer address covers it.
    EXPECT_EQ(registeredLines(masker), GetParam().registered);
    // The way back must give the exact source, with the separators as typed: a phone number
    // written with dots returns with dots.
    EXPECT_EQ(masker.unmask(masked), GetParam().text);
}

#define L QStringLiteral

// Patterns overlap, and the longer value wins in the text: the IBAN row also registers 16 of its
// digits as a card number, and in lower case, where the IBAN does not match, that number is what
// gets masked. A digit just before blocks a phone number, so "106 12 34 56 78" stays. A
// social-security number needs a valid month: 12 passes, 13 does not. A street name needs a
// capital, and its type may be "rue" or "Avenue" but not "RUE". A town runs on through a hyphen
// but stops at a blank, so "Aix" is masked without "en Provence".
INSTANTIATE_TEST_SUITE_P(
    Texts, PatternMasking,
    testing::ValuesIn(std::vector<PatternCase>{
        // telephone numbers
        {"phone_spaces", L("Appelez le 06 12 34 56 78 demain."), L("Appelez le [TELEPHONE_1] demain."),
         {L("[TELEPHONE_1] = 06 12 34 56 78")}},
        {"phone_dots", L("tél. 06.12.34.56.78"), L("tél. [TELEPHONE_1]"), {L("[TELEPHONE_1] = 06.12.34.56.78")}},
        {"phone_hyphens", L("01-45-67-89-10 ou"), L("[TELEPHONE_1] ou"), {L("[TELEPHONE_1] = 01-45-67-89-10")}},
        {"phone_packed", L("au 0612345678."), L("au [TELEPHONE_1]."), {L("[TELEPHONE_1] = 0612345678")}},
        {"phone_international", L("(+33 6 12 34 56 78)"), L("([TELEPHONE_1])"),
         {L("[TELEPHONE_1] = +33 6 12 34 56 78")}},
        {"phone_international_zero", L("+33 (0)6 12 34 56 78"), L("[TELEPHONE_1]"),
         {L("[TELEPHONE_1] = +33 (0)6 12 34 56 78")}},
        {"phone_three_digit_prefix", L("+262 6 92 12 34 56"), L("[TELEPHONE_1]"),
         {L("[TELEPHONE_1] = +262 6 92 12 34 56")}},
        {"phone_three_pairs_only", L("le 06 12 34 56 seulement"), L("le 06 12 34 56 seulement"), {}},
        {"phone_inside_digits", L("réf 106 12 34 56 78"), L("réf 106 12 34 56 78"), {}},
        // card and social-security numbers
        {"card_spaces", L("carte 1234 5678 9012 3456 expirée"), L("carte [NUMERO_1] expirée"),
         {L("[NUMERO_1] = 1234 5678 9012 3456")}},
        {"card_hyphens", L("1234-5678-9012-3456"), L("[NUMERO_1]"), {L("[NUMERO_1] = 1234-5678-9012-3456")}},
        {"card_packed", L("4970101234567890"), L("[NUMERO_1]"), {L("[NUMERO_1] = 4970101234567890")}},
        {"social_security_corsica", L("n° 2 99 12 2A 123 456 78."), L("n° [NUMERO_1]."),
         {L("[NUMERO_1] = 2 99 12 2A 123 456 78")}},
        {"social_security_packed_no_key", L("1850575123456 "), L("[NUMERO_1] "),
         {L("[NUMERO_1] = 1850575123456")}},
        {"social_security_month_13", L("2 99 13 2A 123 456 78"), L("2 99 13 2A 123 456 78"), {}},
        // IBAN
        {"iban", L("IBAN FR00 0000 0000 0000 0000 0000 000 merci"), L("IBAN [IBAN_1] merci"),
         {L("[IBAN_1] = FR00 0000 0000 0000 0000 0000 000"), L("[NUMERO_1] = 0000 0000 0000 0000")}},
        {"iban_packed", L("DE89370400440532013000"), L("[IBAN_1]"), {L("[IBAN_1] = DE89370400440532013000")}},
        {"iban_lower_case_is_a_card_number", L("fr00 0000 0000 0000 0000 0000 000"),
         L("fr00 [NUMERO_1] 0000 000"), {L("[NUMERO_1] = 0000 0000 0000 0000")}},
        // e-mail addresses
        {"mail", L("Écrire à jean.dupont+cr@exemple.fr, puis à jean.dupont+cr@exemple.fr."),
         L("Écrire à [MAIL_1], puis à [MAIL_1]."), {L("[MAIL_1] = jean.dupont+cr@exemple.fr")}},
        {"mail_accented_and_subdomain", L("léa_m@mairie.lyon.fr"), L("[MAIL_1]"),
         {L("[MAIL_1] = léa_m@mairie.lyon.fr")}},
        {"two_mails", L("a@b.fr et c-d@e.org"), L("[MAIL_1] et [MAIL_2]"),
         {L("[MAIL_1] = a@b.fr"), L("[MAIL_2] = c-d@e.org")}},
        {"no_domain_dot", L("jean@localhost"), L("jean@localhost"), {}},
        // street addresses
        {"address_full", L("Rendez-vous au 12 bis, rue de la Paix, 75002 Paris ce soir"),
         L("Rendez-vous au [ADRESSE_1] ce soir"),
         {L("[ADRESSE_1] = 12 bis, rue de la Paix, 75002 Paris"), L("[ADRESSE_2] = 75002 Paris")}},
        {"address_capital_street_type", L("3 Avenue Foch"), L("[ADRESSE_1]"), {L("[ADRESSE_1] = 3 Avenue Foch")}},
        {"address_particle_l", L("8 allée de l'Église"), L("[ADRESSE_1]"), {L("[ADRESSE_1] = 8 allée de l'Église")}},
        {"address_lower_case_name", L("12 rue de la paix"), L("12 rue de la paix"), {}},
        {"address_upper_case_street_type", L("12 RUE Foch"), L("12 RUE Foch"), {}},
        {"postcode_and_town", L("à 69007 Lyon-Gerland"), L("à [ADRESSE_1]"), {L("[ADRESSE_1] = 69007 Lyon-Gerland")}},
        {"postcode_town_compound", L("13100 Aix en Provence"), L("[ADRESSE_1] en Provence"),
         {L("[ADRESSE_1] = 13100 Aix")}},
        // several at once
        {"mixed",
         L("Léa (lea@exemple.fr, 07 11 22 33 44) habite 5 place Bellecour, 69002 Lyon."),
         L("Léa ([MAIL_1], [TELEPHONE_1]) habite [ADRESSE_1]."),
         {L("[MAIL_1] = lea@exemple.fr"), L("[TELEPHONE_1] = 07 11 22 33 44"),
          L("[ADRESSE_1] = 5 place Bellecour, 69002 Lyon"), L("[ADRESSE_2] = 69002 Lyon")}},
        {"nothing", L("Rien de personnel ici, 42 fois."), L("Rien de personnel ici, 42 fois."), {}},
        {"empty", QString(), QString(), {}},
    }),
    rowName);

// Changes the switch alone; the other settings keep their defaults.
PrivacySettings settings(bool enabled)
{
    PrivacySettings privacy;
    privacy.enabled = enabled;
    return privacy;
}

TEST(Mask, OffLeavesTheTextAndRegistersNothing)
{
    PersonalDataMasker masker(nullptr, settings(false));
    masker.addParticipants(QStringLiteral("Jean Dupont"));
    // The old content shows that mask() writes its output even when masking is off: the caller
    // gets the source text, not what the variable held before.
    QString masked = QStringLiteral("ancien");
    QString error;
    EXPECT_TRUE(masker.mask(QStringLiteral("Jean Dupont, 06 12 34 56 78"), masked, error));
    EXPECT_EQ(masked, QStringLiteral("Jean Dupont, 06 12 34 56 78"));
    EXPECT_TRUE(masker.mappingLines().isEmpty());
    // Nothing may be registered either, since a value collected while masking is off could be
    // replaced in a later text. The phone number in the text would have matched its pattern.
    EXPECT_TRUE(registeredValues(masker, QStringLiteral("TELEPHONE")).isEmpty());
}

TEST(Mask, ParticipantsAndEarlierTextsMaskLaterTexts)
{
    PersonalDataMasker masker(nullptr, settings(true));
    masker.addParticipants(QStringLiteral("Jean Dupont"));
    QString masked;
    QString error;
    ASSERT_TRUE(masker.mask(QStringLiteral("Jean Dupont, 06 12 34 56 78"), masked, error));
    EXPECT_EQ(masked, QStringLiteral("[PERSONNE_1], [TELEPHONE_1]"));
    // The second text goes through the same masker, so known values keep their numbers. "Jean
    // Dupont" took 1, "Jean" 2 and "Dupont" 3, hence [PERSONNE_3] for the surname alone; the
    // repeated phone number stays 1 and the new one gets 2.
    ASSERT_TRUE(masker.mask(QStringLiteral("Rappeler Dupont au 06 12 34 56 78 ou au 01 02 03 04 05."),
                            masked, error));
    EXPECT_EQ(masked, QStringLiteral("Rappeler [PERSONNE_3] au [TELEPHONE_1] ou au [TELEPHONE_2]."));
    // The mapping covers both texts. Number 2 is absent because "Jean" did not stand alone in
    // either of them.
    EXPECT_EQ(masker.mappingLines(),
              (QStringList{QStringLiteral("[PERSONNE_1] = Jean Dupont"), QStringLiteral("[PERSONNE_3] = Dupont"),
                           QStringLiteral("[TELEPHONE_1] = 06 12 34 56 78"),
                           QStringLiteral("[TELEPHONE_2] = 01 02 03 04 05")}));
}

TEST(Mask, ModelNeverLoadedFailsButStillMasks)
{
    NerModel model;
    PersonalDataMasker masker(&model, settings(true));
    masker.addParticipants(QStringLiteral("Léa Martin"));
    QString masked;
    QString error = QStringLiteral("inchangé");
    // The participant and the mail address are masked although the call fails, so the caller must
    // look at the return value and not at whether masked was filled.
    EXPECT_FALSE(masker.mask(QStringLiteral("Léa Martin : lea@exemple.fr"), masked, error));
    EXPECT_EQ(masked, QStringLiteral("[PERSONNE_1] : [MAIL_1]"));
    // No message is written for a model that was not loaded, so an unchanged or empty error does
    // not mean success. The reason has to be kept from the earlier load().
    EXPECT_EQ(error, QStringLiteral("inchangé"));
}

} // namespace
