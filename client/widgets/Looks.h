#pragma once
// Looks: the colours and strengths the panels and the board set from code (the layouts carry
// their own), kept together so that a theme can replace them in one place.

#include <cstdint>

namespace quillo::looks {

// The line an empty list shows in its place ("no contacts yet").
inline constexpr std::uint32_t kEmptyNote = 0x5C6773;
inline constexpr double kEmptyNoteSize = 18;
// A button that needs a choice first is drawn this opaque until there is one.
inline constexpr double kWaitingAlpha = 0.4;

} // namespace quillo::looks
