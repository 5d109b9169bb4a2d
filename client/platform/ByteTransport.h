#pragma once
// ByteTransport: a reliable byte stream to a host (a TCP socket on the device, or TLS over it for
// rtmps://). The conference connection speaks RTMP over it and knows nothing else of the network.
// A TLS stream is only ever TLS: a server whose certificate does not verify for the host is
// refused (onTransportClosed with kUntrustedCertificate), never spoken to in clear.
//
// Everything the transport reports reaches its listener from the event loop, never from inside
// a call made on the transport. The listener may destroy the transport from inside a report.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quillo {

// The description of a TLS connect refused because the server's certificate did not verify.
inline constexpr const char* kUntrustedCertificate = "the server's certificate is not trusted";

class ByteTransport {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onTransportConnected() = 0;
        virtual void onTransportBytes(std::span<const std::byte> bytes) = 0;
        // Some queued bytes went out: there is room for more.
        virtual void onTransportWritten() = 0;
        // The connect failed or the stream ended (either side); `description` says why.
        virtual void onTransportClosed(const std::string& description) = 0;
    };

    virtual ~ByteTransport() = default;

    // Starts connecting, inside TLS when `tls` (the certificate checked for `host`); the listener
    // hears onTransportConnected (after the TLS handshake) or onTransportClosed.
    virtual void connect(const std::string& host, std::uint16_t port, bool tls, Listener& listener) = 0;
    virtual bool connected() const = 0;
    // Queues bytes to send (only while connected).
    virtual void write(std::span<const std::byte> bytes) = 0;
    // Bytes queued but not yet handed to the network.
    virtual std::size_t queued() const = 0;
    // Ends the stream: a connected transport sends what is queued first, any other stops at once.
    // The listener hears nothing more.
    virtual void close() = 0;
};

} // namespace quillo
