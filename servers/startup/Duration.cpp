/*
 * Reads a decimal number with an optional unit by hand, so no locale plays a part and signs or
 * exponents fail as unknown characters.
 */
#include "startup/Duration.h"

#include <array>
#include <utility>

namespace quillo::startup {

std::optional<double> parseDurationSeconds(std::string_view text)
{
    if (text.empty() || text.size() > 32)
        return std::nullopt;
    // "ms" has to come before "s": otherwise "250ms" would lose only its "s" and fail on the 'm'
    // that is left.
    static constexpr std::array<std::pair<std::string_view, double>, 4> kUnits { { { "ms", 0.001 }, { "s", 1 }, { "m", 60 },
        { "h", 3600 } } };
    double unit = 1;
    for (const auto& [suffix, factor] : kUnits) {
        if (text.size() > suffix.size() && text.ends_with(suffix)) {
            text.remove_suffix(suffix.size());
            unit = factor;
            break;
        }
    }
    double whole = 0;
    double fraction = 0;
    double scale = 1;
    bool digits = false;
    bool point = false;
    for (char c : text) {
        // A second point falls through to the refusal below. ".5" and "5." are accepted, "." alone
        // is not, having no digit.
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (point) {
                scale /= 10;
                fraction += (c - '0') * scale;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    const double seconds = (whole + fraction) * unit;
    // Applied after the unit: "8784h" is exactly the 366 days allowed, "8785h" is refused.
    if (seconds > kMaxDurationSeconds)
        return std::nullopt;
    return seconds;
}

} // namespace quillo::startup
