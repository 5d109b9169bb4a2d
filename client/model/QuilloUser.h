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
    // (Arguments carry a trailing underscore where they would hide the field of the same name.)
    QuilloUser(std::string id_, std::string username_, std::string role_ = "user", std::int32_t javaid_ = 0,
        bool audioActive_ = true, bool videoActive_ = true, bool onlineStatus_ = true, bool streamrotation_ = true,
        std::string room_ = "1", std::string roomtype_ = "1", std::string roomname_ = "1", std::string roomowner_ = "1",
        std::string roomdescription_ = "1", std::string PeerID_ = "1")
        : username(std::move(username_))
        , role(std::move(role_))
        , audioActive(audioActive_)
        , videoActive(videoActive_)
        , onlineStatus(onlineStatus_)
        , streamrotation(streamrotation_)
        , javaid(javaid_)
        , id(std::move(id_))
        , room(std::move(room_))
        , roomtype(std::move(roomtype_))
        , roomname(std::move(roomname_))
        , roomdescription(std::move(roomdescription_))
        , roomowner(std::move(roomowner_))
        , PeerID(std::move(PeerID_))
    {
    }

    std::string username;
    std::string role;
    bool audioActive;
    bool videoActive;
    bool onlineStatus; // free for calls
    bool streamrotation;
    std::int32_t javaid; // carried only
    std::string id; // addresses messages and call signals
    std::string room;
    std::string roomtype;
    std::string roomname;
    std::string roomdescription;
    std::string roomowner;
    std::string PeerID; // the device's hardware address
    // Signed statement of the account issued by the web service at login or registration.
    // Sent to the servers only; never shown, logged or stored on the device.
    std::string token;
};

using UserPtr = std::shared_ptr<QuilloUser>;

} // namespace quillo
