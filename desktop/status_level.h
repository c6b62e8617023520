// The levels of the dashboard's status dots and their colours.
#pragma once

#include <QString>

namespace StatusLevel {
enum Value : int { Ok = 0, Warning = 1, Error = 2, Idle = 3 };
}

// Colour name of a level; any unknown level is Idle's grey.
QString statusLevelColor(int level);
