#include "room/ChatGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillo {

namespace {

constexpr double kTitleLines = 80;  // below the buttons: the room title and the conversation's name
constexpr double kMenuBarExtra = 110; // the menu bar's band is W/6 + this

double sane(double size)
{
    return std::isfinite(size) ? std::max(0.0, size) : 0.0;
}

} // namespace

ChatGeometry ChatGeometry::compute(double width, double height)
{
    ChatGeometry g;
    double w = sane(width);
    double h = sane(height);
    g.width = w;
    g.buttonSpacing = w / 6;
    g.unit = w / 6;
    g.boardY = ((w / 2) * 1.333) / 1.078;
    double bottom = h - w / 6 - kMenuBarExtra; // the board ends here (stage coordinates)

    auto needed = [&] { return g.unit + kTitleLines + kMinMessageHeight + g.unit; };
    if (g.boardY + needed() > bottom)
        g.boardY = std::max(0.0, bottom - needed());
    if (g.boardY + needed() > bottom)
        g.unit = std::min(w / 6, std::max(kMinUnit, (bottom - g.boardY - kTitleLines - kMinMessageHeight) / 2));

    g.headerHeight = g.unit + kTitleLines;
    g.heightLeft = std::max(0.0, bottom - g.boardY);
    g.footerY = std::max(g.headerHeight, g.heightLeft - g.unit);
    g.messageHeight = g.footerY - g.headerHeight;
    return g;
}

} // namespace quillo
