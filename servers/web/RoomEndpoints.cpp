/*
 * Answers the room requests by checking the form fields, calling Storage and turning its result
 * into a status word. Lists and single rooms go through the reply cache, while changes go straight
 * to Storage. Whose rooms are meant comes from context.actor, not from the "owner" field, which is
 * only validated. The handlers that use the actor dereference it unchecked, so it must be set
 * before they run.
 */
#include "web/RoomEndpoints.h"

#include "common/TextLimits.h"

#include "web/Names.h"

namespace quillo::web {

namespace {

constexpr std::size_t kMaxRooms = 1000;
// The conference servers ask for the switches every few seconds; a day covers any outage of theirs
// that still leaves them running.
constexpr std::int64_t kRoomChangesKeptSeconds = 24 * 3600;

} // namespace

Reply RoomEndpoints::loadRoom(Request& context)
{
    const std::int64_t id = context.id("roomid");
    // The key is the prefix and the id, such as "room42", which cannot collide with the list keys
    // because those continue with an "s". A "noroom" answer is cached like a found room and is
    // looked up with the storage generation it was built under.
    return formReply(m_services.cachedBody(context, "room" + std::to_string(id), [&] {
        auto room = m_services.storage.room(id);
        if (!room)
            return status("noroom");
        std::string body = status("ok");
        form::appendEncoded(body, "id", std::to_string(room->id));
        form::appendEncoded(body, "type", room->type);
        form::appendEncoded(body, "privacy", room->privacy);
        form::appendEncoded(body, "owner", room->owner);
        form::appendEncoded(body, "roomname", room->roomname);
        form::appendEncoded(body, "description", room->description);
        form::appendEncoded(body, "video", room->video ? "1" : "0");
        return body;
    }));
}

Reply RoomEndpoints::rooms(Request& context)
{
    auto owner = context.text("owner", 40, TextKind::Name);
    auto word = context.text("searchword", 100);
    enum class Kind { All, Owner, Search };
    // A search word wins over an owner, so a request with both fields is a search over rooms and
    // not over the actor's own.
    const Kind kind = !word.empty() ? Kind::Search : !owner.empty() ? Kind::Owner : Kind::All;
    // The owner key uses the actor's id, for example "rooms-of7", because the query below does
    // too; keying by the "owner" text would let two accounts share one list. Search words that
    // fold to the same name share an entry.
    const std::string key = kind == Kind::All ? std::string("rooms")
        : kind == Kind::Owner                 ? "rooms-of" + std::to_string(context.actor->id)
                                              : "rooms-like" + foldName(word);
    return m_services.cachedList(context, key, 16 * 1024, [&](form::CountedListWriter& list) {
        // Writes one room as one list entry. The closing next() ends the entry, so a new field has
        // to be added before it.
        auto add = [&list](const RoomView& room) {
            list.addNumber("id", room.id);
            list.add("type", room.type);
            list.add("privacy", room.privacy);
            list.add("owner", room.owner);
            list.add("description", room.description);
            list.add("roomname", room.roomname);
            list.add("video", room.video ? "1" : "0");
            list.next();
        };
        if (kind == Kind::Search)
            m_services.storage.searchRooms(word, kMaxRooms, add);
        else if (kind == Kind::Owner)
            m_services.storage.roomsOf(context.actor->id, kMaxRooms, add);
        else
            m_services.storage.allRooms(kMaxRooms, add);
    });
}

Reply RoomEndpoints::createRoom(Request& context)
{
    // Called only for its check: an empty or malformed owner throws, and the value itself is
    // dropped.
    context.text("owner", text_limits::kUserNameChars, TextKind::Name, true);
    // The braces fill NewRoom by position, so the order must stay roomname, type, privacy,
    // description.
    NewRoom room { context.text("roomname", text_limits::kRoomNameChars, TextKind::Name, true),
        context.text("type", text_limits::kRoomTypeChars, TextKind::Name), context.text("privacy", 32, TextKind::Name),
        context.text("description", text_limits::kRoomDescriptionChars) };
    if (!isAcceptableName(room.roomname))
        return statusReply("invalid");
    const char* result = "ok";
    // Quota and name clashes still echo the room name after their status word. NoOwner returns at
    // once with "denied" and nothing else.
    switch (m_services.storage.createRoom(context.actor->id, room, m_services.nowSeconds())) {
    case CreateRoomResult::Created:
        result = "ok";
        break;
    case CreateRoomResult::QuotaReached:
        result = "ko";
        break;
    case CreateRoomResult::NameTaken:
        result = "roomda";
        break;
    case CreateRoomResult::NoOwner:
        return statusReply("denied");
    }
    std::string body = status(result);
    form::appendEncoded(body, "roomname", room.roomname);
    return formReply(std::move(body));
}

Reply RoomEndpoints::updateRoom(Request& context)
{
    context.text("owner", text_limits::kUserNameChars, TextKind::Name, true);
    NewRoom room { context.text("roomname", text_limits::kRoomNameChars, TextKind::Name, true),
        context.text("type", text_limits::kRoomTypeChars, TextKind::Name), context.text("privacy", 32, TextKind::Name),
        context.text("description", text_limits::kRoomDescriptionChars) };
    // The actor's id goes along with the room, and a false result from Storage is reported as
    // "noroom". Unlike createRoom, no isAcceptableName check is made here.
    std::string body = status(m_services.storage.updateRoom(context.actor->id, room) ? "ok" : "noroom");
    form::appendEncoded(body, "roomname", room.roomname);
    return formReply(std::move(body));
}

Reply RoomEndpoints::deleteRoom(Request& context)
{
    context.text("owner", 40, TextKind::Name, true);
    auto roomname = context.text("roomname", text_limits::kRoomNameChars, TextKind::Name, true);
    // The name is looked up together with the actor's id, and the reply repeats it whether or not
    // a room was deleted.
    std::string body = status(m_services.storage.deleteRoom(context.actor->id, roomname) ? "ok" : "noroom");
    form::appendEncoded(body, "roomname", roomname);
    return formReply(std::move(body));
}

// `roomid` and `video` ("1" or "0"): "ok" with the room's setting now, "noroom", or "denied"
// for anyone but the room's owner. The Lobby belongs to the reserved account, so only the
// administrator switches it (quillo-web set-room-video).
Reply RoomEndpoints::roomVideo(Request& context)
{
    const std::int64_t roomId = context.id("roomid");
    const std::string_view video = context.get("video");
    // Only the exact texts "1" and "0" pass, so later code can treat anything but "1" as off. This
    // comes before the room is read, so a bad value answers "invalid" even for an unknown id.
    if (video != "1" && video != "0")
        return statusReply("invalid");
    auto room = m_services.storage.room(roomId);
    if (!room)
        return statusReply("noroom");
    // Ownership is an exact comparison of names, since the room record read here carries its owner
    // as a name.
    if (room->owner != context.actor->name)
        return statusReply("denied");
    const std::int64_t now = m_services.nowSeconds();
    // The last argument is the cutoff for kept changes, one day back: with now at 1700000000 it is
    // 1699913600. The room may have vanished since it was read above, so a failure here is
    // "noroom" as well.
    if (!m_services.storage.setRoomVideo(roomId, video == "1", now, now - kRoomChangesKeptSeconds))
        return statusReply("noroom");
    std::string body = status("ok");
    form::appendEncoded(body, "id", std::to_string(roomId));
    form::appendEncoded(body, "video", video);
    return formReply(std::move(body));
}

Reply RoomEndpoints::deleteAllRooms(Request& context)
{
    context.text("owner", 40, TextKind::Name, true);
    auto deleted = m_services.storage.deleteRoomsOf(context.actor->id);
    std::string body = status("ok");
    // An actor without rooms still gets "ok", with a count of 0.
    form::appendEncoded(body, "deleted", std::to_string(deleted));
    return formReply(std::move(body));
}

} // namespace quillo::web
