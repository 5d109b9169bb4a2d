#include "web/ConferenceEndpoints.h"

#include "common/Token.h"

namespace quillo::web {

// May the token's account enter room `roomid`? "ok" with what the conference should know of it:
// the role ("admin" for the room's owner), the room record and the device the account last
// logged in from; else "noroom", "banned" (by the room's owner) or, from the token check,
// "denied" (also when the account was deleted).
Reply ConferenceEndpoints::conferenceAdmit(Request& context)
{
    const std::int64_t roomId = context.id("roomid");
    const Account& account = *context.actor;
    auto room = m_services.storage.room(roomId);
    if (!room)
        return statusReply("noroom");
    if (m_services.storage.bannedByRoomOwner(roomId, account.id))
        return statusReply("banned");
    // In a video room the conference lets members watch each other unless one banned the
    // other: it gets both directions at once. More than it can hold: none are listed, and the
    // conference keeps that account out of the room's video.
    constexpr std::size_t kMaxBanRelations = 1000;
    auto relations = m_services.storage.banRelationsOf(account.id, kMaxBanRelations + 1);
    std::string bans;
    if (relations.size() <= kMaxBanRelations) {
        for (std::int64_t id : relations) {
            if (!bans.empty())
                bans += ',';
            bans += std::to_string(id);
        }
    }
    std::string body = status("ok");
    form::appendEncoded(body, "id", std::to_string(account.id));
    form::appendEncoded(body, "pseudo", account.name);
    form::appendEncoded(body, "role", room->owner == account.name ? "admin" : "user");
    form::appendEncoded(body, "room", std::to_string(room->id));
    form::appendEncoded(body, "roomtype", room->type);
    form::appendEncoded(body, "roomname", room->roomname);
    form::appendEncoded(body, "roomowner", room->owner);
    form::appendEncoded(body, "roomdescription", room->description);
    form::appendEncoded(body, "PeerID", account.peerId);
    form::appendEncoded(body, "roomvideo", room->video ? "1" : "0");
    form::appendEncoded(body, "bans", bans);
    form::appendEncoded(body, "bansknown", relations.size() <= kMaxBanRelations ? "1" : "0");
    return formReply(std::move(body));
}

// The accounts deleted after sequence number `after`, oldest first, at most kMaxRevoked:
// `last` is the sequence number to ask after next time. Without `after`, only `last`.
namespace {

// Whether the request carries a service token: signed with the secret the servers share.
bool fromConferenceServer(const Request& context, const EndpointServices& services)
{
    const auto token = form::find(context.fields, "token");
    const auto claims = token
        ? verifyToken(services.tokenKey, *token, std::chrono::time_point_cast<std::chrono::seconds>(services.clock.wall()))
        : std::nullopt;
    return claims && claims->id == kServiceTokenId;
}

} // namespace

Reply ConferenceEndpoints::revokedAccounts(Request& context)
{
    constexpr std::size_t kMaxRevoked = 1000;
    // Which accounts were deleted is for the conference servers alone: they sign the question
    // with the secret both servers share.
    if (!fromConferenceServer(context, m_services))
        return statusReply("denied");
    std::string body = status("ok");
    if (context.get("after").empty()) {
        form::appendEncoded(body, "last", std::to_string(m_services.storage.lastRevocation()));
        form::CountedListWriter(body).finish();
        return formReply(std::move(body));
    }
    const std::string_view afterText = context.get("after");
    std::int64_t after = 0;
    if (afterText != "0")
        after = context.id("after");
    const auto revoked = m_services.storage.revokedAfter(after, kMaxRevoked);
    form::appendEncoded(body, "last", std::to_string(revoked.empty() ? after : revoked.back().first));
    form::CountedListWriter list(body);
    for (const auto& [sequence, accountId] : revoked) {
        list.add("id", std::to_string(accountId));
        list.next();
    }
    list.finish();
    return formReply(std::move(body));
}

} // namespace quillo::web

namespace quillo::web {

// The rooms' video switches after sequence number `after`, oldest first (room id and the setting
// it was switched to), at most kMaxChanges; `last` as for revokedAccounts. For the conference
// servers alone, like the deletions.
Reply ConferenceEndpoints::roomChanges(Request& context)
{
    constexpr std::size_t kMaxChanges = 1000;
    if (!fromConferenceServer(context, m_services))
        return statusReply("denied");
    std::string body = status("ok");
    if (context.get("after").empty()) {
        form::appendEncoded(body, "last", std::to_string(m_services.storage.lastRoomChange()));
        form::CountedListWriter(body).finish();
        return formReply(std::move(body));
    }
    const std::int64_t after = context.get("after") == "0" ? 0 : context.id("after");
    const auto changes = m_services.storage.roomChangesAfter(after, kMaxChanges);
    form::appendEncoded(body, "last", std::to_string(changes.empty() ? after : changes.back().sequence));
    form::CountedListWriter list(body);
    for (const Storage::RoomChange& change : changes) {
        list.add("room", std::to_string(change.roomId));
        list.add("video", change.video ? "1" : "0");
        list.next();
    }
    list.finish();
    return formReply(std::move(body));
}

} // namespace quillo::web
