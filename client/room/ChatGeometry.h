#pragma once
// ChatGeometry: where the chat board and its parts go on a screen W × H. The board takes the
// place RoomScreen gives it: on a phone right below the video row, at y = ((W/2) × 1.333) / 1.078,
// ending above the menu bar's band (W/6 + 110 high); on a wide screen the right pane from the
// top. Its header is a row of buttons a sixth of the board's width square plus 80 for the title
// lines, its footer as high as a button, and the messages get what lies between.
//
// On phones too low for that the formulas leave the messages no room or less than none. Then
// the buttons and the footer shrink first (down to kMinUnit); only if that is not enough does
// the board move up over the video row (not above the top). The message area keeps at least
// kMinMessageHeight where the screen allows it, and no size is negative.

#include "model/RoomScreen.h"

namespace quillo {

struct ChatGeometry {
    static constexpr double kMinMessageHeight = RoomScreen::kLeastMessages;
    static constexpr double kMinUnit = 56;
    static constexpr double kMaxUnit = RoomScreen::kMaxBoardButton; // a 480-wide phone's

    double width { 0 }; // the board's width (W on a phone)
    double boardX { 0 }; // the board's place on the stage
    double boardY { 0 };
    double unit { 0 }; // side of a header button and height of the footer (width/6 unless too low)
    double buttonSpacing { 0 }; // the header buttons' x step: width/6
    double headerHeight { 0 }; // unit + 80
    double heightLeft { 0 }; // from the board's top to where it has to end
    double footerY { 0 }; // in the board
    double messageHeight { 0 }; // A: from the header's bottom to the footer, never negative

    // `compactRow`: the video row is the compact strip (RoomScreen).
    static ChatGeometry compute(double stageWidth, double stageHeight, bool compactRow = false);
};

} // namespace quillo
