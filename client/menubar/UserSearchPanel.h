#pragma once
// UserSearchPanel: the user search (searchList_layout): the search word in inputField, its button searchUser_btn, the status line and the found users.

#include "menubar/ListPanel.h"

namespace quillo {

class UserSearchPanel final : public ListPanel {
public:
    static constexpr const char* kLayout = "searchList_layout";
    UserSearchPanel()
        : ListPanel(kLayout)
    {
    }
};

} // namespace quillo
