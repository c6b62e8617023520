// The placeholders of a Word template that the reports always fill; any other is a free one.
#pragma once

namespace Placeholder {

inline constexpr char kDate[] = "date";
inline constexpr char kParticipants[] = "participants";
inline constexpr char kOverview[] = "resume";
inline constexpr char kDecisions[] = "decisions";
inline constexpr char kOpenPoints[] = "points_en_suspens";
inline constexpr char kText[] = "texte";

inline constexpr const char* kReserved[] = {kDate, kParticipants, kOverview, kDecisions, kOpenPoints, kText};

} // namespace Placeholder
