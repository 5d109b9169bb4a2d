// A small live relay built only on rtmp/ and its Asio transport: one publisher per stream name,
// any number of players. Players get the cached metadata and codec headers when they join and
// start at the next key frame; when the publisher goes, players hear UnpublishNotify and are
// disconnected (so FFmpeg and rtmpdump players end by themselves).
//
// The relay runs its own io_context on a thread of its own; read its figures with stats(), which
// is safe from any thread.
#pragma once

#include "rtmp/asio/AsioTransport.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace quillo::rtmp::test {

class TestRelay final : public ServerSessionListener {
public:
    struct Stats {
        int connects = 0;
        int publishes = 0;
        int playersPlaying = 0; // players playing right now
        int playsAccepted = 0;
        int videoIn = 0, audioIn = 0, dataIn = 0;
        int videoOut = 0, audioOut = 0;
        int fatalErrors = 0;
        int warnings = 0;
        std::vector<std::string> errors;
        std::vector<std::vector<AmfValue>> connectArgs;
        bool publisherGone = false;
    };

    TestRelay();
    ~TestRelay() override;

    // Listens on 127.0.0.1 (any free port) and starts the loop thread.
    std::uint16_t start();
    void stop();
    Stats stats() const;

    void onConnect(ServerSession& session, const ConnectRequest& request) override;
    void onPublish(ServerSession& session, const PublishRequest& request) override;
    void onPlay(ServerSession& session, const PlayRequest& request) override;
    void onDeleteStream(ServerSession& session, std::uint32_t streamId) override;
    void onAudio(ServerSession& session, const Message& message) override;
    void onVideo(ServerSession& session, const Message& message) override;
    void onData(ServerSession& session, const Message& message, const AmfDocument& values) override;
    void onError(ServerSession& session, const Error& error) override;
    void onClosed(ServerSession& session) override;

private:
    struct Player {
        ServerSession* session = nullptr;
        std::uint32_t streamId = 0;
        std::string name;
        bool waitingForKey = true;
    };
    struct Published {
        ServerSession* session = nullptr;
        std::uint32_t streamId = 0;
        std::optional<SharedBytes> metadata;
        std::optional<SharedBytes> videoHeader;
        std::optional<SharedBytes> audioHeader;
    };

    void startPlayer(Player& player, const Published& source);
    void unpublish(const std::string& name);
    const std::string* publishedName(const ServerSession& session, std::uint32_t streamId) const;

    boost::asio::io_context m_io;
    std::unique_ptr<asio::Server> m_server;
    std::thread m_thread;
    std::map<std::string, Published> m_published;
    std::vector<Player> m_players;
    mutable std::mutex m_mutex; // guards m_stats only
    Stats m_stats;
};

} // namespace quillo::rtmp::test
