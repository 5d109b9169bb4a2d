#pragma once
// BanListPanel: the users the signed-in user has banned (bannedList_layout): the status line naming the one to release and the release button deletecontact_btn.

#include "menubar/ListPanel.h"

namespace quillo {

class BanListPanel final : public ListPanel {
public:
    static constexpr const char* kLayout = "bannedList_layout";
    BanListPanel()
        : ListPanel(kLayout)
    {
    }
};

} // namespace quillo
