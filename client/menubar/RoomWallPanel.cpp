/*
 * Writes the wall's header and switches its controls between views. showView sets each control it
 * handles on every call, so views may follow one another in any order with nothing left over from
 * the last.
 */
#include "menubar/RoomWallPanel.h"

namespace quillo {

RoomWallPanel::RoomWallPanel()
    : ListPanel(kLayout)
{
}

void RoomWallPanel::writeHeader(const std::string& roomname, const std::string& owner, const std::string& online) const
{
    setText("roomTxt", roomname);
    setText("roomDataxt", "owner: " + owner + "  online: " + online);
}

void RoomWallPanel::showView(const ListPanel& panel, View view, bool owner)
{
    const bool postings = view == View::Postings;
    const bool comments = view == View::Comments;
    const bool writing = postings || comments;
    panel.setShown("publish_btn", postings);
    panel.setShown("comment_btn", comments);
    panel.setShown("room_wall_btn", !postings);
    panel.setShown("publishField", writing);
    panel.setShown("publishField_hg", writing);
    panel.setShown("limit_txt", writing);
    // Stays hidden in the delete view even for the owner, since writing is false there.
    panel.setShown("delete_postings_btn", writing && owner);
    panel.setText("roomOptionTxt", postings ? "WALL" : comments ? "COMMENTS" : "DELETE POSTINGS");
}

} // namespace quillo
