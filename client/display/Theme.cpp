/*
 * Turns a chosen colour into the one to paint. The standard theme returns it untouched; the
 * high-contrast one measures its relative luminance, picks the dark or light end and searches by
 * halving for a colour that just gets there. The search measures the packed 8-bit colour, so
 * rounding can't push the result past the limit.
 */
#include "display/Theme.h"

#include <algorithm>
#include <cmath>

namespace quillo {

namespace {

double channel(std::uint32_t value)
{
    // The mask lets callers pass a shifted colour with higher channels still in it.
    const double c = static_cast<double>(value & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::uint32_t pack(double r, double g, double b)
{
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// The colour scaled towards black until its luminance is at most `most` (hue kept).
std::uint32_t darkenedTo(std::uint32_t rgb, double most)
{
    if (relativeLuminance(rgb) <= most)
        return rgb;
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // low always holds a factor that passed (0 is black) and high one that failed, so returning
    // low keeps the limit. Grey 0x808080, luminance about 0.22, ends at 0x303030, about 0.0296.
    double low = 0, high = 1;
    for (int i = 0; i < 24; ++i) {
        const double mid = (low + high) / 2;
        (relativeLuminance(pack(r * mid, g * mid, b * mid)) <= most ? low : high) = mid;
    }
    return pack(r * low, g * low, b * low);
}

// The colour mixed with white until its luminance is at least `least` (hue kept).
std::uint32_t lightenedTo(std::uint32_t rgb, double least)
{
    if (relativeLuminance(rgb) >= least)
        return rgb;
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // Here high is the end that always passes, since 1 gives white.
    double low = 0, high = 1;
    for (int i = 0; i < 24; ++i) {
        const double mid = (low + high) / 2;
        const std::uint32_t mixed = pack(r + (255 - r) * mid, g + (255 - g) * mid, b + (255 - b) * mid);
        (relativeLuminance(mixed) >= least ? high : low) = mid;
    }
    return pack(r + (255 - r) * high, g + (255 - g) * high, b + (255 - b) * high);
}

} // namespace

std::optional<ThemeKind> themeNamed(std::string_view name)
{
    if (name == "standard")
        return ThemeKind::Standard;
    if (name == "high-contrast")
        return ThemeKind::HighContrast;
    return std::nullopt;
}

const char* themeName(ThemeKind kind)
{
    return kind == ThemeKind::HighContrast ? "high-contrast" : "standard";
}

double relativeLuminance(std::uint32_t rgb)
{
    return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

double contrastRatio(std::uint32_t a, std::uint32_t b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::uint32_t Theme::groundOf(std::uint32_t rgb, double meanLuminance) const
{
    if (m_kind == ThemeKind::Standard)
        return rgb;
    // The ground's mean decides, not the stop's own luminance: a stop at 0.4 in a ground of mean
    // 0.2 is darkened, where apply() would lighten it.
    return meanLuminance < kMiddle ? darkenedTo(rgb, kDarkest) : lightenedTo(rgb, kLightest);
}

std::uint32_t Theme::apply(std::uint32_t rgb) const
{
    if (m_kind == ThemeKind::Standard)
        return rgb;
    return relativeLuminance(rgb) < kMiddle ? darkenedTo(rgb, kDarkest) : lightenedTo(rgb, kLightest);
}

} // namespace quillo
