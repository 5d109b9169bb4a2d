// A Peer that records what the application does to one client.
#pragma once

#include "conference/Peer.h"

#include "rtmp/Amf0.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quillo::conference::test {

// Stands in for a client's connection and keeps what the application sends to it, so that a test
// can look at it afterwards. Callbacks, answers and stream decisions go into separate containers,
// while media and stream notices share one event list, which preserves their order relative to
// each other. Nothing is sent anywhere, and the only input a test gives is the queue size that the
// application reads back.
struct Callback {
    std::string name;
    std::vector<rtmp::AmfValue> args;
};

// One media or stream event, in order: "audio", "video", "data", "publish-notify",
// "unpublish-notify", "stop".
struct StreamEvent {
    std::string kind;
    std::uint32_t streamId = 0;
    std::uint32_t timestamp = 0;
    // Shares the sender's buffer, so a test can compare pointers to see whether a body was copied.
    // Notices leave it empty.
    rtmp::SharedBytes body;
};

class RecordingPeer final : public Peer {
public:
    void acceptConnect() override { accepted = true; }
    void rejectConnect(std::string_view description) override { rejected = std::string(description); }
    void call(std::string_view name, std::span<const rtmp::AmfValue> args) override
    {
        callbacks.push_back({ std::string(name), { args.begin(), args.end() } });
    }
    void respond(double transactionId, const rtmp::AmfValue& value) override { results[transactionId] = value; }
    void respondFailed(double transactionId, std::string_view description) override
    {
        failures[transactionId] = std::string(description);
    }
    void acceptPublish(std::uint32_t streamId) override { publishAccepted.push_back(streamId); }
    void rejectPublish(std::uint32_t streamId, std::string_view) override { publishRejected.push_back(streamId); }
    void acceptPlay(std::uint32_t streamId) override { playAccepted.push_back(streamId); }
    void rejectPlay(std::uint32_t streamId, std::string_view) override { playRejected.push_back(streamId); }
    void publishNotify(std::uint32_t streamId) override { events.push_back({ "publish-notify", streamId, 0, {} }); }
    void unpublishNotify(std::uint32_t streamId) override { events.push_back({ "unpublish-notify", streamId, 0, {} }); }
    void stopPlay(std::uint32_t streamId) override { events.push_back({ "stop", streamId, 0, {} }); }
    void requestKeyFrame(std::uint32_t streamId) override { events.push_back({ "key-frame-asked", streamId, 0, {} }); }
    bool sendAudio(std::uint32_t streamId, std::uint32_t ts, const rtmp::SharedBytes& body) override
    {
        return media("audio", streamId, ts, body);
    }
    bool sendVideo(std::uint32_t streamId, std::uint32_t ts, const rtmp::SharedBytes& body) override
    {
        return media("video", streamId, ts, body);
    }
    bool sendData(std::uint32_t streamId, std::uint32_t ts, const rtmp::SharedBytes& body) override
    {
        return media("data", streamId, ts, body);
    }
    std::size_t queuedBytes() const override { return queued; }
    void close() override { closed = true; }

    // The callbacks of that name, in order.
    std::vector<Callback> named(const std::string& name) const
    {
        std::vector<Callback> out;
        for (const Callback& c : callbacks) {
            if (c.name == name)
                out.push_back(c);
        }
        return out;
    }
    std::vector<std::string> kinds() const
    {
        std::vector<std::string> out;
        for (const StreamEvent& e : events)
            out.push_back(e.kind);
        return out;
    }

    bool accepted = false;
    // Holds the description of the refusal, and stays empty as long as the connect isn't rejected.
    std::string rejected;
    bool closed = false;
    // Set by a test to imitate a slow client; nothing here changes it when media is recorded.
    std::size_t queued = 0;
    std::vector<Callback> callbacks;
    std::map<double, rtmp::AmfValue> results;
    std::map<double, std::string> failures;
    std::vector<std::uint32_t> publishAccepted, publishRejected, playAccepted, playRejected;
    std::vector<StreamEvent> events;

private:
    bool media(const char* kind, std::uint32_t streamId, std::uint32_t ts, const rtmp::SharedBytes& body)
    {
        events.push_back({ kind, streamId, ts, body });
        // Media is reported as taken whatever the value of queued, so any dropping seen in a test
        // was decided by the application.
        return true;
    }
};

} // namespace quillo::conference::test
