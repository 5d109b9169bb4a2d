// Durations in flags and config files: seconds, as a plain decimal number ("30", "1.5"), or
// with a unit ("250ms", "30s", "5m", "2h"). Nothing else: no sign, no exponent, no spaces.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quillo::startup {

// At most a year, so that any duration fits the clocks' integer counts.
inline constexpr double kMaxDurationSeconds = 366.0 * 24 * 3600;

std::optional<double> parseDurationSeconds(std::string_view text);

inline std::chrono::milliseconds toMillis(double seconds)
{
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

} // namespace quillo::startup
