// A word correction proposed by a language model, the reader of the models' answers, and
// the grammar and user message of the local model's check requests.
#pragma once

#include <string>
#include <vector>

struct CorrectionProposal {
    std::string first;   // the passage as the text writes it ("avant"), UTF-8
    std::string second;  // its proposed replacement ("apres"), UTF-8
};

// The GBNF grammar (start rule "root") that forces the local model to answer with a JSON
// array of at most 16 {"avant", "apres"} objects of 1 to 80 characters each.
const std::string& correctionsGrammar();

// The local model's user message: the optional context, then the text to check.
std::string buildCheckPrompt(const std::string& context, const std::string& text);

// Appends the proposals of a JSON answer: the top-level array, or else the array under
// "corrections". True when such an array was found (also an empty one); false, with
// nothing appended, otherwise.
bool parseCorrections(const std::string& jsonText, std::vector<CorrectionProposal>& proposals);
