#include "room/ChatGeometry.h"

#include "model/RoomScreen.h"

#include <algorithm>

namespace quillo {

namespace {

constexpr double kTitleLines = RoomScreen::kBoardTitleLines; // below the buttons: the room title and the conversation's name

} // namespace

ChatGeometry ChatGeometry::compute(double stageWidth, double stageHeight, bool compactRow)
{
    const RoomScreen screen = RoomScreen::of(stageWidth, stageHeight, compactRow);
    ChatGeometry g;
    const double w = screen.chatWidth;
    const double bottom = screen.chatBottom; // the board ends here (stage coordinates)
    g.width = w;
    g.boardX = screen.chatX;
    g.boardY = screen.chatY;
    g.buttonSpacing = w / 6;
    // A wide board keeps the phone's scale: its buttons and footer grow no larger than there.
    g.unit = std::min(w / 6, kMaxUnit);

    auto needed = [&] { return g.unit + kTitleLines + kMinMessageHeight + g.unit; };
    if (g.boardY + needed() > bottom)
        g.unit = std::min(g.unit, std::max(kMinUnit, (bottom - g.boardY - kTitleLines - kMinMessageHeight) / 2));
    if (g.boardY + needed() > bottom)
        g.boardY = std::max(0.0, bottom - needed());

    g.headerHeight = g.unit + kTitleLines;
    g.heightLeft = std::max(0.0, bottom - g.boardY);
    g.footerY = std::max(g.headerHeight, g.heightLeft - g.unit);
    g.messageHeight = g.footerY - g.headerHeight;
    return g;
}

} // namespace quillo
