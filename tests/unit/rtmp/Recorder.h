// Recording listeners: each event becomes one line of text, so tests compare logs.
#pragma once

#include "rtmp/ClientSession.h"
#include "rtmp/ServerSession.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillo::rtmp::test {

std::string joinValues(std::span<const AmfView> values);
std::string joinValues(const AmfDocument& values);

// A server application for tests: accepts connects (except app "reject"), answers every call
// that wants an answer with "ok", accepts publishes, and plays (except the name "missing").
class RecordingServerListener : public ServerSessionListener {
public:
    std::vector<std::string> log;
    std::vector<Message> media; // audio/video received, in order
    bool autoAccept = true;

    void onConnect(ServerSession& session, const ConnectRequest& request) override;
    void onCall(ServerSession& session, const Command& call) override;
    void onCreateStream(ServerSession& session, std::uint32_t streamId) override;
    void onPublish(ServerSession& session, const PublishRequest& request) override;
    void onPlay(ServerSession& session, const PlayRequest& request) override;
    void onDeleteStream(ServerSession& session, std::uint32_t streamId) override;
    void onAudio(ServerSession& session, const Message& message) override;
    void onVideo(ServerSession& session, const Message& message) override;
    void onData(ServerSession& session, const Message& message, const AmfDocument& values) override;
    void onError(ServerSession& session, const Error& error) override;
    void onClosed(ServerSession& session) override;
};

class RecordingClientListener : public ClientSessionListener {
public:
    std::vector<std::string> log;
    std::vector<Message> media;
    // What a test does on the server's calls of a name, besides logging them.
    std::map<std::string, std::function<void(const Command&)>> handlers;

    void onConnectionStatus(const StatusInfo& status) override;
    void onCall(const Command& call) override;
    void onStreamStatus(std::uint32_t streamId, const StatusInfo& status) override;
    void onStreamEvent(std::uint16_t event, std::uint32_t streamId) override;
    void onAudio(const Message& message) override;
    void onVideo(const Message& message) override;
    void onData(const Message& message, const AmfDocument& values) override;
    void onError(const Error& error) override;
};

} // namespace quillo::rtmp::test
