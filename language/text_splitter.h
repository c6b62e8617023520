// Cutting a meeting text into pieces of whole sentences with a bounded number of words.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// All functions work on UTF-8 bytes: a sentence ends at '.', '?' or '!' followed by the
// byte ' ' or the end of the text, and ' ' is the only space.

// Paragraphs are cut at every "\n\n", then each paragraph is packed into pieces.
std::vector<std::string> splitIntoPieces(const std::string& text, int maxWords);

// Whole sentences joined by one space, at most maxWords words a piece unless one sentence
// alone is longer (it then stands alone).
std::vector<std::string> packSentences(const std::string& paragraph, int maxWords);

// The end of the sentence that starts at from: the index of the space that follows its
// punctuation, or the text length.
size_t nextSentenceEnd(const std::string& text, size_t from);

// The text without leading and trailing ' ' bytes.
std::string trimSpaces(const std::string& text);

// The last sentence whose trimmed form is not empty, trimmed; empty when there is none.
std::string lastSentence(const std::string& text);
