// A Peer over one RTMP server session and the rtmp::asio connection that carries it.
#pragma once

#include "conference/Peer.h"

#include "rtmp/asio/AsioTransport.h"

#include <memory>

namespace quillo::conference {

class SessionPeer final : public Peer {
public:
    explicit SessionPeer(std::shared_ptr<rtmp::asio::ServerConnection> connection)
        : m_connection(std::move(connection))
    {
    }

    rtmp::ServerSession& session() { return m_connection->session(); }
    const rtmp::asio::ServerConnection& connection() const { return *m_connection; }

    void acceptConnect() override;
    void rejectConnect(std::string_view description) override;
    void call(std::string_view name, std::span<const rtmp::AmfValue> args) override;
    void callEncoded(std::string_view name, std::span<const rtmp::AmfValue> args, const rtmp::SharedBytes& encoded) override;
    void respond(double transactionId, const rtmp::AmfValue& value) override;
    void respondFailed(double transactionId, std::string_view description) override;
    void respondEncoded(double transactionId, rtmp::ByteSpan encodedValue) override;
    void acceptPublish(std::uint32_t streamId) override;
    void rejectPublish(std::uint32_t streamId, std::string_view description) override;
    void acceptPlay(std::uint32_t streamId) override;
    void rejectPlay(std::uint32_t streamId, std::string_view description) override;
    void publishNotify(std::uint32_t streamId) override;
    void unpublishNotify(std::uint32_t streamId) override;
    void stopPlay(std::uint32_t streamId) override;
    bool sendAudio(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body) override;
    bool sendVideo(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body) override;
    bool sendData(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body) override;
    std::size_t queuedBytes() const override;
    void close() override;

private:
    // Keeps the connection (and so the session) alive until the application has let go of it.
    std::shared_ptr<rtmp::asio::ServerConnection> m_connection;
};

} // namespace quillo::conference
