#pragma once
// ListWallItemEvent: what a wall row and its list raise about the row.

#include "widgets/ITouchWallListItemRenderer.h"
#include "widgets/TouchItemEvent.h"

namespace quillo {

class ListWallItemEvent final : public TouchItemEvent<ITouchWallListItemRenderer> {
public:
    using TouchItemEvent::TouchItemEvent;
};

} // namespace quillo
