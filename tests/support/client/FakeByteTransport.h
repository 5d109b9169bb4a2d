#pragma once
// FakeNetwork: the byte-transport port for unit tests. Every transport it makes is one FakeSocket
// that the test plays the far end of: it accepts or refuses the connect, hands bytes in, hangs up,
// and reads what the client wrote. The client hears each of these on the clock's next turn
// (ManualClock::runPending / advance), as it would from a real event loop.
//
//   test::FakeNetwork network(clock);
//   ports.transport = network.maker();
//   connection->connect("rtmp://host/room1", {});
//   auto socket = network.last();      // host "host", port 1935
//   socket->accept(); clock.runPending();
//   peer.receive(socket->takeWritten()); socket->deliver(peer.takeOutputBytes()); ...

#include "platform/ByteTransport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

class ManualClock;

class FakeSocket {
public:
    std::string host;
    std::uint16_t port { 0 };
    bool tls { false };

    // The far end's moves, heard by the client on the clock's next turn.
    void accept();
    void refuse(std::string description = "Connection refused");
    void deliver(std::vector<std::byte> bytes);
    void hangUp(std::string description = "The remote host closed the connection");

    // What the client wrote since the last call.
    std::vector<std::byte> takeWritten();
    // The client closed its end (close(), or let the transport go).
    bool closedByClient() const { return m_closedByClient; }
    bool connected() const { return m_connected; }
    // Bytes the client sees as queued (set by a test to stand for a slow link).
    std::size_t queued { 0 };

private:
    friend class FakeNetwork;
    friend class FakeTransport;
    void post(std::function<void(ByteTransport::Listener&)> report);

    ManualClock* m_clock { nullptr };
    ByteTransport::Listener* m_listener { nullptr }; // null once the client let the transport go
    std::vector<std::byte> m_written;
    bool m_connected { false };
    bool m_closedByClient { false };
    std::shared_ptr<int> m_token { std::make_shared<int>(0) }; // reset with the transport
};

class FakeNetwork {
public:
    explicit FakeNetwork(ManualClock& clock)
        : m_clock(clock)
    {
    }

    std::function<std::unique_ptr<ByteTransport>()> maker();
    // Every socket made so far, oldest first; last() is the newest (null before any).
    const std::vector<std::shared_ptr<FakeSocket>>& sockets() const { return m_sockets; }
    std::shared_ptr<FakeSocket> last() const { return m_sockets.empty() ? nullptr : m_sockets.back(); }

private:
    ManualClock& m_clock;
    std::vector<std::shared_ptr<FakeSocket>> m_sockets;
};

} // namespace quillo::test
