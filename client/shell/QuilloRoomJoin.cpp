/*
 * Turns a user and a room record into a single connection attempt, then translates that
 * connection's status reports into two shell events. The user is filled in first, because the
 * connect parameters are read from that same object. Listeners get no separate event for a later
 * closure; RoomConnection tells it from a failed attempt by whether the join is pending or
 * current.
 */
#include "shell/QuilloRoomJoin.h"

#include "model/QuilloEvent.h"
#include "platform/StatusEvent.h"

namespace quillo {

namespace {

constexpr const char* kConnectSuccess = "NetConnection.Connect.Success";

} // namespace

QuilloRoomJoin::QuilloRoomJoin(Conference& conference, UserPtr user, const RoomRecord& room, const std::string& rtmpUrl)
    : m_user(std::move(user))
    , m_connection(conference.createConnection())
{
    // Writes through the shared pointer, so other holders of this user see the new role and room
    // fields too; the user must not be null.
    prepareUser(*m_user, room);
    m_status = m_connection->on<StatusEvent>(StatusEvent::NET_STATUS, [this](const StatusEvent& status) {
        if (status.code() == kConnectSuccess)
            dispatchEvent(QuilloEvent(QuilloEvent::SERVERCON_COMPLETE, Record { { "connection", m_connection } }));
        else
            dispatchEvent(QuilloEvent(QuilloEvent::NO_NET_CONNECTION,
                Record { { "coninfo", status.code() }, { "description", status.info()["description"].toText() } }));
    });
    m_connection->connect(roomAddress(rtmpUrl, room), connectParameters(*m_user));
}

std::string QuilloRoomJoin::roomAddress(const std::string& rtmpUrl, const RoomRecord& room)
{
    // With base "base/app" and id 7 this gives "base/app/room7"; a base ending in a slash would
    // yield two.
    return rtmpUrl + "/room" + room["id"].toText();
}

void QuilloRoomJoin::prepareUser(QuilloUser& user, const RoomRecord& room)
{
    if (room["owner"] == std::string_view(user.username))
        user.role = "admin"; // never set back here: a fresh record for the next room does that
    user.room = room["id"].toText();
    user.roomtype = room["type"].toText();
    user.roomname = room["roomname"].toText();
    user.roomowner = room["owner"].toText();
    user.roomdescription = room["description"].toText();
}

List QuilloRoomJoin::connectParameters(const QuilloUser& user)
{
    // Values travel without names, so position is their only meaning: inserting one earlier would
    // move the token from index 13.
    return List {
        user.id, user.username, user.role, user.videoActive, user.audioActive, user.onlineStatus, user.streamrotation, user.room,
        user.roomtype, user.roomname, user.roomowner, user.roomdescription, user.PeerID,
        user.token, // the servers' proof of who connects; never shown or logged
    };
}

} // namespace quillo
