// The patterns Whisper is known to invent on silence, applied over UTF-8 bytes.
#include "pipeline/clean_transcript.h"

#include <regex>
#include <vector>

namespace {

// Cleans a transcript by running a fixed list of case-insensitive patterns over it in turn, then
// squeezing whitespace and trimming the ends. The list is compiled on first use and shared by
// later calls.
const std::vector<std::regex>& noisePatterns()
{
    static const std::vector<std::regex> patterns = [] {
        const auto flags = std::regex::ECMAScript | std::regex::icase;
        std::vector<std::regex> list;
        for (const char* pattern : {
                 R"(\[[^\]]*\])",
                 R"(\*[^*]*\*)",
                 R"(Sous-titrage Société Radio-Canada\.?)",
                 R"(Sous-titres réalisés par la communauté d'Amara\.org\.?)",
                 R"(Sous-titrage ST' ?501\.?)",
                 R"(Sous-titrage FR ?:[^.!?]*[.!?]?)",
                 R"(Merci d'avoir regardé( cette vidéo)?\s*[.!]*)",
             })
            list.emplace_back(pattern, flags);
        return list;
    }();
    return patterns;
}

} // namespace

std::string cleanTranscript(const std::string& text)
{
    std::string result = text;
    // A match becomes a space rather than nothing, so the words around it stay apart:
    // "oui[bruit]non" gives "oui non".
    for (const std::regex& pattern : noisePatterns())
        result = std::regex_replace(result, pattern, " ");
    static const std::regex spaces(R"(\s+)");
    result = std::regex_replace(result, spaces, " ");
    const size_t first = result.find_first_not_of(' ');
    // Text that held only noise or whitespace ends here as an empty string.
    if (first == std::string::npos)
        return {};
    const size_t last = result.find_last_not_of(' ');
    return result.substr(first, last - first + 1);
}
