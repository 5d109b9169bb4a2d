#include "conference/RoomVideo.h"

#include <optional>

namespace quillo::conference {

namespace {

// Whether `list` (of `owner`'s relations) says the pair is apart; nullopt when it cannot say.
std::optional<bool> apart(const BanRelations* list, std::string_view other)
{
    if (!list || !list->known)
        return std::nullopt;
    return list->ids.contains(std::string(other));
}

} // namespace

PlayRule playRule(const VideoSeat& player, const VideoSeat& publisher, bool videoRoom, bool callPartners)
{
    if (player.account == publisher.account)
        return PlayRule::Own;
    if (callPartners)
        return PlayRule::CallPartner;
    if (player.room.empty() || player.room != publisher.room)
        return PlayRule::NotInRoom;
    if (!videoRoom)
        return PlayRule::NotVideoRoom;
    auto said = apart(player.bans, publisher.account);
    if (!said)
        said = apart(publisher.bans, player.account);
    return said.value_or(true) ? PlayRule::Banned : PlayRule::RoomMember;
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
