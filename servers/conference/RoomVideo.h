// Who may watch whose camera. A call partner may, in any room (CallPartners keeps who is one).
// In a video room every member may watch every other member, unless one of the two banned the
// other: each member's ban relations, as the web service gave them at admission, list both
// directions; a ban in either side's list keeps the pair apart, and so does having neither list
// whole.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace quillo::conference {

// The accounts one member banned or was banned by; `known` false: too many to hold.
struct BanRelations {
    std::unordered_set<std::string> ids;
    bool known = true;
};

// One side of a play: the account, the room it is in ("" when not known to be in one), and its
// ban relations (nullptr when this node does not hold them: the other side's list decides).
struct VideoSeat {
    std::string_view account;
    std::string_view room;
    const BanRelations* bans = nullptr;
};

enum class PlayRule {
    Own, // the player's own stream
    CallPartner,
    RoomMember, // a member of the same video room
    NotInRoom,
    NotVideoRoom,
    Banned,
};

constexpr bool allowsPlay(PlayRule rule)
{
    return rule == PlayRule::Own || rule == PlayRule::CallPartner || rule == PlayRule::RoomMember;
}

// `videoRoom`: whether the player's room is a video room now.
PlayRule playRule(const VideoSeat& player, const VideoSeat& publisher, bool videoRoom, bool callPartners);

// What a refused player is told.
std::string_view refusalText(PlayRule rule);

} // namespace quillo::conference
