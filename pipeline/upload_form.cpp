// Validation of an upload form, first failing rule first.
#include "pipeline/upload_form.h"

#include "common/meeting_format.h"

#include <algorithm>
#include <cstring>

// Checks the raw fields of one upload and copies them into a ChunkUpload, stopping at the first
// rule broken with a French message. Every upload needs a reference, an index and a last flag.
// Index 0 then carries the meeting's data and perhaps a template, while an index from 1 up carries
// a piece of audio. After a failure the ChunkUpload may be partly filled and must not be used.
const char* const kUploadFieldNames[7] = {"reunion", "index", "last", "type", "consigne", "participants", "mode"};

namespace {

const char* const kMeetingTypes[] = {MeetingFormat::kDefaultMeetingType, "sportive", "juridique", "entreprise", "domestique"};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Eight digits, an underscore and six digits: 8 + 1 + 6 = 15 characters. Only this shape is
// checked, not whether the digits make a real date.
bool isReference(const std::string& text)
{
    if (text.size() != 15)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 8 ? text[i] != '_' : !isDigit(text[i]))
            return false;
    }
    return true;
}

// At most six digits means at most 999999, so stoi can neither overflow nor throw. Signs and
// blanks are refused; "007" gives 7.
bool parseIndex(const std::string& text, int& index)
{
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), isDigit))
        return false;
    index = std::stoi(text);
    return index <= kMaxChunkIndex;
}

bool startsWith(const std::string& bytes, const char* magic)
{
    const size_t n = std::strlen(magic);
    return bytes.size() >= n && bytes.compare(0, n, magic) == 0;
}

} // namespace

// A missing field and an empty one look the same to the caller.
std::string UploadForm::value(const char* name) const
{
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

bool UploadForm::parse(ChunkUpload& upload, std::string& error) const
{
    upload.reference = value("reunion");
    if (!isReference(upload.reference)) {
        error = std::string("champ reunion absent ou invalide (format ") + MeetingFormat::kReferenceFormat + " attendu)";
        return false;
    }
    if (!parseIndex(value("index"), upload.index)) {
        error = "champ index absent ou invalide";
        return false;
    }
    const std::string last = value("last");
    if (last != "true" && last != "false") {
        error = "champ last absent ou invalide (true ou false attendu)";
        return false;
    }
    upload.last = last == "true";

    // parseIndex lets no negative number through, so what passes this block is index 0.
    if (upload.index >= 1) {
        if (!hasAudio || audio.empty()) {
            error = "fichier audio absent";
            return false;
        }
        if (audio.size() > kMaxAudioBytes) {
            error = "fichier audio trop volumineux";
            return false;
        }
        // Only the four bytes that open an Ogg page are compared; the audio is not decoded.
        if (!startsWith(audio, "OggS")) {
            error = "le fichier audio n'est pas au format Ogg";
            return false;
        }
        upload.hasAudio = true;
        upload.audio = audio;
        return true;
    }

    // An unknown or missing type becomes the default instead of an error.
    const std::string type = value("type");
    upload.typeCode = std::find(std::begin(kMeetingTypes), std::end(kMeetingTypes), type) != std::end(kMeetingTypes)
        ? type : std::string(MeetingFormat::kDefaultMeetingType);
    upload.instruction = value("consigne");
    upload.participants = value("participants");
    // Only "brut" turns AI off; a missing mode leaves it on.
    upload.useAi = value("mode") != "brut";
    upload.hasAudio = false;
    // The limit counts bytes, so an accented letter in UTF-8 weighs two.
    if (upload.instruction.size() > kMaxTextFieldBytes || upload.participants.size() > kMaxTextFieldBytes) {
        error = "consigne ou liste des personnes présentes trop longue";
        return false;
    }
    // Cleared so that a reused ChunkUpload keeps no earlier template.
    upload.hasTemplate = false;
    upload.templateBytes.clear();
    if (hasModele) {
        if (modele.size() > kMaxTemplateBytes) {
            error = "modèle .docx trop volumineux (5 Mo au plus)";
            return false;
        }
        // A .docx is a ZIP archive, which opens with these four bytes. An empty template is
        // refused here too, being shorter.
        if (!startsWith(modele, "PK\x03\x04")) {
            error = "le modèle n'est pas un fichier .docx";
            return false;
        }
        upload.hasTemplate = true;
        upload.templateBytes = modele;
    }
    return true;
}
