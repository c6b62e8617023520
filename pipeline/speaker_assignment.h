// Giving transcript segments their speakers and writing the speaker text.
#pragma once

#include "pipeline/speaker_records.h"

#include <QString>

#include <string>
#include <vector>

// Each non-empty segment gets the turn it overlaps most (else the nearest one); runs of one
// speaker become one paragraph. Speakers are renumbered from 1 in order of appearance.
std::vector<SpeakerParagraph> assignSpeakers(const std::vector<TimedText>& segments,
                                             const std::vector<SpeakerTurn>& turns);

// The highest speaker number, 0 for no paragraph.
int countSpeakers(const std::vector<SpeakerParagraph>& paragraphs);

// "Intervenant 1 : ..." paragraphs separated by one blank line.
std::string formatSpeakerText(const std::vector<SpeakerParagraph>& paragraphs);

// "Intervenant %1".
QString speakerLabel(int n);

// The number of names in a participant text ("Jean, Marie et Paul" gives 3).
int countParticipants(const QString& participants);
