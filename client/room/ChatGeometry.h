#pragma once
// ChatGeometry: where the chat board and its parts go on a screen W × H. The board sits right
// below the video row, at y = ((W/2) × 1.333) / 1.078, and ends above the menu bar's band
// (W/6 + 110 high); its header is a row of W/6 buttons plus 80 for the title lines, its footer
// W/6 high, and the messages get what lies between.
//
// On screens too low for that (landscape, small phones) the formulas leave the messages no room
// or less than none. Then the board first moves up over the video row (not above the top),
// and if that is still not enough its buttons and footer shrink (down to kMinUnit): the message
// area keeps at least kMinMessageHeight where the screen allows it, and no size is negative.

namespace quillo {

struct ChatGeometry {
    static constexpr double kMinMessageHeight = 44;
    static constexpr double kMinUnit = 56;

    double width { 0 };        // W
    double boardY { 0 };       // the board's y on the stage
    double unit { 0 };         // side of a header button and height of the footer (W/6 unless too low)
    double buttonSpacing { 0 }; // the header buttons' x step: W/6
    double headerHeight { 0 }; // unit + 80
    double heightLeft { 0 };   // from the board's top to the menu bar's band
    double footerY { 0 };      // in the board
    double messageHeight { 0 }; // A: from the header's bottom to the footer, never negative

    static ChatGeometry compute(double width, double height);
};

} // namespace quillo
