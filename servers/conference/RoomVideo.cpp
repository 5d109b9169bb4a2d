/*
 * Decides whether one member may play another's stream, and words the refusal. The checks run from
 * the widest permission to the narrowest, and the first that applies settles it, so a call partner
 * is allowed before rooms or bans are looked at.
 */
#include "conference/RoomVideo.h"

#include <utility>

namespace quillo::conference {

PlayRule playRule(const VideoSeat& player, const VideoSeat& publisher, bool videoRoom, bool callPartners)
{
    if (player.account == publisher.account)
        return PlayRule::Own;
    if (callPartners)
        return PlayRule::CallPartner;
    // Two empty rooms would compare equal, hence the separate test.
    if (player.room.empty() || player.room != publisher.room)
        return PlayRule::NotInRoom;
    if (!videoRoom)
        return PlayRule::NotVideoRoom;
    // Either list that is known may tell of a ban; with neither known, nobody can say there is none.
    bool known = false;
    bool banned = false;
    for (const auto& [list, other] :
        { std::pair { player.bans, publisher.account }, std::pair { publisher.bans, player.account } }) {
        // A list not known whole is passed over, even if it names the other. One known list
        // without the other account gives RoomMember; two missing lists give Banned.
        if (list && list->known) {
            known = true;
            banned = banned || list->ids.contains(std::string(other));
        }
    }
    return !known || banned ? PlayRule::Banned : PlayRule::RoomMember;
}

std::string_view refusalText(PlayRule rule)
{
    switch (rule) {
    case PlayRule::NotVideoRoom:
    case PlayRule::NotInRoom:
        return "only a call partner may play this stream";
    case PlayRule::Banned:
        return "not allowed to watch this member";
    default:
        return "";
    }
}

} // namespace quillo::conference
