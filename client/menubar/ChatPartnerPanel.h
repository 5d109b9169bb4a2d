#pragma once
// ChatPartnerPanel: the chat partners (chatList_layout): a header and the list; a tap on a partner opens a private chat.

#include "menubar/ListPanel.h"

namespace quillo {

class ChatPartnerPanel final : public ListPanel {
public:
    static constexpr const char* kLayout = "chatList_layout";
    ChatPartnerPanel()
        : ListPanel(kLayout)
    {
    }
};

} // namespace quillo
