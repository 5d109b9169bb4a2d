// A ConferenceApp with recording peers, a fixed wall clock and a manual steady clock.
#pragma once

#include "RecordingPeer.h"

#include "conference/ConferenceApp.h"

#include "common/Token.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace quillo::conference::test {

// Builds a conference application that runs in memory, without sockets or real time. Each
// simulated client owns a peer that records what the application sends it. Test values are encoded
// into an AMF document, read back as views and handed to the application's handlers, and the
// outcome is then looked up on the peer. A client has to be attached before it can connect, and
// the join helper does both. Time stands still unless a test moves the shared steady clock.
inline const std::vector<unsigned char> kSecret(32, 0x5a);
inline const std::chrono::sys_seconds kNow { std::chrono::seconds(1'800'000'000) };

struct Client {
    ConnectionId connection = 0;
    std::string id;
    std::string name;
    std::unique_ptr<RecordingPeer> peer = std::make_unique<RecordingPeer>();
};

inline std::string tokenFor(const std::string& id, const std::string& name,
    std::chrono::sys_seconds expiry = kNow + std::chrono::hours(1), const std::vector<unsigned char>& secret = kSecret)
{
    return makeToken(secret, id, name, expiry);
}

// The fourteen connect parameters a client sends.
inline std::vector<rtmp::AmfValue> connectArgs(
    const std::string& id, const std::string& name, const std::string& room, const std::string& token)
{
    return { id, name, "user", true, false, true, true, room, "0", "Lobby " + room, "owner", "the room", "aa:bb:cc", token };
}

// A connect as the client builds it; it turns into the ConnectRequest a session gives the
// application, with the arguments read from their encoded form.
struct ConnectInput {
    std::string app;
    std::string tcUrl;
    std::vector<rtmp::AmfValue> args;

    // The conversion is implicit, so a test can alter the arguments freely and then pass the input
    // straight to onConnect, which sees the values as they are at that moment.
    operator rtmp::ConnectRequest() const
    {
        rtmp::ConnectRequest request;
        request.app = app;
        request.tcUrl = tcUrl;
        // The document is stored in the request before its views are collected, so the request
        // carries the encoding its arguments are read from.
        request.document = rtmp::AmfDocument::of(args);
        for (rtmp::AmfView arg : request.document)
            request.args.push_back(arg);
        return request;
    }
};

inline ConnectInput connectRequest(const std::string& room, std::vector<rtmp::AmfValue> args)
{
    return { "quillo/room" + room, "rtmp://127.0.0.1:1935/quillo/room" + room, std::move(args) };
}

// A call as a session gives it to the application: its values read from their encoded form.
inline rtmp::Command command(std::string name, std::vector<rtmp::AmfValue> args, double transactionId = 0)
{
    // The null stands in for the command object that comes first on the wire. Two arguments are
    // encoded as three values, and the first is taken out again below.
    args.insert(args.begin(), rtmp::AmfValue::null());
    rtmp::Command c;
    c.name = std::move(name);
    c.transactionId = transactionId;
    c.document = rtmp::AmfDocument::of(args);
    for (rtmp::AmfView value : c.document)
        c.args.push_back(value);
    c.commandObject = c.args.front();
    c.args.erase(c.args.begin());
    return c;
}

class AppFixture : public ::testing::Test {
protected:
    explicit AppFixture(ConferenceLimits limits = {})
        : app(kSecret, limits, clock())
    {
        spdlog::set_level(spdlog::level::warn);
    }

    ConferenceClock clock()
    {
        ConferenceClock c;
        c.wall = [] { return std::chrono::system_clock::time_point(kNow); };
        // The lambda reads the member at every call, so a test that advances steadyNow moves the
        // application's time at once.
        c.steady = [this] { return steadyNow; };
        return c;
    }

    Client& attach(const std::string& id, const std::string& name)
    {
        // Clients are held by pointer so that the references handed to tests stay valid when the
        // vector grows.
        auto& client = *clients.emplace_back(std::make_unique<Client>());
        client.id = id;
        client.name = name;
        client.connection = app.attach(*client.peer);
        return client;
    }

    // A client connected to room with a valid token.
    Client& join(const std::string& id, const std::string& name, const std::string& room = "1")
    {
        Client& client = attach(id, name);
        app.onConnect(client.connection, connectRequest(room, connectArgs(id, name, room, tokenFor(id, name))));
        EXPECT_TRUE(client.peer->accepted) << client.peer->rejected;
        return client;
    }

    void call(Client& client, std::string name, std::vector<rtmp::AmfValue> args, double tx = 0)
    {
        app.onCall(client.connection, command(std::move(name), std::move(args), tx));
    }

    // The reply record of a list request.
    rtmp::AmfObject list(Client& client, const std::string& request)
    {
        // A fresh transaction number for each request keeps the lookup below from finding an
        // earlier reply.
        const double tx = nextTx++;
        call(client, request, {}, tx);
        auto it = client.peer->results.find(tx);
        if (it == client.peer->results.end() || !it->second.isObject()) {
            ADD_FAILURE() << request << " gave no record";
            return {};
        }
        return it->second.object();
    }

    // Declared before app, so it is initialised before the application's constructor receives a
    // clock that reads it.
    std::chrono::steady_clock::time_point steadyNow {};
    ConferenceApp app;
    std::vector<std::unique_ptr<Client>> clients;
    double nextTx = 2;
};

} // namespace quillo::conference::test
