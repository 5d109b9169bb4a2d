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
// The people beside the video row on a wide screen: the title, the names, and the presence dots
// (free for a call, or in one).
inline constexpr std::uint32_t kPeopleTitle = 0x8ECAE6;
inline constexpr std::uint32_t kPeopleName = 0xFFFFFF;
inline constexpr std::uint32_t kPresenceFree = 0x2A9D8F;
inline constexpr std::uint32_t kPresenceBusy = 0xE9A23B;

} // namespace quillo::looks
