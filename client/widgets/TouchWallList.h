#pragma once
// TouchWallList: the list of wall postings and comments. Ticks every 33 ms, one pixel between
// rows; a wall row's height follows its wrapped text, so resize() stacks the rows again from
// the top.

#include "platform/Timers.h"
#include "widgets/ITouchWallListItemRenderer.h"
#include "widgets/ListWallItemEvent.h"
#include "widgets/TouchListOf.h"

namespace quillo {

class TouchWallList final : public TouchListOf<ITouchWallListItemRenderer, ListWallItemEvent> {
public:
    static constexpr TouchListTraits kTraits { 33, 1, false, true };

    TouchWallList(Timers& timers, double width, double height)
        : TouchListOf(timers, width, height, kTraits)
    {
    }
};

} // namespace quillo
