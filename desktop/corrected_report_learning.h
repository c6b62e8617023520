// Learning lexicon entries from a report that the user corrected, and opening the lexicon.
//
// GUI thread only; the dialogs are modal and the comparison runs while the GUI waits.
#pragma once

#include <QString>

class QWidget;

// Title of the checklist dialog and of every message box of learnFromCorrectedReport.
extern const QString learnDialogTitle;

// Asks for the corrected .docx, compares it with the generated report of the same meeting and
// adds the corrections left checked to the lexicon; the number of entries written.
int learnFromCorrectedReport(QWidget* parent, const QString& dataDir);

// Creates the lexicon when missing and opens it, detached, in the user's text editor
// ($VISUAL, else $EDITOR, else the desktop's handler through xdg-open).
void openLexiconInEditor(const QString& dataDir);
