#pragma once
// ListTranslateItemEvent: what a language row and its list raise about the row.

#include "widgets/ITouchTranslateListItemRenderer.h"
#include "widgets/TouchItemEvent.h"

namespace quillo {

class ListTranslateItemEvent final : public TouchItemEvent<ITouchTranslateListItemRenderer> {
public:
    static constexpr const char* ITEM_SELECTED = "itemSelected";
    static constexpr const char* ITEM_PRESS = "itemPressed";
    static constexpr const char* PRIVATCHAT_USER = "PrivatChatUser";
    static constexpr const char* REQUEST_PRIVAT_CALL_USER = "requestPrivatCallUser";
    static constexpr const char* CAMERA_CONTROL_USER = "cameraControlUser";
    static constexpr const char* MIC_CONTROL_USER = "micControlUser";
    static constexpr const char* ROLE_CONTROL_USER = "roleControlUser";

    using TouchItemEvent::TouchItemEvent;
};

} // namespace quillo
