// Writes seed inputs for the fuzz targets: valid and broken chunks, valid and broken forms.
#include "fixtures/ogg_opus_writer.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

void write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Form parts in field order, separated by NUL bytes.
std::string form(std::initializer_list<std::string> parts)
{
    std::string joined;
    size_t index = 0;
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
    std::filesystem::create_directories(root / "ogg_opus");
    std::filesystem::create_directories(root / "upload_form");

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

    write(root / "upload_form" / "chunk", form({"20250101_120000", "1", "true", "", "", "", "", "OggS...."}));
    write(root / "upload_form" / "record",
          form({"20250101_120000", "0", "false", "entreprise", "consigne", "Jean", "brut", "", "PK\x03\x04zip"}));
    write(root / "upload_form" / "bad_index", form({"20250101_120000", "100001", "false"}));
    return 0;
}
