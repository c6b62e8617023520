// Message boxes whose text is plain text: the file names, paths and server messages they carry
// are shown as written, never read as markup.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// A modal box with an OK button; returns when it is closed.
void showPlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);
