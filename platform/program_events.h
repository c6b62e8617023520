// The names by which plenord and the desktop program find each other's events and lock.
#pragma once

namespace ProgramEvents {

inline constexpr char kStop[] = "Local\\PlenoraStop";         // set: every running server stops
inline constexpr char kShow[] = "Local\\PlenoraShow";         // set: the running window shows itself
inline constexpr char kInstance[] = "Local\\PlenoraInstance"; // held by the one desktop program

} // namespace ProgramEvents
