#pragma once
// QtByteTransport: the byte-transport port on a QTcpSocket (low delay: no Nagle).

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

    void connect(const std::string& host, std::uint16_t port, Listener& listener) override;
    bool connected() const override;
    void write(std::span<const std::byte> bytes) override;
    std::size_t queued() const override;
    void close() override;

private:
    void detach();

    QObject* m_context; // parent of the socket; receiver of its signals
    QTcpSocket* m_socket { nullptr };
    Listener* m_listener { nullptr };
};

} // namespace quillo
