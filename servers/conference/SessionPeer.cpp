#include "conference/SessionPeer.h"

namespace quillo::conference {

void SessionPeer::acceptConnect() { session().acceptConnect(); }

void SessionPeer::rejectConnect(std::string_view description) { session().rejectConnect(description); }

void SessionPeer::call(std::string_view name, std::span<const rtmp::AmfValue> args) { session().call(name, args); }

void SessionPeer::callEncoded(std::string_view, std::span<const rtmp::AmfValue>, const rtmp::SharedBytes& encoded)
{
    session().callEncoded(encoded);
}

void SessionPeer::respond(double transactionId, const rtmp::AmfValue& value) { session().respond(transactionId, value); }

void SessionPeer::respondEncoded(double transactionId, rtmp::ByteSpan encodedValue)
{
    session().respondEncoded(transactionId, encodedValue);
}

void SessionPeer::respondFailed(double transactionId, std::string_view description)
{
    session().respondFailed(transactionId, description);
}

void SessionPeer::acceptPublish(std::uint32_t streamId) { session().acceptPublish(streamId); }

void SessionPeer::rejectPublish(std::uint32_t streamId, std::string_view description)
{
    session().rejectPublish(streamId, description);
}

void SessionPeer::acceptPlay(std::uint32_t streamId) { session().acceptPlay(streamId); }

void SessionPeer::rejectPlay(std::uint32_t streamId, std::string_view description)
{
    session().rejectPlay(streamId, description);
}

void SessionPeer::publishNotify(std::uint32_t streamId)
{
    session().sendStatus(streamId, "status", rtmp::status::PlayPublishNotify, "The stream is published");
}

void SessionPeer::unpublishNotify(std::uint32_t streamId) { session().sendUnpublishNotify(streamId); }

void SessionPeer::stopPlay(std::uint32_t streamId)
{
    session().sendStatus(streamId, "status", rtmp::status::PlayStop, "The call has ended");
    session().sendStreamEof(streamId);
}

bool SessionPeer::sendAudio(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body)
{
    return session().sendAudio(streamId, timestamp, body);
}

bool SessionPeer::sendVideo(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body)
{
    return session().sendVideo(streamId, timestamp, body);
}

bool SessionPeer::sendData(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body)
{
    return session().sendData(streamId, timestamp, body);
}

std::size_t SessionPeer::queuedBytes() const { return m_connection->queuedBytes(); }

void SessionPeer::close() { m_connection->close(); }

} // namespace quillo::conference
