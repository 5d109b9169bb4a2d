#pragma once
// CallDeployment: both servers (RoomServers) and clients that enter a room as the shell does.
// Shared by the call tests and the call benchmark.

#include "model/QuilloEvent.h"
#include "shell/QuilloRoomJoin.h"
#include "support/qt/QtWait.h"
#include "support/servers/RoomServers.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillo::test {

using namespace std::chrono_literals;

inline void ensureQtApplication()
{
    ensureQtApplication("quillo_media_call");
}

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s)
{
    return runEventLoopUntil(done, limit, 5ms);
}

// The room everyone meets in; its texts have no spaces, so that FFmpeg's connect arguments
// can carry them.
inline const RoomRecord kRoom { { "id", "7" }, { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "roomname", "Studio" },
    { "description", "calls" } };

// Both servers; the clients learn the conference address from the configuration document.
class Deployment : public RoomServers {
public:
    Deployment()
        : rtmpUrl(RoomServers::rtmpUrl())
    {
    }

    UserPtr registerUser(const std::string& name) { return registerPerson(name, "02:00:00:00:00:" + name.substr(0, 2)); }

    std::string rtmpUrl;
};

// One client in the room, connected as the shell connects.
class Client {
public:
    Client(Conference& conference, UserPtr who, const std::string& rtmpUrl)
        : user(std::move(who))
        , join(std::make_unique<QuilloRoomJoin>(conference, user, kRoom, rtmpUrl))
    {
        m_subscriptions
            += join->on<QuilloEvent>(QuilloEvent::SERVERCON_COMPLETE, [this](const QuilloEvent&) { complete = true; });
    }
    NetConnection& connection() { return *join->connection(); }

    // A call to the server and its answer: every call made before it has been served.
    bool roundTrip()
    {
        bool answered = false;
        connection().call("getUserList", Responder { [&answered](const Value&) { answered = true; }, {} }, {});
        return waitUntil([&] { return answered; });
    }

    UserPtr user;
    std::unique_ptr<QuilloRoomJoin> join;
    bool complete { false };

private:
    Subscriptions m_subscriptions;
};

// caller asks, callee accepts, caller starts: the server now lets each play the other's stream.
inline bool setUpCall(Client& caller, Client& callee)
{
    caller.connection().call("request_private_call", std::nullopt, { caller.user->username, callee.user->id });
    if (!caller.roundTrip())
        return false;
    callee.connection().call("private_call_acsepted", std::nullopt, { callee.user->username, caller.user->id });
    if (!callee.roundTrip())
        return false;
    caller.connection().call("start_private_call", std::nullopt, { caller.user->username, callee.user->id });
    return caller.roundTrip();
}

} // namespace quillo::test
