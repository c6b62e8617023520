// The meeting context that the report worker hands to the document and mail builders.
#pragma once

#include <QString>

struct MeetingHeader {
    QString reference;                      // yyyyMMdd_HHmmss, names the meeting's files
    QString label;                          // always "Réunion"
    QString participants;                   // as stored, not trimmed
    bool rawMode = false;                   // the meeting asked for raw text (no AI)
};
