#pragma once
// Theme: the colours the window paints with. The standard theme paints every colour as the
// components chose it. The high-contrast theme drives every colour to one of two ends, keeping
// its hue: a colour darker than kMiddle (relative luminance) goes down to at most kDarkest, a
// lighter one up to at least kLightest — texts, fills (shapes, clips' graphics, text boxes,
// gradients, vector icons) and outlines alike. A text was chosen to stand out from its ground,
// so the two lie on either side of the middle and end up at 11:1 or more apart (WCAG AA asks
// 4.5:1). Pictures (bitmaps, video) are painted as they are.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillo {

enum class ThemeKind { Standard, HighContrast };

// "standard" or "high-contrast"; nothing for another word.
std::optional<ThemeKind> themeNamed(std::string_view name);
const char* themeName(ThemeKind kind);

// WCAG's relative luminance of an sRGB colour (0xRRGGBB), 0 to 1.
double relativeLuminance(std::uint32_t rgb);
// (lighter + 0.05) / (darker + 0.05): 1 to 21.
double contrastRatio(std::uint32_t a, std::uint32_t b);

class Theme {
public:
    static constexpr double kDarkest = 0.03;
    static constexpr double kLightest = 0.85;
    static constexpr double kMiddle = 0.3;

    explicit Theme(ThemeKind kind = ThemeKind::Standard)
        : m_kind(kind)
    {
    }
    ThemeKind kind() const { return m_kind; }

    std::uint32_t fill(std::uint32_t rgb) const { return apply(rgb); }
    std::uint32_t text(std::uint32_t rgb) const { return apply(rgb); }
    std::uint32_t outline(std::uint32_t rgb) const { return apply(rgb); }

    // The colour as this theme paints it.
    std::uint32_t apply(std::uint32_t rgb) const;
    // A colour of a ground of that mean luminance (a gradient's stop): it goes the way the
    // ground as a whole goes.
    std::uint32_t groundOf(std::uint32_t rgb, double meanLuminance) const;

private:
    ThemeKind m_kind;
};

} // namespace quillo
