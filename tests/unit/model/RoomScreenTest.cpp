// How the room's screen is shared: the phone figures where a phone column fits, two panes on a
// wide screen, and on every screen the parts lie on the stage without covering one another.

#include "model/RoomScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quillo {
namespace {

struct Box {
    const char* name;
    double x, y, width, height;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
};

std::vector<Box> partsOf(const RoomScreen& s)
{
    return {
        { "video row", 0, 0, s.videoWidth, s.videoHeight },
        { "chat board", s.chatX, s.chatY, s.chatWidth, s.chatBottom - s.chatY },
        { "menu bar", 0, s.barY, s.barWidth, s.barWidth / 6 },
        { "banner", RoomScreen::kBannerX, s.height - RoomScreen::kBannerAboveBottom, RoomScreen::kBannerWidth,
            RoomScreen::kBannerHeight },
    };
}

bool overlap(const Box& a, const Box& b)
{
    constexpr double e = 1e-9;
    return a.x + e < b.right() && b.x + e < a.right() && a.y + e < b.bottom() && b.y + e < a.bottom();
}

TEST(RoomScreen, GivesThePhoneFiguresOnAPhoneAndTwoPanesOnAWideScreen)
{
    struct Case {
        double width, height;
        bool wide;
        double videoWidth, videoHeight, chatX, chatY, chatWidth, chatBottom, barWidth, barY;
    };
    const Case cases[] = {
        // The phone: the figures of the room's parts for W = 480, H = 800.
        { 480, 800, false, 480, 296.77, 0, 296.77, 480, 610, 480, 610 },
        // A desktop window: the video row and the bar fill the left pane, the bar right below
        // the row; the board runs to the bottom edge.
        { 1280, 800, true, 879.05, 543.49, 879.05, 0, 400.95, 800, 879.05, 543.49 },
        // A phone turned sideways: the same; the banner lies below the bar in the left pane.
        { 800, 480, true, 471.37, 291.44, 471.37, 0, 328.63, 480, 471.37, 291.44 },
        // A tablet on its side: the chat pane keeps its least width, the row stays short of the
        // bar.
        { 1024, 768, true, 704, 435.26, 704, 0, 320, 768, 704, 540.67 },
        // Very wide and low: the left pane is as wide as lets the video row stand above the bar.
        { 1920, 600, true, 624.25, 385.96, 624.25, 0, 1295.75, 600, 624.25, 385.96 },
        // Wider than a phone but too narrow for two panes: the phone column 0.6 H wide.
        { 600, 900, false, 540, 333.87, 0, 333.87, 540, 700, 540, 700 },
        // Tall: the same; the banner lies within the left pane.
        { 680, 1000, true, 360, 222.58, 360, 0, 320, 1000, 360, 830 },
        // Too narrow a left pane for the banner: the board ends above the banner's band.
        { 660, 1000, true, 340, 210.21, 340, 0, 320, 890, 340, 833.33 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const RoomScreen s = RoomScreen::of(c.width, c.height);
        EXPECT_EQ(s.wide, c.wide);
        EXPECT_NEAR(s.videoWidth, c.videoWidth, 0.01);
        EXPECT_NEAR(s.videoHeight, c.videoHeight, 0.01);
        EXPECT_NEAR(s.chatX, c.chatX, 0.01);
        EXPECT_NEAR(s.chatY, c.chatY, 0.01);
        EXPECT_NEAR(s.chatWidth, c.chatWidth, 0.01);
        EXPECT_NEAR(s.chatBottom, c.chatBottom, 0.01);
        EXPECT_NEAR(s.barWidth, c.barWidth, 0.01);
        EXPECT_NEAR(s.barY, c.barY, 0.01);
    }
}

TEST(RoomScreen, KeepsThePartsOnTheStageAndApartOnEveryScreenWithRoomForThem)
{
    // From 360 on: the banner, at a fixed place and of the standard size, needs 350.
    for (double w = 360; w <= 2560; w += 40) {
        for (double h = 480; h <= 1600; h += 40) {
            const RoomScreen s = RoomScreen::of(w, h);
            const std::vector<Box> parts = partsOf(s);
            // A phone too low for its column squeezes the board (ChatGeometry); there is nothing
            // to check but that the column stays on the stage.
            const bool fits = s.chatBottom >= s.chatY;
            for (const Box& part : parts) {
                EXPECT_GE(part.x, 0) << part.name << " at " << w << "x" << h;
                EXPECT_LE(part.right(), w + 1e-9) << part.name << " at " << w << "x" << h;
                EXPECT_GE(part.y, 0) << part.name << " at " << w << "x" << h;
                EXPECT_LE(part.bottom(), h + 1e-9) << part.name << " at " << w << "x" << h;
            }
            if (!fits) {
                EXPECT_FALSE(s.wide) << w << "x" << h;
                continue;
            }
            for (std::size_t i = 0; i < parts.size(); ++i)
                for (std::size_t j = i + 1; j < parts.size(); ++j)
                    EXPECT_FALSE(overlap(parts[i], parts[j]))
                        << parts[i].name << " and " << parts[j].name << " at " << w << "x" << h;
            // A wide screen is used to its right edge, and the left pane has no dead band between
            // the video row and the bar unless the chat pane is down to its least width.
            if (s.wide) {
                EXPECT_NEAR(s.chatX + s.chatWidth, w, 1e-9);
                EXPECT_GE(s.chatWidth, RoomScreen::kMinPaneWidth - 1e-9) << w << "x" << h;
                if (s.chatWidth > RoomScreen::kMinPaneWidth + 1e-9) {
                    EXPECT_NEAR(s.barY, s.videoHeight, 1e-9) << w << "x" << h;
                }
            }
        }
    }
}

TEST(RoomScreen, IsTotalOnNonsense)
{
    for (auto [w, h] : { std::pair { 0.0, 0.0 }, { -5.0, 800.0 }, { NAN, 800.0 }, { 480.0, INFINITY } }) {
        const RoomScreen s = RoomScreen::of(w, h);
        for (double v : { s.videoWidth, s.videoHeight, s.chatX, s.chatY, s.chatWidth, s.barWidth })
            EXPECT_TRUE(std::isfinite(v) && v >= 0) << w << "x" << h;
        EXPECT_TRUE(std::isfinite(s.barY) && std::isfinite(s.chatBottom));
    }
}

} // namespace
} // namespace quillo
