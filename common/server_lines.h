// Log lines that plenord and the desktop program write in the same words.
#pragma once

namespace ServerLine {

inline constexpr char kStopping[] = "arrêt en cours...";
inline constexpr char kStopped[] = "serveur arrêté";
inline constexpr char kLogUnopened[] = "journal impossible à ouvrir : ";   // then the log file's path

} // namespace ServerLine
