/*
 * Forwards a publisher's audio, video and metadata to the players of the same stream name and
 * keeps figures for the tests. Session callbacks run on the loop thread, where m_published and
 * m_players are used without a lock; m_stats is shared with the test thread and goes through
 * m_mutex. onPublish and onPlay register the two sides, and the media callbacks find the sender's
 * name and pass its payloads on. When the publisher's stream is deleted, unpublish closes its
 * players' sessions.
 */
#include "TestRelay.h"

#include "rtmp/Flv.h"

#include <boost/asio/executor_work_guard.hpp>

namespace quillo::rtmp::test {

TestRelay::TestRelay() = default;

TestRelay::~TestRelay()
{
    // Destroying a std::thread that is still joinable ends the program, so the loop thread has to
    // be joined first.
    stop();
}

std::uint16_t TestRelay::start()
{
    m_server = std::make_unique<asio::Server>(m_io, *this);
    // Port 0 lets the system choose a free port, which is read back below. On an error the thread
    // is never started, and stop then has nothing to do.
    if (m_server->listen(asio::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)))
        return 0;
    const std::uint16_t port = m_server->port();
    m_thread = std::thread([this] {
        // The guard keeps run from returning while no work is pending; m_io.stop ends it
        // regardless.
        auto guard = boost::asio::make_work_guard(m_io);
        m_io.run();
    });
    return port;
}

void TestRelay::stop()
{
    if (!m_thread.joinable())
        return;
    // The server is stopped on the loop thread, where its sessions run, and is destroyed only
    // after the join, when no handler can still use it.
    boost::asio::post(m_io, [this] {
        m_server->stop();
        m_io.stop();
    });
    m_thread.join();
    m_server.reset();
}

TestRelay::Stats TestRelay::stats() const
{
    std::lock_guard lock(m_mutex);
    return m_stats;
}

void TestRelay::onConnect(ServerSession& session, const ConnectRequest& request)
{
    {
        // The lock ends before the session is called, because the mutex is not recursive and a
        // callback from the session would lock it again.
        std::lock_guard lock(m_mutex);
        ++m_stats.connects;
        m_stats.connectArgs.push_back(toValues(request.args));
    }
    session.acceptConnect();
}

void TestRelay::onPublish(ServerSession& session, const PublishRequest& request)
{
    // The first publisher keeps the name; a second one is turned away and the stored entry stays
    // as it was.
    if (m_published.count(request.name)) {
        session.rejectPublish(request.streamId, "already publishing");
        return;
    }
    session.acceptPublish(request.streamId);
    m_published[request.name] = Published { &session, request.streamId, {}, {}, {} };
    std::lock_guard lock(m_mutex);
    ++m_stats.publishes;
}

void TestRelay::onPlay(ServerSession& session, const PlayRequest& request)
{
    session.acceptPlay(request.streamId);
    m_players.push_back(Player { &session, request.streamId, request.name, true });
    // A player that joins before the publisher finds no entry and gets the headers later, as they
    // arrive.
    if (auto it = m_published.find(request.name); it != m_published.end())
        startPlayer(m_players.back(), it->second);
    std::lock_guard lock(m_mutex);
    ++m_stats.playsAccepted;
    ++m_stats.playersPlaying;
}

void TestRelay::startPlayer(Player& player, const Published& source)
{
    // The cached headers go out at timestamp 0 before any frame, since a decoder cannot use frames
    // without its configuration.
    if (source.metadata)
        player.session->sendData(player.streamId, 0, *source.metadata);
    if (source.videoHeader)
        player.session->sendVideo(player.streamId, 0, *source.videoHeader);
    if (source.audioHeader)
        player.session->sendAudio(player.streamId, 0, *source.audioHeader);
}

const std::string* TestRelay::publishedName(const ServerSession& session, std::uint32_t streamId) const
{
    // Stream ids are unique only within a connection, so the session has to match too. The result
    // points at the map's own key and is valid until that entry is erased.
    for (const auto& [name, p] : m_published)
        if (p.session == &session && p.streamId == streamId)
            return &name;
    return nullptr;
}

void TestRelay::onVideo(ServerSession& session, const Message& message)
{
    const std::string* name = publishedName(session, message.streamId);
    if (!name)
        return;
    Published& source = m_published[*name];
    const bool header = flv::isAvcSequenceHeader(message.body());
    if (header)
        source.videoHeader = message.payload;
    const bool key = flv::isKeyframe(message.body());
    int sent = 0;
    for (Player& p : m_players) {
        if (p.name != *name)
            continue;
        // Headers also go to players still waiting for a key frame, which they could not decode
        // otherwise. They are not added to videoOut.
        if (header) {
            p.session->sendVideo(p.streamId, message.timestamp, message.payload);
            continue;
        }
        // Frames between key frames depend on earlier ones, so a new player is skipped until a key
        // frame clears its flag.
        if (p.waitingForKey && !key)
            continue;
        p.waitingForKey = false;
        sent += p.session->sendVideo(p.streamId, message.timestamp, message.payload);
    }
    std::lock_guard lock(m_mutex);
    ++m_stats.videoIn;
    m_stats.videoOut += sent;
}

void TestRelay::onAudio(ServerSession& session, const Message& message)
{
    const std::string* name = publishedName(session, message.streamId);
    if (!name)
        return;
    Published& source = m_published[*name];
    if (flv::isAacSequenceHeader(message.body()))
        source.audioHeader = message.payload;
    int sent = 0;
    for (Player& p : m_players)
        if (p.name == *name && !p.waitingForKey)
            sent += p.session->sendAudio(p.streamId, message.timestamp, message.payload);
    std::lock_guard lock(m_mutex);
    ++m_stats.audioIn;
    m_stats.audioOut += sent;
}

void TestRelay::onData(ServerSession& session, const Message& message, const AmfDocument& values)
{
    const std::string* name = publishedName(session, message.streamId);
    if (!name)
        return;
    if (auto meta = flv::metaDataForPlayers(values)) {
        // One shared buffer serves both the cache for later players and those connected now.
        SharedBytes body = makeShared(std::move(*meta));
        m_published[*name].metadata = body;
        for (Player& p : m_players)
            if (p.name == *name)
                p.session->sendData(p.streamId, message.timestamp, body);
    }
    std::lock_guard lock(m_mutex);
    ++m_stats.dataIn;
}

void TestRelay::unpublish(const std::string& name)
{
    m_published.erase(name);
    // Closing may end a connection at once and call back into the relay: close after the loop.
    std::vector<ServerSession*> ending;
    for (Player& p : m_players) {
        if (p.name != name)
            continue;
        p.session->sendUnpublishNotify(p.streamId);
        ending.push_back(p.session);
    }
    for (ServerSession* s : ending)
        s->close();
    std::lock_guard lock(m_mutex);
    m_stats.publisherGone = true;
}

void TestRelay::onDeleteStream(ServerSession& session, std::uint32_t streamId)
{
    if (const std::string* name = publishedName(session, streamId)) {
        // The name is copied because the pointer leads to the key that unpublish erases while
        // still using the name.
        unpublish(std::string(*name));
        return;
    }
    const auto before = m_players.size();
    std::erase_if(m_players, [&](const Player& p) { return p.session == &session && p.streamId == streamId; });
    std::lock_guard lock(m_mutex);
    // Subtracts only what was removed: going from 3 players to 2 takes off 1, and an unknown
    // stream takes off 0.
    m_stats.playersPlaying -= static_cast<int>(before - m_players.size());
}

void TestRelay::onError(ServerSession&, const Error& error)
{
    std::lock_guard lock(m_mutex);
    (error.fatal() ? m_stats.fatalErrors : m_stats.warnings)++;
    m_stats.errors.push_back(std::string(toString(error.code)) + ": " + error.detail);
}

void TestRelay::onClosed(ServerSession& session)
{
    // onDeleteStream has run for the session's active streams already; drop what is left.
    const auto before = m_players.size();
    std::erase_if(m_players, [&](const Player& p) { return p.session == &session; });
    std::lock_guard lock(m_mutex);
    m_stats.playersPlaying -= static_cast<int>(before - m_players.size());
}

} // namespace quillo::rtmp::test
