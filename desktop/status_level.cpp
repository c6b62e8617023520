// Colours of the status levels.
#include "desktop/status_level.h"

QString statusLevelColor(int level)
{
    switch (level) {
    case StatusLevel::Ok:
        return QStringLiteral("#22b35e");
    case StatusLevel::Warning:
        return QStringLiteral("#f0a020");
    case StatusLevel::Error:
        return QStringLiteral("#e5484d");
    default:
        return QStringLiteral("#9aa3b5");
    }
}
