// Removes markers and invented credit lines from transcript text.
#pragma once

#include <string>

std::string cleanTranscript(const std::string& text);
