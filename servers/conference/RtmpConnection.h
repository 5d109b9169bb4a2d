// One client's TCP connection running an rtmp::ServerSession, on the server's io_context.
//
// Writes are coalesced: whatever the application queues on the session during one turn of the
// event loop (a chat line from each of many senders, a relayed frame) leaves in one
// scatter/gather write per connection, scheduled by RtmpServer at the end of that turn. One
// write is outstanding at a time; output that waits behind it, plus the write itself, above
// maxQueuedBytes means the client does not read, and the connection is cut.
//
// The connection never ends inside an application call: closing happens in the flush that
// follows, and the session's listener hears onClosed from there.
#pragma once

#include "rtmp/ServerSession.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace quillo::conference {

class RtmpServer;

struct ConnectionSettings {
    std::chrono::milliseconds handshakeTimeout { 10'000 }; // until the connect is accepted
    std::chrono::milliseconds idleTimeout { 120'000 };     // nothing received
    std::size_t maxQueuedBytes = 8 * 1024 * 1024;
    std::size_t maxReadPerEvent = 256 * 1024;              // fairness between connections
    bool noDelay = true;                                   // TCP_NODELAY: small replies leave at once
};

class RtmpConnection final : public std::enable_shared_from_this<RtmpConnection> {
public:
    RtmpConnection(RtmpServer& server, boost::asio::ip::tcp::socket socket, const rtmp::ServerSettings& settings,
                   rtmp::ServerSessionListener& listener);

    void start();
    rtmp::ServerSession& session() { return m_session; }
    const rtmp::ServerSession& session() const { return m_session; }
    bool open() const { return !m_closed; }

    // Writes what is queued, then closes.
    void close();
    // Closes now; queued output is lost.
    void abort();

    // Bytes queued and in flight.
    std::size_t pendingBytes() const { return m_session.outputSize() + m_inflight.size(); }
    // Called by the server at the end of a loop turn when output was queued.
    void flush();
    // Ends the connection when one of its time-outs has passed.
    void checkTimeouts(std::chrono::steady_clock::time_point now, const ConnectionSettings& settings);

private:
    friend class RtmpServer;
    void waitRead();
    void onReadable(const boost::system::error_code& ec);
    void onWritten(const boost::system::error_code& ec);
    void finish();

    RtmpServer& m_server;
    boost::asio::ip::tcp::socket m_socket;
    rtmp::ServerSession m_session;
    rtmp::OutputBuffer m_inflight;
    std::vector<boost::asio::const_buffer> m_buffers;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_lastRead;
    bool m_reading = false;
    bool m_writing = false;
    bool m_closed = false;
    bool m_flushScheduled = false;
};

} // namespace quillo::conference
