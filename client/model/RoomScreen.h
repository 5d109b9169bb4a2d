#pragma once
// RoomScreen: how the room's screen is shared among its parts. It follows from the stage's
// width W and height H alone, so the shell, the participants controller, the chat board and the
// menu bar — each given W and H with SCALE_CHANGED — agree on it without asking one another.
//
// Phone (W ≤ 0.6 H): one column, W wide. The video row lies at the top, ((W/2) × 1.333) / 1.078
// high; the chat board starts right below it; the menu bar (six buttons W/6 square) sits
// directly above the advertising banner, which the shell shows at (30, H − 110).
//
// Wide (a desktop window, a phone turned sideways, W > 0.6 H and room for two panes of at least
// kMinPaneWidth): two panes side by side. The left pane, P wide, is a short phone column: the
// video row P wide at the top, the menu bar (buttons P/6) above the banner. The chat board takes
// the right pane, W − P wide, from the top to the bottom edge (or to the banner's band, should
// the banner reach into it). P is the width at which the video row and the bar fill the pane's
// height down to the banner, the bar right below the row, as long as that leaves the chat pane
// kMinPaneWidth; where it would not, the chat pane gets that much and the row stays a little
// short of the bar.
//
// A screen wider than 0.6 H but too narrow for two panes gets the phone column 0.6 H wide at the
// left. A phone column too low for the chat board's least height below the video row gets a
// smaller row (narrower, at the left) in place of a board over the row.
//
// Compact (a phone column while no picture is shown: the own camera off, no call): the video
// row is a strip compactRowHeight(column) high across the column — the two halves as small tiles
// with the camera button — and the chat board starts right below it, taking the height the row
// gives up. Wide screens keep their row: the chat has its own pane there.

namespace quillo {

struct RoomScreen {
    // The banner: the standard size, at a fixed place from the bottom left corner.
    static constexpr double kBannerX = 30;
    static constexpr double kBannerAboveBottom = 110;
    static constexpr double kBannerWidth = 320;
    static constexpr double kBannerHeight = 50;
    // Width to height of the phone column (a 480 × 800 phone).
    static constexpr double kPhoneAspect = 0.6;
    static constexpr double kMinPaneWidth = 320;
    // The video row: each half of the row holds a window 1.333 times its width, of aspect 1.078.
    static constexpr double kWindowPerHalf = 1.333;
    static constexpr double kWindowAspect = 1.078;
    // Dialogs (a ringing call, the create-room form) are at most this wide on any screen, and
    // centred: on a desktop they keep the size they have on a phone, readable at a glance.
    static constexpr double kMaxDialogWidth = 480;

    // The compact strip's height for a column that wide: room for a 48 px camera button.
    static constexpr double kMinCompactRow = 60;
    static constexpr double kMaxCompactRow = 80;
    static double compactRowHeight(double columnWidth);

    bool wide { false };
    bool compact { false }; // the video row is the compact strip
    double width { 0 }; // W
    double height { 0 }; // H
    double videoWidth { 0 }; // the video row's width; its halves are half of it
    double videoHeight { 0 }; // ((videoWidth/2) × 1.333) / 1.078
    double chatX { 0 }; // the chat board's place and width
    double chatY { 0 };
    double chatWidth { 0 };
    double chatBottom { 0 }; // where the chat board has to end
    double barWidth { 0 }; // the menu bar's width: its buttons are barWidth/6 square
    double barY { 0 }; // H − barWidth/6 − 110

    // The chat board's buttons are a sixth of its width square, up to a phone's; its header
    // holds them and two title lines, its footer is a button high, and between them the
    // messages get at least kLeastMessages.
    static constexpr double kMaxBoardButton = 80;
    static constexpr double kBoardTitleLines = 80;
    static constexpr double kLeastMessages = 44;
    static double leastBoardHeight(double boardWidth);

    // `compactRow`: no picture is shown (applies to the phone column only).
    static RoomScreen of(double width, double height, bool compactRow = false);
};

} // namespace quillo
