// The user's Word template of the final report: its description, its choice and its removal.
//
// GUI thread only; the dialogs are modal. The log lines given back go to the window only.
#pragma once

#include <QString>

class QWidget;

// The text of the template card; isCustom tells whether the data folder holds a user template.
QString describeReportTemplate(const QString& dataDir, bool* isCustom);

// Asks for a .docx, checks that it reads, and stores it as the user template. logLine stays
// empty unless the copy was attempted.
void chooseReportTemplate(QWidget* parent, const QString& dataDir, QString* logLine);

// After confirmation removes the user template; logLine is set only when a file was removed.
void restoreDefaultTemplate(QWidget* parent, const QString& dataDir, QString* logLine);
