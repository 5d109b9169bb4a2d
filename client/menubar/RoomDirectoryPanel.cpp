/*
 * Sets up the room directory with its delete button shown and any newly created room named.
 */
#include "menubar/RoomDirectoryPanel.h"

namespace quillo {

RoomDirectoryPanel::RoomDirectoryPanel(const std::optional<std::string>& createdRoom)
    : ListPanel(kLayout)
{
    setShown("deleteRoom_btn", true);
    setStatus(createdRoom ? "room " + *createdRoom + " created." : std::string());
}

} // namespace quillo
