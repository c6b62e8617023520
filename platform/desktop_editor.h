// Opens a text file in the user's editor, detached: $VISUAL, else $EDITOR, else xdg-open.
#pragma once

#include <QString>

void openInTextEditor(const QString& path);
