// The desktop's colours by what they mean; widgets, painters and rich texts take them from here.
#pragma once

#include <QColor>
#include <QString>

namespace Palette {

inline constexpr char kGreen[] = "#22b35e";         // running, done, ok
inline constexpr char kAmber[] = "#f0a020";         // starting, stopping, to be set
inline constexpr char kRed[] = "#e5484d";           // stopped, failed
inline constexpr char kBlue[] = "#2f6bff";          // the accent: AI, spinner, glyphs
inline constexpr char kIdleGrey[] = "#9aa3b5";      // nothing to report
inline constexpr char kWaitingGrey[] = "#b4bccb";   // a step not reached yet
inline constexpr char kMutedText[] = "#6b7489";     // secondary lines
inline constexpr char kErrorText[] = "#c62828";
inline constexpr char kBlinkPale[] = "#f7b8ba";     // the live dot's other half-second
inline constexpr char kSidebarText[] = "#9fb0d9";
inline constexpr char kViolet[] = "#7b5cf6";        // end of the AI glyph's gradient
inline constexpr char kIconBackground[] = "#eaf0ff";
inline constexpr char kBannerStart[] = "#1b2a6b";
inline constexpr char kBannerMiddle[] = "#3a4fc4";
inline constexpr char kBannerEnd[] = "#8a5cf6";

// Badge of a meeting in the recent list: background, then text.
inline constexpr char kMailedBadge[] = "#e3f6ea";
inline constexpr char kMailedBadgeText[] = "#178a47";
inline constexpr char kInterruptedBadge[] = "#fde8e8";
inline constexpr const char* kInterruptedBadgeText = kErrorText;
inline constexpr char kRunningBadge[] = "#e6edff";
inline constexpr const char* kRunningBadgeText = kBlue;

inline QString name(const char* colour)
{
    return QString::fromLatin1(colour);
}

inline QColor color(const char* colour, int alpha = 255)
{
    QColor c(name(colour));
    c.setAlpha(alpha);
    return c;
}

} // namespace Palette
