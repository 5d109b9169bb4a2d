#pragma once
// ListRoomItemEvent: what a room row and its list raise about the row.

#include "widgets/ITouchRoomListItemRenderer.h"
#include "widgets/TouchItemEvent.h"

namespace quillo {

class ListRoomItemEvent final : public TouchItemEvent<ITouchRoomListItemRenderer> {
public:
    using TouchItemEvent::TouchItemEvent;
};

} // namespace quillo
