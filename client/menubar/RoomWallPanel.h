#pragma once
// RoomWallPanel: the room's wall (wall_layout) in its three views — the postings, the comments
// of one posting, and the owner's delete view — with the header naming the room and the footer
// in which postings and comments are written.

#include "menubar/ListPanel.h"

#include <string>

namespace quillo {

class RoomWallPanel final : public ListPanel {
public:
    static constexpr const char* kLayout = "wall_layout";
    enum class View { Postings, Comments, Delete };

    RoomWallPanel();

    // The header, written once when the wall opens: the room's name, then its owner and how
    // many are online.
    void writeHeader(const std::string& roomname, const std::string& owner, const std::string& online) const;
    // Shows and hides the controls of a view and sets its title; `owner` shows the delete
    // button in the postings and comments views. Works on whichever panel serves the wall.
    static void showView(const ListPanel& panel, View view, bool owner);
};

} // namespace quillo
