// standInVocabulary lists the text tokens of the stand-in model: every single byte, then
// synthetic letter groups, in the count of Whisper's multilingual tokenizer.
#pragma once

#include <string>
#include <vector>

// Text tokens before end-of-text in the multilingual vocabulary; whisper.cpp places the
// special, language and timestamp tokens after them itself.
constexpr int kTextTokenCount = 50257;

// The one word the stand-in model transcribes, and its token id.
constexpr int kSpokenToken = 256;
extern const char* const kSpokenWord;

// kTextTokenCount distinct byte strings; ids 0-255 are the single bytes, so any UTF-8 prompt
// tokenizes without unknown pieces.
std::vector<std::string> standInVocabulary();
