#pragma once
// ListRoomItemEvent: what a room row and its list raise about the row.

#include "widgets/ITouchRoomListItemRenderer.h"
#include "widgets/TouchItemEvent.h"

namespace quillo {

class ListRoomItemEvent final : public TouchItemEvent<ITouchRoomListItemRenderer> {
public:
    static constexpr const char* ITEM_SELECTED = "itemSelected";
    static constexpr const char* ITEM_PRESS = "itemPressed";

    using TouchItemEvent::TouchItemEvent;
};

} // namespace quillo
