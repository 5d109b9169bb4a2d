#pragma once
// TouchRoomList: the list of room rows. Ticks every 33 ms, one pixel between rows.

#include "platform/Timers.h"
#include "widgets/ITouchRoomListItemRenderer.h"
#include "widgets/ListRoomItemEvent.h"
#include "widgets/TouchListOf.h"

namespace quillo {

class TouchRoomList final : public TouchListOf<ITouchRoomListItemRenderer, ListRoomItemEvent> {
public:
    static constexpr TouchListTraits kTraits { 33, 1, false, false };

    TouchRoomList(Timers& timers, double width, double height)
        : TouchListOf(timers, width, height, kTraits)
    {
    }
};

} // namespace quillo
