#pragma once
// QuilloUser: one user as the client sees them — the signed-in user and every participant.
// Shared by reference (the shell, the room-join step and the room components hold the same
// record), hence an Object held in a shared_ptr.

#include "model/Value.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quillo {

class QuilloUser final : public Object {
public:
    // The argument order differs from the field order; only id and username have no default.
    QuilloUser(std::string id, std::string username, std::string role = "user", std::int32_t javaid = 0,
        bool audioActive = true, bool videoActive = true, bool onlineStatus = true, bool streamrotation = true,
        std::string room = "1", std::string roomtype = "1", std::string roomname = "1",
        std::string roomowner = "1", std::string roomdescription = "1", std::string PeerID = "1")
        : username(std::move(username))
        , role(std::move(role))
        , audioActive(audioActive)
        , videoActive(videoActive)
        , onlineStatus(onlineStatus)
        , streamrotation(streamrotation)
        , javaid(javaid)
        , id(std::move(id))
        , room(std::move(room))
        , roomtype(std::move(roomtype))
        , roomname(std::move(roomname))
        , roomdescription(std::move(roomdescription))
        , roomowner(std::move(roomowner))
        , PeerID(std::move(PeerID))
    {
    }

    std::string username;
    std::string role;
    bool audioActive;
    bool videoActive;
    bool onlineStatus;   // free for calls
    bool streamrotation;
    std::int32_t javaid; // carried only
    std::string id;      // addresses messages and call signals
    std::string room;
    std::string roomtype;
    std::string roomname;
    std::string roomdescription;
    std::string roomowner;
    std::string PeerID;  // the device's hardware address
    // Signed statement of the account issued by the web service at login or registration.
    // Sent to the servers only; never shown, logged or stored on the device.
    std::string token;
};

using UserPtr = std::shared_ptr<QuilloUser>;

} // namespace quillo
