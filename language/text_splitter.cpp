// Sentence ends, word counts and the packing of sentences into pieces.
#include "language/text_splitter.h"

#include "common/meeting_format.h"

#include <string_view>

namespace {

// Cuts text into sentences and packs them into pieces of a limited number of words.
// splitIntoPieces separates the paragraphs and hands each to packSentences, so a piece never spans
// two paragraphs. packSentences and lastSentence both walk the text with nextSentenceEnd, each end
// serving as the next start, and trim the slices themselves.
const char* const sentenceMarks = ".?!";

// Number of maximal runs of bytes other than ' '.
int wordCount(const std::string& sentence)
{
    int count = 0;
    for (size_t i = 0; i < sentence.size(); ++i) {
        if (sentence[i] != ' ' && (i == 0 || sentence[i - 1] == ' '))
            ++count;
    }
    return count;
}

} // namespace

// A mark counts only before a space or the end, so "3.5" is not cut and "..." ends after its last
// dot. The result is greater than from whenever from is inside the text, which is what lets the
// callers' loops finish.
size_t nextSentenceEnd(const std::string& text, size_t from)
{
    size_t found = text.find_first_of(sentenceMarks, from);
    while (found != std::string::npos) {
        const size_t i = found + 1;
        if (i == text.size() || text[i] == ' ')
            return i;
        found = text.find_first_of(sentenceMarks, i);
    }
    return text.size();
}

std::string trimSpaces(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// With maxWords 5, sentences of 3, 2 and 4 words give two pieces: 3 + 2 fits exactly, then 5 + 4
// exceeds the limit. A mark set apart by a space counts as a word, so "Oui !" counts 2.
std::vector<std::string> packSentences(const std::string& paragraph, int maxWords)
{
    std::vector<std::string> pieces;
    std::string current;
    int words = 0;
    size_t position = 0;
    while (position < paragraph.size()) {
        const size_t end = nextSentenceEnd(paragraph, position);
        const std::string sentence = trimSpaces(paragraph.substr(position, end - position));
        const int count = wordCount(sentence);
        // Without the words > 0 test, an overlong first sentence would push an empty piece before
        // itself.
        if (words > 0 && words + count > maxWords) {
            pieces.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before being filled
            // again.
            current.clear();
            words = 0;
        }
        if (!sentence.empty()) {
            if (!current.empty())
                current += ' ';
            current += sentence;
            words += count;
        }
        position = end;
    }
    if (!current.empty())
        pieces.push_back(std::move(current));
    return pieces;
}

std::vector<std::string> splitIntoPieces(const std::string& text, int maxWords)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t separator = text.find(paragraphSeparator, start);
        const size_t end = separator == std::string::npos ? text.size() : separator;
        std::vector<std::string> packed = packSentences(text.substr(start, end - start), maxWords);
        for (std::string& piece : packed)
            pieces.push_back(std::move(piece));
        if (separator == std::string::npos)
            break;
        // Adjacent separators yield an empty paragraph, which packs into no piece.
        start = separator + std::string_view(paragraphSeparator).size();
    }
    return pieces;
}

std::string lastSentence(const std::string& text)
{
    std::string last;
    size_t position = 0;
    while (position < text.size()) {
        const size_t end = nextSentenceEnd(text, position);
        std::string sentence = trimSpaces(text.substr(position, end - position));
        if (!sentence.empty())
            last = std::move(sentence);
        position = end;
    }
    return last;
}
