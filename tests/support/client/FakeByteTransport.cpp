/*
 * Replaces the network in client tests with a socket object that the client's transport and the
 * test share. The client writes into it through FakeTransport, while the test plays the server
 * with accept, refuse, deliver and hangUp. Those post their reports to the manual clock rather
 * than calling the listener directly.
 */
#include "support/client/FakeByteTransport.h"

#include "support/client/ManualClock.h"

namespace quillo::test {

class FakeTransport final : public ByteTransport {
public:
    explicit FakeTransport(std::shared_ptr<FakeSocket> socket)
        : m_socket(std::move(socket))
    {
    }
    ~FakeTransport() override { close(); }

    void connect(const std::string& host, std::uint16_t port, bool tls, Listener& listener) override
    {
        m_socket->host = host;
        m_socket->port = port;
        m_socket->tls = tls;
        m_socket->m_listener = &listener;
    }
    bool connected() const override { return m_socket->m_connected && !m_socket->m_closedByClient; }
    void write(std::span<const std::byte> bytes) override
    {
        // Bytes written before the connection is accepted or after it is closed are dropped.
        if (connected())
            m_socket->m_written.insert(m_socket->m_written.end(), bytes.begin(), bytes.end());
    }
    std::size_t queued() const override { return m_socket->queued; }
    void close() override
    {
        m_socket->m_closedByClient = true;
        m_socket->m_listener = nullptr;
        m_socket->m_token.reset(); // reports already posted are dropped
    }

private:
    std::shared_ptr<FakeSocket> m_socket;
};

void FakeSocket::post(std::function<void(ByteTransport::Listener&)> report)
{
    // close resets the token, so reports queued before it are discarded. The token is checked
    // before any member is touched.
    std::weak_ptr<int> token = m_token;
    m_clock->post([this, token, report = std::move(report)] {
        if (!token.expired() && m_listener)
            report(*m_listener);
    });
}

void FakeSocket::accept()
{
    post([this](ByteTransport::Listener& listener) {
        // Set when the report runs, not when accept is called, so the client sees no connection
        // before its callback.
        m_connected = true;
        listener.onTransportConnected();
    });
}

void FakeSocket::refuse(std::string description)
{
    post([description = std::move(description)](ByteTransport::Listener& listener) { listener.onTransportClosed(description); });
}

void FakeSocket::deliver(std::vector<std::byte> bytes)
{
    post([bytes = std::move(bytes)](ByteTransport::Listener& listener) { listener.onTransportBytes(bytes); });
}

void FakeSocket::hangUp(std::string description)
{
    post([this, description = std::move(description)](ByteTransport::Listener& listener) {
        m_connected = false;
        listener.onTransportClosed(description);
    });
}

std::vector<std::byte> FakeSocket::takeWritten()
{
    // Empties the buffer, so each call returns only the bytes written since the last one.
    return std::exchange(m_written, {});
}

std::function<std::unique_ptr<ByteTransport>()> FakeNetwork::maker()
{
    return [this]() -> std::unique_ptr<ByteTransport> {
        auto socket = std::make_shared<FakeSocket>();
        socket->m_clock = &m_clock;
        // The network keeps a share of each socket, so a test can still inspect it after the
        // transport is gone.
        m_sockets.push_back(socket);
        return std::make_unique<FakeTransport>(socket);
    };
}

} // namespace quillo::test
