#pragma once
// TouchTranslateList: the list of language rows. Ticks every 23 ms, three pixels between rows;
// raises a row's "PrivatChatUser" again as its own.

#include "platform/Timers.h"
#include "widgets/ITouchTranslateListItemRenderer.h"
#include "widgets/ListTranslateItemEvent.h"
#include "widgets/TouchListOf.h"

namespace quillo {

class TouchTranslateList final : public TouchListOf<ITouchTranslateListItemRenderer, ListTranslateItemEvent> {
public:
    static constexpr TouchListTraits kTraits { 23, 3, true, false };

    TouchTranslateList(Timers& timers, double width, double height)
        : TouchListOf(timers, width, height, kTraits)
    {
    }
};

} // namespace quillo
