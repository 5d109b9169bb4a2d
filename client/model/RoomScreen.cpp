#include "model/RoomScreen.h"

#include <algorithm>
#include <cmath>

namespace quillo {

namespace {

double sane(double size)
{
    return std::isfinite(size) ? std::max(0.0, size) : 0.0;
}

double rowHeight(double rowWidth)
{
    return ((rowWidth / 2) * RoomScreen::kWindowPerHalf) / RoomScreen::kWindowAspect;
}

} // namespace

double RoomScreen::compactRowHeight(double columnWidth)
{
    return std::clamp(sane(columnWidth) / 6, kMinCompactRow, kMaxCompactRow);
}

double RoomScreen::leastBoardHeight(double boardWidth)
{
    const double button = std::min(boardWidth / 6, kMaxBoardButton);
    return 2 * button + kBoardTitleLines + kLeastMessages;
}

RoomScreen RoomScreen::of(double width, double height, bool compactRow)
{
    RoomScreen s;
    const double w = sane(width);
    const double h = sane(height);
    s.width = w;
    s.height = h;
    s.wide = w > h * kPhoneAspect && w >= 2 * kMinPaneWidth;
    if (!s.wide) {
        const double column = std::min(w, h * kPhoneAspect);
        s.videoWidth = s.chatWidth = s.barWidth = column;
        s.videoHeight = rowHeight(column);
        s.barY = h - column / 6 - kBannerAboveBottom;
        s.chatBottom = s.barY;
        // A column too low for the board's least height below the row: the row gives way,
        // narrower and lower at the left, so that the board covers none of it.
        const double room = s.chatBottom - leastBoardHeight(column);
        if (s.videoHeight > room && room > 0) {
            s.videoHeight = room;
            s.videoWidth = room / rowHeight(1);
        }
        if (compactRow) {
            s.compact = true;
            s.videoWidth = column;
            s.videoHeight = std::min(s.videoHeight, compactRowHeight(column));
        }
        s.chatY = s.videoHeight;
        return s;
    }
    // The left pane: the video row and, right below it, the bar's band above the banner.
    const double band = rowHeight(1) + 1.0 / 6; // per pixel of pane width
    const double fill = (h - kBannerAboveBottom) / band;
    const double pane = std::max(0.0, std::min(fill, w - kMinPaneWidth));
    s.videoWidth = s.barWidth = pane;
    s.videoHeight = rowHeight(pane);
    s.barY = h - pane / 6 - kBannerAboveBottom;
    s.chatX = pane;
    s.chatY = 0;
    s.chatWidth = w - pane;
    const bool bannerInChatPane = kBannerX + kBannerWidth > pane;
    s.chatBottom = bannerInChatPane ? h - kBannerAboveBottom : h;
    return s;
}

} // namespace quillo
