#pragma once
// ListTranslateItemEvent: what a language row and its list raise about the row.

#include "widgets/ITouchTranslateListItemRenderer.h"
#include "widgets/TouchItemEvent.h"
#include "widgets/UserRowEventTypes.h"

namespace quillo {

class ListTranslateItemEvent final : public TouchItemEvent<ITouchTranslateListItemRenderer>, public UserRowEventTypes {
public:
    using TouchItemEvent::TouchItemEvent;
};

} // namespace quillo
