// Writes seed inputs for the fuzz targets: valid and broken inputs of each reader.
#include "fixtures/ogg_opus_writer.h"
#include "tools/documents/word_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Creates one folder per fuzz target under the directory given as first argument and fills it with
// small seed files. The folders are made before the first write, because opening an output stream
// does not create directories. Each seed is laid out the way its target cuts the bytes: form()
// joins upload parts with NUL bytes, and the tokenizer seed puts one NUL between its two JSON
// texts. Binary mode keeps line ends and other bytes as given.
void write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Form parts in field order, separated by NUL bytes.
std::string form(std::initializer_list<std::string> parts)
{
    std::string joined;
    size_t index = 0;
    // Each part but the first gets a separator before it, so empty parts keep their place: "a",
    // "", "b" becomes a, NUL, NUL, b. The separator is built with an explicit length because a
    // plain "\0" literal would append nothing.
    for (const std::string& part : parts)
        joined += (index++ ? std::string(1, '\0') : std::string()) + part;
    return joined;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::filesystem::path root(argv[1]);
    for (const char* target : {"ogg_opus", "upload_form", "http_request", "docx", "llm_answers", "tokenizer_labels",
                               "settings_file", "lexicon", "smtp_reply"})
        std::filesystem::create_directories(root / target);

    write(root / "ogg_opus" / "tone.ogg", makeOggOpus(sineWave(440, 0.5)));
    OggOpusOptions stereo;
    stereo.channels = 2;
    write(root / "ogg_opus" / "stereo.ogg", makeOggOpus(std::vector<float>(9600, 0.1f), stereo));
    OggOpusOptions noTags;
    noTags.writeTags = false;
    write(root / "ogg_opus" / "no_tags.ogg", makeOggOpus(sineWave(300, 0.2), noTags));
    OggOpusOptions corrupt;
    corrupt.corruptPacket = 2;
    write(root / "ogg_opus" / "corrupt.ogg", makeOggOpus(sineWave(300, 0.2), corrupt));

    // The upload target assigns parts by position: 0 to 6 are fields, 7 is the audio, 8 the model.
    // The four empty strings keep the audio bytes at position 7.
    write(root / "upload_form" / "chunk", form({"20250101_120000", "1", "true", "", "", "", "", "OggS...."}));
    // Nine parts: the empty one at position 7 still counts as audio that is present, and the last
    // one becomes the model.
    write(root / "upload_form" / "record",
          form({"20250101_120000", "0", "false", "entreprise", "consigne", "Jean", "brut", "", "PK\x03\x04zip"}));
    // With only three parts, the target sets neither the later fields nor the audio and model
    // flags.
    write(root / "upload_form" / "bad_index", form({"20250101_120000", "100001", "false"}));

    const std::string parts = "--xyz\r\nContent-Disposition: form-data; name=\"reunion\"\r\n\r\n20250101_120000\r\n"
                              "--xyz\r\nContent-Disposition: form-data; name=\"index\"\r\n\r\n1\r\n"
                              "--xyz\r\nContent-Disposition: form-data; name=\"last\"\r\n\r\ntrue\r\n"
                              "--xyz\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"a.ogg\"\r\n"
                              "Content-Type: audio/ogg\r\n\r\nOggS1234\r\n--xyz--\r\n";
    // Ends after a complete header line but without the blank line, so each seed can add its own
    // length or encoding header before closing the head.
    const std::string head = "POST /api/chunk HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Api-Key: cle\r\n"
                             "Content-Type: multipart/form-data; boundary=xyz\r\n";
    write(root / "http_request" / "chunk", head + "Content-Length: " + std::to_string(parts.size()) + "\r\n\r\n" + parts);
    // Chunk sizes are hexadecimal: "10" announces the first 16 bytes, the lambda prints the size
    // of the rest in hex, and the zero-size chunk ends the body.
    write(root / "http_request" / "chunked", head + "Transfer-Encoding: chunked\r\n\r\n" + "10\r\n"
                                                 + parts.substr(0, 16) + "\r\n" + [&] {
                                                       std::ostringstream size;
                                                       size << std::hex << parts.size() - 16;
                                                       return size.str();
                                                   }() + "\r\n" + parts.substr(16) + "\r\n0\r\n\r\n");
    // The body follows the head at once, since a seed is one block of bytes and cannot wait for an
    // interim answer.
    write(root / "http_request" / "continue", head + "Expect: 100-continue\r\nContent-Length: "
                                                  + std::to_string(parts.size()) + "\r\n\r\n" + parts);
    write(root / "http_request" / "health", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

    const QString docx = QString::fromStdString((root / "docx" / "modele.docx").string());
    writeParagraphDocument(docx, {"Compte rendu {{titre}}", "{{resume}}", "Décisions : {{decisions}}"});

    // This seed and the three after it start with '{', an odd byte, so llm_answers_fuzz serves
    // them raw; a changed first byte with an even value leads to the wrapped form.
    write(root / "llm_answers" / "corrections",
          R"({"corrections":[{"avant":"Dupond","apres":"Dupont","raison":"nom"}]})");
    write(root / "llm_answers" / "summary",
          R"({"resume":"r","decisions":["d"],"actions":[{"qui":"Jean","quoi":"budget","echeance":"lundi"}],)"
          R"("points_ouverts":[],"champs":[{"nom":"lieu","valeur":"mairie"}],"intervenants":[{"label":"SPEAKER_00","nom":"Jean"}]})");
    write(root / "llm_answers" / "names", R"({"noms":[{"ecrit":"Dupond","nom_juste":"Dupont"}]})");
    // In a raw literal the backslashes reach the file, where they are JSON escapes: the text
    // member is itself a JSON document held in a string.
    write(root / "llm_answers" / "messages_answer",
          R"({"content":[{"type":"text","text":"{\"noms\":[]}"}],"usage":{"output_tokens":3}})");

    // The first literal is made a std::string so that + joins strings, and the NUL after it is
    // where the target splits tokenizer.json from config.json.
    write(root / "tokenizer_labels" / "unigram",
          std::string(R"({"added_tokens":[{"id":0,"content":"<s>"}],"model":{"type":"Unigram","unk_id":1,)"
                      R"("vocab":[["<s>",0.0],["<unk>",0.0],["▁Bon",-2.5],["jour",-3.0],["▁",-1.0],["a",-4.0]]}})")
              + std::string(1, '\0') + R"({"id2label":{"0":"O","1":"B-PER","2":"I-LOC","3":"B-ORG","4":"I-MISC"}})");

    write(root / "settings_file" / "complete",
          "[server]\nport=0\napi_key=0123456789abcdef0123456789abcdef\n[smtp]\nuser=moi@example.org\npassword=ab cd\n"
          "[mail]\nto=a@example.org, b@example.org\n[relecture]\nfournisseur= OpenAI \n[diarisation]\nseuil=1.5\n");

    write(root / "lexicon" / "entries", "# lexique\nconseil municipale => conseil municipal\nSaint Etienne => Saint-Étienne\n");

    // In SMTP a hyphen after the code announces another line and a space marks the last one, so
    // this reply is complete at its third line.
    write(root / "smtp_reply" / "ehlo", "250-mail.test\r\n250-SIZE 1000\r\n250 AUTH PLAIN\r\n");
    write(root / "smtp_reply" / "refusal", "535 5.7.8 refusé\r\n");
    return 0;
}
