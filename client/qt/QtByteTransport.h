#pragma once
// QtByteTransport: the byte-transport port on a QTcpSocket (low delay: no Nagle), or on a
// QSslSocket for TLS: TLS 1.2 or later, the server's certificate verified for the host against
// the default configuration's CA certificates (the system's, plus any the program added). Any
// certificate error aborts the connect: nothing is sent or received in clear.

#include "platform/ByteTransport.h"

#include <memory>

class QObject;
class QTcpSocket;

namespace quillo {

class QtByteTransport final : public ByteTransport {
public:
    QtByteTransport();
    // May run inside one of the socket's own signals: the socket is deleted by the event loop.
    ~QtByteTransport() override;

    void connect(const std::string& host, std::uint16_t port, bool tls, Listener& listener) override;
    bool connected() const override;
    void write(std::span<const std::byte> bytes) override;
    std::size_t queued() const override;
    void close() override;

private:
    void detach();
    void closed(const std::string& description);

    QObject* m_context; // parent of the socket; receiver of its signals
    QTcpSocket* m_socket { nullptr };
    Listener* m_listener { nullptr };
    bool m_tls { false };
    bool m_ready { false }; // connected, and encrypted when TLS
    bool m_reported { false }; // the end was reported
};

} // namespace quillo
