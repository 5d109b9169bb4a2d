// One simulated client of the load generator: connects, then idles, chats, publishes a synthetic
// 300 kbit/s stream, or plays one. Every client of a Worker runs on that worker's thread.
#pragma once

#include "rtmp/asio/AsioTransport.h"

#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillo::conference::bench {

namespace net = boost::asio;

// What a worker's clients have seen; only touched on the worker's thread.
struct WorkerStats {
    std::uint64_t connected = 0;
    std::uint64_t failed = 0;
    std::uint64_t closed = 0;
    std::uint64_t accepted = 0; // call accepts received (players' control clients)
    std::uint64_t playing = 0;
    std::uint64_t chatReceived = 0;
    std::uint64_t calls = 0; // every callback the server made
    std::vector<std::uint32_t> latencyMicros; // chat latency samples
    std::uint64_t mediaBytes = 0;
};

struct ClientSetup {
    std::string app; // "quillo/room12", or "live" for nginx-rtmp
    std::string tcUrl;
    std::vector<rtmp::AmfValue> args; // connect arguments (empty for nginx-rtmp)
    bool timeOwnMessages = true; // false: chat latency only of the other clients' lines
    std::shared_ptr<net::ssl::context> tls; // RTMPS with this trust (null: plain RTMP)
};

class LoadClient final : public rtmp::ClientSessionListener {
public:
    LoadClient(net::io_context& io, std::uint16_t port, ClientSetup setup, WorkerStats& stats);
    ~LoadClient() override;

    void connect();
    bool connected() const { return m_connected; }
    void send(const std::string& name, std::vector<rtmp::AmfValue> args);

    // Answers every call request with an accept (publishers of the relay test do).
    void acceptCalls(std::string ownName) { m_acceptAs = std::move(ownName); }
    // How a publisher spaces its media: Bundled sends each video frame with its two audio
    // packets at the same instant (25 frames a second); ClientShaped sends as Quillo's client
    // does, 12 video frames a second and one audio packet every 20 ms, each on its own timer.
    // Both carry 300 kbit/s.
    enum class Shape { Bundled, ClientShaped };
    // Publishes name and sends its stream (a key frame every 2 s) in `shape`.
    void publish(const std::string& name, Shape shape = Shape::Bundled);
    void play(const std::string& name);

    // Media bytes this client has received as a player.
    std::uint64_t mediaBytes() const { return m_mediaBytes; }
    // Audio and video messages this client has received as a player.
    std::uint64_t mediaMessages() const { return m_mediaMessages; }

    void onConnectionStatus(const rtmp::StatusInfo& status) override;
    void onCall(const rtmp::Command& call) override;
    void onStreamStatus(std::uint32_t streamId, const rtmp::StatusInfo& status) override;
    void onAudio(const rtmp::Message& message) override;
    void onVideo(const rtmp::Message& message) override;

private:
    void tick();
    void videoTick();
    void audioTick();
    std::uint32_t streamTime() const;
    void waitThen(net::steady_timer& timer, std::chrono::steady_clock::time_point at, void (LoadClient::*next)());

    net::io_context& m_io;
    std::uint16_t m_port;
    ClientSetup m_setup;
    WorkerStats& m_stats;
    std::shared_ptr<rtmp::asio::ClientConnection> m_connection;
    bool m_connected = false;
    std::string m_acceptAs;
    std::uint32_t m_streamId = 0;
    Shape m_shape = Shape::Bundled;
    std::unique_ptr<net::steady_timer> m_timer;
    std::unique_ptr<net::steady_timer> m_audioTimer;
    std::uint32_t m_frame = 0;
    std::uint32_t m_audioPacket = 0;
    std::uint64_t m_mediaBytes = 0;
    std::uint64_t m_mediaMessages = 0;
    std::chrono::steady_clock::time_point m_started;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace quillo::conference::bench
