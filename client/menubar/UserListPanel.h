#pragma once
// UserListPanel: the room users and the contacts (roomList_layout): the status line, the call
// button anruff_btn (a two-frame clip: 1 idle, 2 calling), the go-to-room button and the
// add-contact (room users) or remove-contact (contacts) button.

#include "menubar/ListPanel.h"

namespace quillo {

class UserListPanel final : public ListPanel {
public:
    enum class Use { RoomUsers, Contacts };
    static constexpr const char* kLayout = "roomList_layout";

    explicit UserListPanel(Use use);
    Use use() const { return m_use; }

private:
    Use m_use;
};

} // namespace quillo
