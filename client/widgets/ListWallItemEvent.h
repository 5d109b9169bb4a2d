#pragma once
// ListWallItemEvent: what a wall row and its list raise about the row.

#include "widgets/ITouchWallListItemRenderer.h"
#include "widgets/TouchItemEvent.h"

namespace quillo {

class ListWallItemEvent final : public TouchItemEvent<ITouchWallListItemRenderer> {
public:
    static constexpr const char* ITEM_SELECTED = "itemSelected";
    static constexpr const char* ITEM_PRESS = "itemPressed";

    using TouchItemEvent::TouchItemEvent;
};

} // namespace quillo
