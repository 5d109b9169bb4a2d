#pragma once
// RoomDirectoryPanel: the rooms of the web service (allroomList_layout): a search word, my
// rooms, create and delete buttons and the status line.

#include "menubar/ListPanel.h"

#include <optional>
#include <string>

namespace quillo {

class RoomDirectoryPanel final : public ListPanel {
public:
    static constexpr const char* kLayout = "allroomList_layout";

    // `createdRoom`: the room created last, which the status line announces.
    explicit RoomDirectoryPanel(const std::optional<std::string>& createdRoom);
};

} // namespace quillo
