// The high-contrast theme's colours: WCAG's measure itself, and the product's own text and
// ground pairs, each pushed to AA or better.
#include "display/Theme.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(ThemeTest, ContrastIsWcagsMeasure)
{
    EXPECT_DOUBLE_EQ(contrastRatio(0x000000, 0xFFFFFF), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(0x457B9D, 0x457B9D), 1.0);
    EXPECT_NEAR(contrastRatio(0xFFFFFF, 0x767676), 4.54, 0.01); // the usual grey that just passes
    EXPECT_EQ(themeNamed("high-contrast"), ThemeKind::HighContrast);
    EXPECT_EQ(themeNamed("standard"), ThemeKind::Standard);
    EXPECT_FALSE(themeNamed("dark"));
}

TEST(ThemeTest, HighContrastPushesEveryPairOfTheProductToAa)
{
    struct Pair {
        std::uint32_t text;
        std::uint32_t ground;
    };
    // Texts on the grounds they are drawn on: menu labels on the bar's buttons, row texts on
    // cards and on the highlight, the login's hint on its band, the chat on its sheet.
    const Pair pairs[] = { { 0xFFFFFF, 0x457B9D }, { 0x505058, 0xEDEDF0 }, { 0x1C3A78, 0xFFFFFF }, { 0xFFFFFF, 0xCC6600 },
        { 0x90A4AE, 0x0B2239 }, { 0x000000, 0xD8D8DC }, { 0xBBCBD2, 0x102A43 } };
    const Theme standard;
    const Theme high(ThemeKind::HighContrast);
    for (const Pair& pair : pairs) {
        EXPECT_EQ(standard.text(pair.text), pair.text);
        EXPECT_EQ(standard.fill(pair.ground), pair.ground);
        const double ratio = contrastRatio(high.text(pair.text), high.fill(pair.ground));
        EXPECT_GE(ratio, 4.5) << std::hex << pair.text << " on " << pair.ground;
        // Never worse than it was.
        EXPECT_GE(ratio, contrastRatio(pair.text, pair.ground)) << std::hex << pair.text << " on " << pair.ground;
    }
    // A hue survives: a dark blue stays blue, only darker.
    const std::uint32_t blue = high.fill(0x1C3A78);
    EXPECT_GT(blue & 0xFF, (blue >> 16) & 0xFF);
}

} // namespace
} // namespace quillo
