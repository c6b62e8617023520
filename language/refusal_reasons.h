// Why a proposed correction is refused, in the words of the log; both checks use the same ones.
#pragma once

namespace RefusalReason {

inline constexpr char kTooLong[] = "passage trop long";
inline constexpr char kPlaceholder[] = "repère de donnée personnelle modifié";
inline constexpr char kSound[] = "ne se prononce pas pareil";
// A control or direction character would change how the minutes show, unseen.
inline constexpr char kInvisible[] = "caractère invisible ou de contrôle ajouté";

} // namespace RefusalReason
