// standInVocabulary: bytes, the spoken word, then lower-case letter groups with and without
// a leading space, shortest first.
#include "stand_in_vocabulary.h"

const char* const kSpokenWord = " Bonjour";

namespace {

// Appends every string of `length` lower-case letters (with `prefix`) until the list is full.
void appendLetterGroups(std::vector<std::string>& tokens, int length, const std::string& prefix)
{
    std::string group(size_t(length), 'a');
    while (tokens.size() < size_t(kTextTokenCount)) {
        tokens.push_back(prefix + group);
        int i = length - 1;
        while (i >= 0 && group[size_t(i)] == 'z') {
            group[size_t(i)] = 'a';
            --i;
        }
        if (i < 0) {
            return;
        }
        ++group[size_t(i)];
    }
}

} // namespace

std::vector<std::string> standInVocabulary()
{
    std::vector<std::string> tokens;
    tokens.reserve(kTextTokenCount);
    for (int byte = 0; byte < 256; ++byte) {
        tokens.emplace_back(1, char(byte));
    }
    tokens.emplace_back(kSpokenWord);
    for (int length = 2; tokens.size() < size_t(kTextTokenCount); ++length) {
        appendLetterGroups(tokens, length, " ");
        appendLetterGroups(tokens, length, "");
    }
    return tokens;
}
