// A conference client for tests: an rtmp/ client session over Asio that records everything the
// server sends it, driven step by step from the test thread.
//
//   Loop loop;
//   ScriptedClient anna(loop, port, "1", annaAccount);
//   anna.connect();
//   ASSERT_TRUE(loop.until([&] { return anna.connected(); }));
//   auto reply = anna.request("getUserList");
#pragma once

#include "rtmp/asio/AsioTransport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillo::conference::test {

namespace net = boost::asio;

// The test thread's io_context, run in slices until a condition holds.
class Loop {
public:
    net::io_context& io() { return m_io; }
    // Runs until done() or the timeout; returns done().
    bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs for a while (to show that something does not happen).
    void runFor(std::chrono::milliseconds duration);

private:
    net::io_context m_io;
};

struct Account {
    std::string id;
    std::string name;
    std::string token;
};

struct Received {
    std::string name;
    std::vector<rtmp::AmfValue> args;
};

// The fourteen connect parameters of account for room.
std::vector<rtmp::AmfValue> connectArguments(const Account& account, const std::string& room);

class ScriptedClient final : public rtmp::ClientSessionListener {
public:
    ScriptedClient(Loop& loop, std::uint16_t port, std::string room, Account account);
    ~ScriptedClient() override;

    // Before connect(): RTMPS, the server's certificate checked against this context's trust.
    void useTls(std::shared_ptr<net::ssl::context> context) { m_tls = std::move(context); }
    // Why the connection ended ("" while open), e.g. "tls-failed: certificate verify failed".
    const std::string& closeReason() const { return m_closeReason; }
    // Connects with the fourteen parameters, or with these arguments instead.
    void connect(std::optional<std::vector<rtmp::AmfValue>> arguments = std::nullopt);
    // Connects and waits for success; false on anything else.
    bool join();
    bool connected() const { return m_status == "NetConnection.Connect.Success"; }
    const std::string& status() const { return m_status; } // the last connection status code
    const std::string& statusDescription() const { return m_statusDescription; } // and its description
    bool closed() const { return m_closed; }

    void call(const std::string& name, std::vector<rtmp::AmfValue> args);
    // A call with an answer, waited for; nullopt on time-out or closure.
    std::optional<rtmp::CallResult> request(const std::string& name, std::vector<rtmp::AmfValue> args = {});

    // Callbacks of that name received so far.
    std::vector<Received> received(const std::string& name) const;
    const std::vector<Received>& callbacks() const { return m_callbacks; }
    void clear()
    {
        m_callbacks.clear();
        m_media.clear();
        m_streamStatus.clear();
    }

    // createStream + publish/play; waits for the stream's first status and returns its code.
    std::string publish(const std::string& name);
    std::string play(const std::string& name);
    std::uint32_t streamId() const { return m_streamId; }
    rtmp::ClientSession& session() { return m_connection->session(); }
    rtmp::asio::ClientConnection& connection() { return *m_connection; }

    // Media and data messages received, in order: 'a' audio, 'v' video, 'd' data.
    struct Media {
        char kind;
        std::uint32_t timestamp;
        rtmp::SharedBytes body;
        std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now(); // when it came
        std::uint32_t streamId = 0; // the message stream it came on
    };
    const std::vector<Media>& media() const { return m_media; }
    const std::vector<std::string>& streamStatus() const { return m_streamStatus; }
    // The description of the last stream status kept.
    const std::string& lastStreamDescription() const { return m_lastStreamDescription; }

    // Ends the connection at once, as a killed client would.
    void kill() { m_connection->abort(); }

    void onConnectionStatus(const rtmp::StatusInfo& status) override;
    void onCall(const rtmp::Command& call) override;
    void onStreamStatus(std::uint32_t streamId, const rtmp::StatusInfo& status) override;
    void onAudio(const rtmp::Message& message) override;
    void onVideo(const rtmp::Message& message) override;
    void onData(const rtmp::Message& message, const rtmp::AmfDocument& values) override;

private:
    std::string startStream(const std::function<void(std::uint32_t)>& use);

    Loop& m_loop;
    std::uint16_t m_port;
    std::string m_room;
    Account m_account;
    std::shared_ptr<rtmp::asio::ClientConnection> m_connection;
    std::string m_status;
    std::string m_statusDescription;
    bool m_closed = false;
    std::string m_closeReason;
    std::shared_ptr<net::ssl::context> m_tls;
    std::vector<Received> m_callbacks;
    std::vector<Media> m_media;
    std::vector<std::string> m_streamStatus;
    std::string m_lastStreamDescription;
    std::uint32_t m_streamId = 0;
};

} // namespace quillo::conference::test
