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
    return formReply(std::move(body));
}

// The accounts deleted after sequence number `after`, oldest first, at most kMaxRevoked:
// `last` is the sequence number to ask after next time. Without `after`, only `last`.
Reply ConferenceEndpoints::revokedAccounts(Request& context)
{
    constexpr std::size_t kMaxRevoked = 1000;
    // Which accounts were deleted is for the conference servers alone: they sign the question
    // with the secret both servers share.
    const auto token = form::find(context.fields, "token");
    const auto claims = token
        ? verifyToken(m_services.tokenKey, *token, std::chrono::time_point_cast<std::chrono::seconds>(m_services.clock.wall()))
        : std::nullopt;
    if (!claims || claims->id != kServiceTokenId)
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
