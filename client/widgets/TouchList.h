#pragma once
// TouchList: the list of user rows (room users, chat partners, contacts, search results,
// banned users). Ticks every 23 ms, one pixel between rows; raises a row's "PrivatChatUser"
// again as its own; can bring a user who wrote privately to the top (showChatItem).

#include "platform/Timers.h"
#include "widgets/ITouchListItemRenderer.h"
#include "widgets/ListItemEvent.h"
#include "widgets/TouchListOf.h"

#include <string>
#include <string_view>

namespace quillo {

class TouchList final : public TouchListOf<ITouchListItemRenderer, ListItemEvent> {
public:
    static constexpr TouchListTraits kTraits { 23, 1, true, false };

    TouchList(Timers& timers, double width, double height)
        : TouchListOf(timers, width, height, kTraits)
    {
    }

    // Every row of user `name` gets privatchat `flag` and moves to the top; the row that stood
    // there takes its place.
    void showChatItem(std::string_view name, std::string flag);
};

} // namespace quillo
