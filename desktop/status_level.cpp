// Colours of the status levels.
#include "desktop/status_level.h"

#include "desktop/palette.h"

// Maps a status level to the name of a palette colour; Idle leaves the switch and takes the grey
// at the end, as would a value outside the enum.
QString statusLevelColor(StatusLevel level)
{
    switch (level) {
    case StatusLevel::Ok:
        return Palette::name(Palette::kGreen);
    case StatusLevel::Warning:
        return Palette::name(Palette::kAmber);
    case StatusLevel::Error:
        return Palette::name(Palette::kRed);
    case StatusLevel::Idle:
        break;
    }
    return Palette::name(Palette::kIdleGrey);
}
