// The levels of the dashboard's status dots and their colours.
#pragma once

#include <QString>

enum class StatusLevel { Ok, Warning, Error, Idle };

// Colour name of a level.
QString statusLevelColor(StatusLevel level);
