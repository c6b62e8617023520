// What the desktop program asks of one recording import.
#pragma once

#include <QString>

struct ImportRequest {
    QString filePath;                   // the recording the user chose
    QString dataDir;                    // where the meeting folders are
    QString participants;
    QString instruction;                // always empty from the import dialog
    bool useAi = true;
};
