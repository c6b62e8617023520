// Opens a text file in the user's editor, detached: $VISUAL, else $EDITOR, else xdg-open; and
// any file in the program the desktop chooses for it.
#pragma once

#include <QString>

#include <functional>

class QObject;

void openInTextEditor(const QString& path);

// Hands the file to xdg-open and returns at once. done(false) follows when the opener cannot
// start or reports that nothing could open the file, done(true) when it ended well; neither
// while it still runs. done runs on the calling thread, unless context is destroyed first.
void openWithDesktop(const QString& path, QObject* context, std::function<void(bool opened)> done);
