// Validation of upload forms, rule by rule, and the key comparison.
#include "pipeline/chunk_http_server.h"
#include "pipeline/upload_form.h"
#include "support/case_table.h"

#include <gtest/gtest.h>

namespace {

// Starts from a valid form, changes one thing and checks that parse gives the expected verdict and
// the exact French message, with an empty message standing for success. Forms come in two kinds
// told apart by the index: from 1 up they carry a chunk of audio, while index 0 carries the
// meeting's record, with its type, instruction, participants, mode and template. Each kind has its
// own base form, table and fixture, because a part that is checked for one kind is ignored for the
// other. Separate tests cover the values copied out of a record and the comparison of keys.
UploadForm chunkForm(const std::string& index = "1")
{
    UploadForm form;
    form.fields = {{"reunion", "20250101_120000"}, {"index", index}, {"last", "false"}};
    form.hasAudio = true;
    form.audio = "OggS....";
    return form;
}

// Index 0 is what turns the chunk form into a record. The audio is removed because a record needs
// none, while reunion and last stay as they were and remain valid.
UploadForm recordForm()
{
    UploadForm form = chunkForm("0");
    form.hasAudio = false;
    form.audio.clear();
    return form;
}

// One row of a rule table. The change is applied to a fresh valid form, so an error can come only
// from what the row altered.
struct FormCase {
    const char* name;
    std::function<void(UploadForm&)> change;
    std::string error;          // empty: the form is valid
};

// A reference is 15 bytes: eight digits, an underscore, six digits. The row of nines shows that it
// need not be a real date. The dash, space and path rows are also 15 bytes long, so the length
// alone cannot refuse them. For audio, "OggS" counts for 4 bytes: adding kMaxAudioBytes - 4 lands
// exactly on the limit and is accepted, adding kMaxAudioBytes - 3 is one byte over.
const std::vector<FormCase> kChunkCases = {
    {"valid", [](UploadForm&) {}, ""},
    {"highest_reference", [](UploadForm& f) { f.fields["reunion"] = "99999999_999999"; }, ""},
    {"reference_with_dash", [](UploadForm& f) { f.fields["reunion"] = "2025-101_120000"; },
     "champ reunion absent ou invalide (format yyyyMMdd_HHmmss attendu)"},
    {"reference_with_space", [](UploadForm& f) { f.fields["reunion"] = "20250101_12 000"; },
     "champ reunion absent ou invalide (format yyyyMMdd_HHmmss attendu)"},
    {"reference_14_bytes", [](UploadForm& f) { f.fields["reunion"] = "20250101_12000"; },
     "champ reunion absent ou invalide (format yyyyMMdd_HHmmss attendu)"},
    {"reference_16_bytes", [](UploadForm& f) { f.fields["reunion"] = "20250101_1200000"; },
     "champ reunion absent ou invalide (format yyyyMMdd_HHmmss attendu)"},
    {"reference_as_path", [](UploadForm& f) { f.fields["reunion"] = "../../../etc/pa"; },
     "champ reunion absent ou invalide (format yyyyMMdd_HHmmss attendu)"},
    {"reference_absent", [](UploadForm& f) { f.fields.erase("reunion"); },
     "champ reunion absent ou invalide (format yyyyMMdd_HHmmss attendu)"},
    {"index_100000", [](UploadForm& f) { f.fields["index"] = "100000"; }, ""},
    {"index_100001", [](UploadForm& f) { f.fields["index"] = "100001"; }, "champ index absent ou invalide"},
    {"index_empty", [](UploadForm& f) { f.fields["index"] = ""; }, "champ index absent ou invalide"},
    {"index_seven_digits", [](UploadForm& f) { f.fields["index"] = "1000000"; }, "champ index absent ou invalide"},
    {"index_negative", [](UploadForm& f) { f.fields["index"] = "-1"; }, "champ index absent ou invalide"},
    {"last_capitalised", [](UploadForm& f) { f.fields["last"] = "True"; },
     "champ last absent ou invalide (true ou false attendu)"},
    {"last_one", [](UploadForm& f) { f.fields["last"] = "1"; }, "champ last absent ou invalide (true ou false attendu)"},
    {"audio_absent", [](UploadForm& f) { f.hasAudio = false; f.audio.clear(); }, "fichier audio absent"},
    {"audio_empty", [](UploadForm& f) { f.audio.clear(); }, "fichier audio absent"},
    {"audio_too_big", [](UploadForm& f) { f.audio = "OggS" + std::string(kMaxAudioBytes - 3, 'a'); },
     "fichier audio trop volumineux"},
    {"audio_at_limit", [](UploadForm& f) { f.audio = "OggS" + std::string(kMaxAudioBytes - 4, 'a'); }, ""},
    {"audio_three_bytes", [](UploadForm& f) { f.audio = "Ogg"; }, "le fichier audio n'est pas au format Ogg"},
    {"audio_not_ogg", [](UploadForm& f) { f.audio = "RIFF...."; }, "le fichier audio n'est pas au format Ogg"},
    {"record_fields_ignored_for_chunks",
     [](UploadForm& f) {
         f.fields["type"] = "???";
         // Longer than the 8193 bytes already refused in a record, and the template below is no
         // zip either. The row passes only if a chunk's parse leaves the record's fields unread.
         f.fields["consigne"] = std::string(9000, 'x');
         f.hasModele = true;
         f.modele = "not a zip";
     },
     ""},
};

class ChunkFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(ChunkFormTest, FirstFailingRuleWins)
{
    UploadForm form = chunkForm();
    GetParam().change(form);
    ChunkUpload upload;
    std::string error;
    // The expected verdict is derived from the message: a row with an empty error must parse, any
    // other must be refused.
    EXPECT_EQ(form.parse(upload, error), GetParam().error.empty());
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Rules, ChunkFormTest, ::testing::ValuesIn(kChunkCases),
                         rowName);

// The oversized template begins with the zip signature, so its size is the one thing wrong with
// it: 4 bytes plus kMaxTemplateBytes is 4 over the limit. A record without a template is valid,
// but one whose template part is present and empty is refused as not being a .docx.
const std::vector<FormCase> kRecordCases = {
    {"valid_without_template", [](UploadForm&) {}, ""},
    {"index_with_leading_zeros", [](UploadForm& f) { f.fields["index"] = "000000"; }, ""},
    {"audio_part_ignored", [](UploadForm& f) { f.hasAudio = true; f.audio = "junk"; }, ""},
    {"instruction_too_long", [](UploadForm& f) { f.fields["consigne"] = std::string(8193, 'x'); },
     "consigne ou liste des personnes présentes trop longue"},
    {"participants_too_long", [](UploadForm& f) { f.fields["participants"] = std::string(8193, 'x'); },
     "consigne ou liste des personnes présentes trop longue"},
    {"template_too_big", [](UploadForm& f) { f.hasModele = true; f.modele = "PK\x03\x04" + std::string(kMaxTemplateBytes, 'z'); },
     "modèle .docx trop volumineux (5 Mo au plus)"},
    {"template_empty", [](UploadForm& f) { f.hasModele = true; }, "le modèle n'est pas un fichier .docx"},
    {"template_not_zip", [](UploadForm& f) { f.hasModele = true; f.modele = "%PDF-1.7"; },
     "le modèle n'est pas un fichier .docx"},
};

// Kept apart from ChunkFormTest so that its rows start from recordForm and get the extra checks on
// accepted records.
class RecordFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(RecordFormTest, FirstFailingRuleWins)
{
    UploadForm form = recordForm();
    GetParam().change(form);
    ChunkUpload upload;
    std::string error;
    EXPECT_EQ(form.parse(upload, error), GetParam().error.empty());
    EXPECT_EQ(error, GetParam().error);
    // An accepted record never reports audio, even when the form had an audio part, and "000000"
    // is read as the number 0.
    if (GetParam().error.empty()) {
        EXPECT_FALSE(upload.hasAudio);
        EXPECT_EQ(upload.index, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, RecordFormTest, ::testing::ValuesIn(kRecordCases),
                         rowName);

TEST(UploadFormTest, RecordValuesAreCopied)
{
    UploadForm form = recordForm();
    form.fields["type"] = "Autre";
    form.fields["consigne"] = "Relever les décisions";
    form.fields["participants"] = "Jean, Marie";
    form.hasModele = true;
    // The explicit length takes the four signature bytes and "rest", 8 in all, and the bytes must
    // come out unchanged.
    form.modele = std::string("PK\x03\x04rest", 8);
    ChunkUpload upload;
    std::string error;
    ASSERT_TRUE(form.parse(upload, error));
    EXPECT_EQ(upload.typeCode, "autre") << "type words are case-sensitive";
    EXPECT_EQ(upload.instruction, "Relever les décisions");
    EXPECT_EQ(upload.participants, "Jean, Marie");
    EXPECT_TRUE(upload.useAi) << "no mode means AI";
    EXPECT_TRUE(upload.hasTemplate);
    EXPECT_EQ(upload.templateBytes, form.modele);

    // Parses again into the same upload, so values left by the first call must be overwritten:
    // useAi was true and "brut" has to turn it off.
    form.fields["type"] = "juridique";
    form.fields["mode"] = "brut";
    ASSERT_TRUE(form.parse(upload, error));
    EXPECT_EQ(upload.typeCode, "juridique");
    EXPECT_FALSE(upload.useAi);
}

// Covers a key one character short, one too long, one wrong in its last character, and an empty
// one.
TEST(KeyMatchesTest, EveryDifferenceRefusesAndNoKeyRefusesAll)
{
    const std::string key = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(keyMatches(key, key));
    EXPECT_FALSE(keyMatches(key, key.substr(0, 31)));
    EXPECT_FALSE(keyMatches(key, key + "0"));
    EXPECT_FALSE(keyMatches(key, key.substr(0, 31) + "e"));
    EXPECT_FALSE(keyMatches(key, ""));
    // Has the right length and a correct first half, then zero bytes. A comparison that took a
    // zero byte for the end of the text could accept it after 16 characters.
    EXPECT_FALSE(keyMatches(key, std::string(key.data(), 16) + std::string(16, '\0')));
    // An empty expected key refuses even an equal empty one, so a server with no key set does not
    // let in requests that send none.
    EXPECT_FALSE(keyMatches("", ""));
    EXPECT_FALSE(keyMatches("", "anything"));
}

} // namespace
