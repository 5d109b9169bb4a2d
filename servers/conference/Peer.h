// The conference application's view of one client connection.
//
// ConferenceApp never touches an RTMP session or a socket: it answers and notifies clients only
// through this interface. SessionPeer implements it over an rtmp::ServerSession; unit tests
// implement it with a recorder.
#pragma once

#include "rtmp/Amf0.h"
#include "rtmp/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillo::conference {

class Peer {
public:
    virtual ~Peer() = default;

    virtual void acceptConnect() = 0;
    // NetConnection.Connect.Rejected with description; the connection then closes.
    virtual void rejectConnect(std::string_view description) = 0;

    // Calls a client handler by name; no answer is expected.
    virtual void call(std::string_view name, std::span<const rtmp::AmfValue> args) = 0;
    // The same call to many clients: `encoded` is rtmp::encodeCall(name, args), made once for
    // all of them. A peer that sends bytes sends those; the default makes the call itself.
    virtual void callEncoded(std::string_view name, std::span<const rtmp::AmfValue> args, const rtmp::SharedBytes& encoded)
    {
        (void)encoded;
        call(name, args);
    }
    // Answers a client's call that carried a transaction id.
    virtual void respond(double transactionId, const rtmp::AmfValue& value) = 0;
    virtual void respondFailed(double transactionId, std::string_view description) = 0;
    // respond() with the value in its AMF0 form. A peer that sends bytes sends those; the default
    // decodes them and responds with the value.
    virtual void respondEncoded(double transactionId, rtmp::ByteSpan encodedValue)
    {
        auto value = rtmp::decode(encodedValue);
        respond(transactionId, value ? value->root().toValue() : rtmp::AmfValue());
    }

    virtual void acceptPublish(std::uint32_t streamId) = 0;
    virtual void rejectPublish(std::uint32_t streamId, std::string_view description) = 0;
    virtual void acceptPlay(std::uint32_t streamId) = 0;
    // NetStream.Play.Failed.
    virtual void rejectPlay(std::uint32_t streamId, std::string_view description) = 0;
    // A played stream's publisher came or went.
    virtual void publishNotify(std::uint32_t streamId) = 0;
    virtual void unpublishNotify(std::uint32_t streamId) = 0;
    // The player may no longer watch (its call ended): NetStream.Play.Stop.
    // Asks the publisher of streamId for a key frame at once (a player waits for one). A peer
    // that cannot pass it on ignores it: the stream's next key frame comes anyway.
    virtual void requestKeyFrame(std::uint32_t /*streamId*/) { }
    virtual void stopPlay(std::uint32_t streamId) = 0;

    // Media to a playing stream; the body is shared, never copied. False when not sent.
    virtual bool sendAudio(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body) = 0;
    virtual bool sendVideo(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body) = 0;
    virtual bool sendData(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body) = 0;

    // Bytes queued for this client and not yet written: what the slow-player policy looks at.
    virtual std::size_t queuedBytes() const = 0;

    // Ends the connection (after writing what is queued).
    virtual void close() = 0;
};

} // namespace quillo::conference
