// The masked material of one synthesis request.
#pragma once

#include <QString>
#include <QStringList>

struct SynthesisInput {
    QString instruction;     // masked writing instruction
    QString participants;    // masked participants text, as the phone sent it
    QStringList freeFields;  // free placeholders of the chosen Word template, in its order
    bool speakerTurns = false;  // the text is cut into "Intervenant N : " turns
    QString text;            // masked meeting text
};
