#pragma once
// RtmpNetConnection: the conference connection — an rtmp::ClientSession driven over a
// ByteTransport, with the timers port for its connect deadline and its later deliveries.
//
// Everything the connection reports (status events, call results, the server's calls, stream
// events) reaches the core from the event loop after the session has finished with the bytes
// that caused it, never from inside a call made by the core: close() reports
// "NetConnection.Connect.Closed" on a later turn of the loop, a refused TCP connect reports
// "NetConnection.Connect.Failed" the same way. Exactly one of .Failed, .Rejected or .Closed ends
// every connect attempt; after it the connection is spent (connect() again starts afresh).
// Calls made while no connection is open (before success, after the end) are dropped.
// A connect that has not succeeded within Options::connectTimeoutMs fails.
//
// Create it with std::make_shared: it keeps itself alive while it delivers, so a listener may
// drop the last reference from inside a delivery.

#include "client/conference/ConferencePorts.h"
#include "common/Lifetime.h"
#include "platform/Conference.h"
#include "rtmp/ClientSession.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quillo {

class RtmpNetStream;

class RtmpNetConnection final : public NetConnection,
                                public std::enable_shared_from_this<RtmpNetConnection>,
                                public rtmp::ClientSessionListener,
                                private ByteTransport::Listener {
public:
    struct Options {
        // A connect that has not succeeded after this long fails (a server that never answers).
        int connectTimeoutMs { 15000 };
        // Output is handed to the transport only while less than this waits in it, so that the
        // session's own cap can drop media for a slow link instead of the transport buffering it.
        std::size_t transportHighWater { 256 * 1024 };
        // The server is asked to acknowledge every this many bytes, so that a publisher sees how
        // much of what it sent is still on the way.
        std::uint32_t acknowledgeEvery { 2048 };
    };

    RtmpNetConnection(ConferencePorts ports, Options options);
    ~RtmpNetConnection() override;

    // ── NetConnection ──
    void connect(const std::string& url, const List& params) override;
    bool connected() const override { return m_open; }
    const std::string& uri() const override { return m_uri; }
    void call(const std::string& name, std::optional<Responder> responder, const List& args) override;
    void setClient(std::shared_ptr<ConnectionClient> client) override { m_client = std::move(client); }
    std::shared_ptr<ConnectionClient> client() const override { return m_client; }
    void close() override;
    std::shared_ptr<NetStream> createStream() override;

private:
    friend class RtmpNetStream;

    // ── what the streams use ──
    // Asks the server for a stream id for `stream`; `ready` runs with it once it arrives.
    void openStream(const std::shared_ptr<RtmpNetStream>& stream, std::function<void(std::uint32_t)> ready);
    void forgetStream(std::uint32_t streamId) { m_streams.erase(streamId); }
    rtmp::ClientSession* session() { return m_session.get(); }
    // What this connection has sent and not yet seen arrive, for a publisher that adapts to it.
    struct Backlog {
        std::uint64_t localBytes { 0 }; // in the session and the transport
        std::uint64_t sentBytes { 0 }; // handed to the network
        std::uint64_t acknowledgedBytes { 0 };
        bool acknowledges { false };
    };
    Backlog backlog() const;
    // Hands queued output to the transport and runs what the session reported, in order; only
    // from the event loop's own handlers.
    void drain();
    // Hands queued output to the transport (up to the high-water mark).
    void writeOutput();

    // ── rtmp::ClientSessionListener (the session's reports, turned into deliveries) ──
    void onConnectionStatus(const rtmp::StatusInfo& status) override;
    void onCall(const rtmp::Command& call) override;
    void onStreamStatus(std::uint32_t streamId, const rtmp::StatusInfo& status) override;
    void onAudio(const rtmp::Message& message) override;
    void onVideo(const rtmp::Message& message) override;
    void onData(const rtmp::Message& message, const rtmp::AmfDocument& values) override;

    // ── ByteTransport::Listener ──
    void onTransportConnected() override;
    void onTransportBytes(std::span<const std::byte> bytes) override;
    void onTransportWritten() override { writeOutput(); }
    void onTransportClosed(const std::string& description) override;

    void onConnectTimeout();
    // Records a connection status; terminal codes end the connection (once).
    void report(std::string code, std::string level, Record info = {});
    // The connection ended without the session saying how: .Failed before success, .Closed after.
    void reportEnd(std::string description);
    // Sends what is still queued and ends the transport.
    void shutDownTransport();
    void deliverLater(std::function<void()> delivery) { m_deliveries.push_back(std::move(delivery)); }
    void scheduleDrain();
    std::shared_ptr<RtmpNetStream> streamById(std::uint32_t streamId) const;

    ConferencePorts m_ports;
    Options m_options;
    std::string m_uri;
    std::shared_ptr<ConnectionClient> m_client;
    std::unique_ptr<rtmp::ClientSession> m_session;
    rtmp::ConnectParams m_connectParams;
    std::unique_ptr<ByteTransport> m_transport;
    std::unique_ptr<TickSource> m_connectDeadline;
    std::unique_ptr<TickSource> m_drainTick;
    bool m_open { false }; // Connect.Success seen, no end yet
    bool m_ended { false }; // the attempt ended (Failed, Rejected or Closed reported)
    bool m_closedLocally { false }; // close() was called: nothing more reaches the core but the status
    bool m_draining { false };
    std::deque<std::function<void()>> m_deliveries;
    std::map<std::uint32_t, std::weak_ptr<RtmpNetStream>> m_streams;
    Lifetime m_lifetime;
};

} // namespace quillo
