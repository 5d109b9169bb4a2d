#pragma once
// QuilloRoomJoin: one connect attempt to a conference room.
//
// Made with the signed-in user, the room record and the conference base address, it prepares
// the user for the room (the admin role for the room's owner, the five room fields) and
// connects at once to <rtmp>/room<id> with the user's thirteen connect parameters and the
// session token. It stays subscribed to that connection for the connection's whole life:
//   SERVERCON_COMPLETE {connection}  on "NetConnection.Connect.Success";
//   NO_NET_CONNECTION {coninfo: code, description: the server's reason or ""} on every other
//                                     report — a failed or rejected connect, and later the
//                                     connection's closure.
// The shell keeps the object as long as it wants to hear about that connection.

#include "model/EventDispatcher.h"
#include "model/QuilloUser.h"
#include "model/RoomRecord.h"
#include "platform/Conference.h"

#include <memory>
#include <string>

namespace quillo {

class QuilloRoomJoin final : public EventDispatcher {
public:
    QuilloRoomJoin(Conference& conference, UserPtr user, const RoomRecord& room, const std::string& rtmpUrl);

    const std::shared_ptr<NetConnection>& connection() const { return m_connection; }
    const UserPtr& user() const { return m_user; }

    // <rtmpUrl>/room<id>, with nothing added in between.
    static std::string roomAddress(const std::string& rtmpUrl, const RoomRecord& room);
    // Writes the role and the room fields into `user` before a connect.
    static void prepareUser(QuilloUser& user, const RoomRecord& room);
    // id, username, role, videoActive, audioActive, onlineStatus, streamrotation, room,
    // roomtype, roomname, roomowner, roomdescription, PeerID — then the token.
    static List connectParameters(const QuilloUser& user);

private:
    UserPtr m_user;
    std::shared_ptr<NetConnection> m_connection;
    Subscription m_status;
};

} // namespace quillo
