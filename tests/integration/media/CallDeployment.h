#pragma once
// CallDeployment: both servers on free loopback ports with a fresh secret and database, and
// clients that enter a room as the shell does. Shared by the call tests and the call benchmark.

#include "common/SecretFile.h"
#include "model/QuilloEvent.h"
#include "platform/PugiXml.h"
#include "shell/QuilloRoomJoin.h"
#include "support/qt/QtWait.h"
#include "support/servers/HttpClient.h"
#include "support/servers/ServerProcess.h"

#include <chrono>
#include <filesystem>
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
inline const RoomRecord kRoom { { "id", "7" }, { "type", "0" }, { "privacy", "0" }, { "owner", "anna" },
                         { "roomname", "Studio" }, { "description", "calls" } };

class Deployment {
public:
    Deployment(const std::string& conferenceBinary, const std::string& webBinary)
    {
        char pattern[] = "/tmp/quillo-media-call-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        const std::string secret = (m_dir / "secret").string();
        loadOrCreateSecret(secret);
        conference = std::make_unique<ServerProcess>(conferenceBinary,
            std::vector<std::string> { "--listen", "127.0.0.1:0", "--secret-file", secret, "--log-level", "warn" });
        std::string rtmpBase = conference->url();
        while (rtmpBase.ends_with('/'))
            rtmpBase.pop_back();
        web = std::make_unique<ServerProcess>(webBinary,
            std::vector<std::string> { "--db", "sqlite:" + (m_dir / "web.db").string(), "--log-level", "warn", "serve",
                                       "--listen", "127.0.0.1:0", "--secret-file", secret, "--rtmp", rtmpBase,
                                       "--login-burst-per-address", "1000" });
        const auto document = HttpClient(web->url()).get("xml/data.xml");
        const auto root = PugiXml().parseRoot(document.body);
        if (root && root->attribute("rtmp"))
            rtmpUrl = *root->attribute("rtmp");
    }
    ~Deployment()
    {
        web.reset();
        conference.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    UserPtr registerUser(const std::string& name)
    {
        const std::string peer = "02:00:00:00:00:" + name.substr(0, 2);
        const auto reply = HttpClient(web->url()).post("api/register",
            { { "pseudo", name }, { "pass", "pw-" + name }, { "peerID", peer }, { "realname", "" }, { "tel", "" },
              { "adr", "" } });
        if (reply.form("status") != "ok")
            throw std::runtime_error("cannot register " + name + ": " + reply.body);
        auto user = std::make_shared<QuilloUser>(reply.form("id"), name);
        user->PeerID = peer;
        user->token = reply.form("token");
        return user;
    }

    std::unique_ptr<ServerProcess> conference;
    std::unique_ptr<ServerProcess> web;
    std::string rtmpUrl;

private:
    std::filesystem::path m_dir;
};

// One client in the room, connected as the shell connects.
class Client {
public:
    Client(Conference& conference, UserPtr who, const std::string& rtmpUrl)
        : user(std::move(who))
        , join(std::make_unique<QuilloRoomJoin>(conference, user, kRoom, rtmpUrl))
    {
        m_subscriptions += join->on<QuilloEvent>(QuilloEvent::SERVERCON_COMPLETE, [this](const QuilloEvent&) { complete = true; });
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
