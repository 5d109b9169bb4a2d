#pragma once
// ListItemEvent: what a user row and its list raise about the row.

#include "widgets/ITouchListItemRenderer.h"
#include "widgets/TouchItemEvent.h"
#include "widgets/UserRowEventTypes.h"

namespace quillo {

class ListItemEvent final : public TouchItemEvent<ITouchListItemRenderer>, public UserRowEventTypes {
public:
    using TouchItemEvent::TouchItemEvent;
};

} // namespace quillo
