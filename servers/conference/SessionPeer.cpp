/*
 * Moves work between one client's RTMP session on its I/O loop and the ConferenceApp on its own
 * loop. Requests and events cross mainly through onLoop() and toApp(), with their arguments copied
 * into the job, because the caller's views and references may be gone when it runs. Media takes a
 * longer way: sendAudio(), sendVideo() and sendData() post to queueMedia(), which files the item
 * under its stream, and pump() passes items on as the connection drains. The stream list, the
 * round-robin position and the cut flag are touched just on the I/O loop, so they need no lock.
 */
#include "conference/SessionPeer.h"

#include "conference/ConferenceServer.h"

#include "rtmp/Flv.h"

#include <spdlog/spdlog.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>

namespace quillo::conference {

// Server and queue are kept as references, so both must outlive the peer. The peer itself has to
// be owned by a shared_ptr before its first job, since onLoop() calls shared_from_this().
SessionPeer::SessionPeer(ConferenceServer& server, std::shared_ptr<rtmp::asio::ServerConnection> connection, LoopQueue& queue)
    : m_server(server)
    , m_connection(std::move(connection))
    , m_queue(queue)
{
}

// The job carries a shared pointer to this peer beside the connection. Lambdas that capture a bare
// this, as in stopPlay() and the media calls, depend on it to find the object still there when
// they run.
template <class Job> void SessionPeer::onLoop(Job job)
{
    m_queue.push({ shared_from_this(), m_connection, {},
        [job = std::move(job)](rtmp::asio::ServerConnection& connection) mutable { job(connection.session()); } });
}

// The id travels instead of a pointer to the peer. It is read here without a lock, which holds
// because setId() runs before the connection starts.
template <class Job> void SessionPeer::toApp(Job job)
{
    m_server.toApp(m_id, std::move(job));
}

void SessionPeer::ping(std::uint32_t millis)
{
    // connected() is asked inside the job, not before posting, because session state belongs to
    // the I/O loop and may change while the job waits.
    onLoop([millis](rtmp::ServerSession& session) {
        if (session.connected())
            session.ping(millis);
    });
}

// --- From the application ------------------------------------------------------------------------

void SessionPeer::acceptConnect()
{
    onLoop([](rtmp::ServerSession& session) { session.acceptConnect(); });
}

void SessionPeer::rejectConnect(std::string_view description)
{
    onLoop([text = std::string(description)](rtmp::ServerSession& session) { session.rejectConnect(text); });
}

void SessionPeer::call(std::string_view name, std::span<const rtmp::AmfValue> args)
{
    // The view and the span own nothing, so both are copied before this call returns.
    onLoop([name = std::string(name), args = std::vector<rtmp::AmfValue>(args.begin(), args.end())](
               rtmp::ServerSession& session) { session.call(name, args); });
}

void SessionPeer::callEncoded(std::string_view, std::span<const rtmp::AmfValue>, const rtmp::SharedBytes& encoded)
{
    // The job carries ready bytes and an empty function, so name and args are not used here. The
    // peer pointer is null because nothing in this job touches the peer.
    m_queue.push({ nullptr, m_connection, encoded, {} });
}

void SessionPeer::respond(double transactionId, const rtmp::AmfValue& value)
{
    onLoop([transactionId, value](rtmp::ServerSession& session) { session.respond(transactionId, value); });
}

void SessionPeer::respondEncoded(double transactionId, rtmp::ByteSpan encodedValue)
{
    onLoop([transactionId, bytes = rtmp::Bytes(encodedValue.begin(), encodedValue.end())](
               rtmp::ServerSession& session) { session.respondEncoded(transactionId, bytes); });
}

void SessionPeer::respondFailed(double transactionId, std::string_view description)
{
    onLoop([transactionId, text = std::string(description)](
               rtmp::ServerSession& session) { session.respondFailed(transactionId, text); });
}

void SessionPeer::acceptPublish(std::uint32_t streamId)
{
    onLoop([streamId](rtmp::ServerSession& session) { session.acceptPublish(streamId); });
}

void SessionPeer::rejectPublish(std::uint32_t streamId, std::string_view description)
{
    onLoop([streamId, text = std::string(description)](rtmp::ServerSession& session) { session.rejectPublish(streamId, text); });
}

void SessionPeer::acceptPlay(std::uint32_t streamId)
{
    onLoop([streamId](rtmp::ServerSession& session) { session.acceptPlay(streamId); });
}

void SessionPeer::rejectPlay(std::uint32_t streamId, std::string_view description)
{
    onLoop([streamId, text = std::string(description)](rtmp::ServerSession& session) { session.rejectPlay(streamId, text); });
}

void SessionPeer::publishNotify(std::uint32_t streamId)
{
    onLoop([streamId](rtmp::ServerSession& session) {
        session.sendStatus(streamId, "status", rtmp::status::PlayPublishNotify, "The stream is published");
    });
}

void SessionPeer::unpublishNotify(std::uint32_t streamId)
{
    onLoop([streamId](rtmp::ServerSession& session) { session.sendUnpublishNotify(streamId); });
}

void SessionPeer::requestKeyFrame(std::uint32_t streamId)
{
    onLoop([streamId](rtmp::ServerSession& session) { session.requestKeyFrame(streamId); });
}

// Waiting media of the stream is discarded first, so none of it can follow the stop status and the
// end of stream. The caller must have ceased sending to this stream: media posted later would make
// queueMedia() open a new entry for it.
void SessionPeer::stopPlay(std::uint32_t streamId)
{
    onLoop([this, streamId](rtmp::ServerSession& session) {
        std::erase_if(m_played, [&](const Played& p) { return p.streamId == streamId; });
        session.sendStatus(streamId, "status", rtmp::status::PlayStop, "The call has ended");
        session.sendStreamEof(streamId);
    });
}

// Output the connection may hold before media waits in the player's queue instead: enough for
// a write or two, small enough that what waits beyond it can still be dropped by age.
constexpr std::size_t kOutputLow = 16 * 1024;

// Finds or opens the stream's entry, lets its PlayerQueue judge the item, then either cuts the
// player or pumps. A new entry needs no announcement from acceptPlay(): the first item for an
// unknown stream id creates it.
void SessionPeer::queueMedia(rtmp::ServerSession& session, std::uint32_t streamId, PlayerQueue::Item item)
{
    // Media jobs posted before the cut can still arrive after it. Without this check they would
    // find m_played empty and set the player up again.
    if (m_cut)
        return;
    auto it = std::find_if(m_played.begin(), m_played.end(), [&](const Played& p) { return p.streamId == streamId; });
    if (it == m_played.end()) {
        // Also true again after stopPlay() has removed the last stream; setting the same socket
        // option and handler a second time changes nothing.
        if (m_played.empty()) {
            // The first media for this player: from now on the kernel holds little unsent, so
            // that the backlog stays in the queue, where it can be thinned.
            if (const std::size_t unsent = m_server.playerSocketUnsent()) {
#ifdef TCP_NOTSENT_LOWAT
                // The socket option takes an int. Its result is not checked, so if the kernel
                // refuses it, media still flows with the usual socket buffering. A configured zero
                // skips the call.
                const int value = static_cast<int>(unsent);
                ::setsockopt(m_connection->socket().native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, sizeof value);
#endif
            }
            // The peer owns the connection and the connection keeps this handler, so a shared
            // pointer here would form a cycle that frees neither. The handler resumes pumping when
            // output has been written, even if no new media comes in.
            m_connection->setWrittenHandler([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->pump(self->m_connection->session());
            });
        }
        // push_back may reallocate the vector, so the iterator is taken anew afterwards.
        m_played.push_back({ streamId, PlayerQueue(m_server.playerQueueLimits()) });
        it = m_played.end() - 1;
    }
    const PlayerQueue::Verdict verdict = it->queue.push(std::move(item));
    auto& counters = m_server.m_playerCounters;
    // Drops are collected right after each push, before a cut can clear the queue that counted
    // them. Relaxed order will do, as no other data is read on the strength of these totals.
    counters.videoFramesDropped.fetch_add(it->queue.takeVideoDropped(), std::memory_order_relaxed);
    counters.audioFramesDropped.fetch_add(it->queue.takeAudioDropped(), std::memory_order_relaxed);
    if (verdict == PlayerQueue::Verdict::Cut) {
        m_cut = true;
        // The reason has to be read while the entry exists: m_played.clear() below destroys the
        // queue and leaves the iterator dangling. The warning likewise goes to the session before
        // the connection is closed.
        m_server.playerCut(m_id, it->queue.cutReason());
        session.sendStatus(streamId, "warning", "NetStream.Play.InsufficientBW", "The connection is too slow for the stream");
        m_played.clear();
        m_connection->close();
        return;
    }
    // With little output pending, the new item can leave at once; otherwise it waits for the
    // written handler.
    pump(session);
}

// Takes one item per stream in turn, so a busy stream cannot starve the others, and stops when
// output is long enough or a whole round found nothing. With two items on stream A and none on B,
// the turns go A, B, A, B, A: the last two find nothing, idle reaches 2 and the loop ends. The
// limit is checked before an item, not after, so with 16383 bytes queued one more item of any size
// still goes.
void SessionPeer::pump(rtmp::ServerSession& session)
{
    std::size_t idle = 0; // streams in a row with nothing queued
    while (!m_played.empty() && idle < m_played.size() && m_connection->queuedBytes() < kOutputLow) {
        // The modulo guards against a list that shrank since the last turn: position 2 with two
        // streams left gives index 0.
        Played& played = m_played[m_nextPlayed % m_played.size()];
        m_nextPlayed = (m_nextPlayed + 1) % m_played.size();
        auto item = played.queue.pop();
        if (!item) {
            ++idle;
            continue;
        }
        idle = 0;
        const std::uint32_t id = played.streamId;
        switch (item->kind) {
        case PlayerQueue::Kind::Audio:
            session.sendAudio(id, item->timestamp, item->body);
            break;
        case PlayerQueue::Kind::Data:
            session.sendData(id, item->timestamp, item->body);
            break;
        case PlayerQueue::Kind::Video: {
            // A player that lost a frame in the session gets nothing of the stream's video up to
            // the next key frame: frames that refer to the lost one would not decode.
            if (played.videoGap && !item->header && !item->keyframe)
                break;
            const bool sent = session.sendVideo(id, item->timestamp, item->body);
            // Headers leave the gap flag alone, since sending one does not replace a lost frame.
            // If a key frame is refused, the gap stays and later frames are skipped until a key
            // frame gets through.
            if (!item->header)
                played.videoGap = !sent;
            break;
        }
        }
    }
    // A player that has caught up after its video was thinned waits for a key frame: the
    // publisher is asked for one (once per wait; the relay spaces the requests).
    for (Played& played : m_played) {
        if (!played.queue.skippingVideo()) {
            // The queue has stopped skipping, so its next thinning may ask again.
            played.keyFrameAsked = false;
        } else if (played.queue.waitingForKeyFrame() && !played.keyFrameAsked) {
            played.keyFrameAsked = true;
            toApp([streamId = played.streamId](
                      ConferenceApp& app, ConnectionId id) { app.onPlayerWaitsForKeyFrame(id, streamId); });
        }
    }
}

// Reports success without knowing the outcome, because the queue decides later on the I/O loop. A
// dropped frame shows up in the server's player counters, not in this result.
bool SessionPeer::sendAudio(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body)
{
    onLoop([this, streamId, timestamp, body](
               rtmp::ServerSession& session) { queueMedia(session, streamId, PlayerQueue::audio(timestamp, body)); });
    return true;
}

bool SessionPeer::sendVideo(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body)
{
    onLoop([this, streamId, timestamp, body](
               rtmp::ServerSession& session) { queueMedia(session, streamId, PlayerQueue::video(timestamp, body)); });
    return true;
}

bool SessionPeer::sendData(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body)
{
    onLoop([this, streamId, timestamp, body](
               rtmp::ServerSession& session) { queueMedia(session, streamId, PlayerQueue::data(timestamp, body)); });
    return true;
}

void SessionPeer::close()
{
    // Closing takes its turn in the same queue, so an answer posted just before, such as
    // rejectConnect(), is handled first.
    m_queue.push({ nullptr, m_connection, {}, [](rtmp::asio::ServerConnection& connection) { connection.close(); } });
}

// --- From the session ----------------------------------------------------------------------------

void SessionPeer::onConnect(rtmp::ServerSession&, const rtmp::ConnectRequest& request)
{
    // The request is copied, here as in the callbacks below, because the session's reference is
    // good for this call alone while the job runs later on another loop.
    toApp([request](ConferenceApp& app, ConnectionId id) { app.onConnect(id, request); });
}

void SessionPeer::onCall(rtmp::ServerSession&, const rtmp::Command& call)
{
    toApp([call](ConferenceApp& app, ConnectionId id) { app.onCall(id, call); });
}

void SessionPeer::onSessionRequest(rtmp::ServerSession&, std::string_view)
{
    // The requested name is not passed on; the application learns just which connection asked.
    toApp([](ConferenceApp& app, ConnectionId id) { app.onSessionRequest(id); });
}

void SessionPeer::onPublish(rtmp::ServerSession&, const rtmp::PublishRequest& request)
{
    toApp([request](ConferenceApp& app, ConnectionId id) { app.onPublish(id, request); });
}

void SessionPeer::onPlay(rtmp::ServerSession&, const rtmp::PlayRequest& request)
{
    toApp([request](ConferenceApp& app, ConnectionId id) { app.onPlay(id, request); });
}

void SessionPeer::onDeleteStream(rtmp::ServerSession&, std::uint32_t streamId)
{
    toApp([streamId](ConferenceApp& app, ConnectionId id) { app.onDeleteStream(id, streamId); });
}

void SessionPeer::onAudio(rtmp::ServerSession&, const rtmp::Message& message)
{
    toApp([message](ConferenceApp& app, ConnectionId id) { app.onAudio(id, message); });
}

void SessionPeer::onVideo(rtmp::ServerSession&, const rtmp::Message& message)
{
    toApp([message](ConferenceApp& app, ConnectionId id) { app.onVideo(id, message); });
}

void SessionPeer::onData(rtmp::ServerSession&, const rtmp::Message& message, const rtmp::AmfDocument& values)
{
    toApp([message, values](ConferenceApp& app, ConnectionId id) { app.onData(id, message, values); });
}

void SessionPeer::onError(rtmp::ServerSession&, const rtmp::Error& error)
{
    // Only a non-fatal error reaches the application as a warning; a fatal one is just logged
    // here.
    spdlog::debug("protocol connection={} error={} fatal={}", m_id, rtmp::toString(error.code), error.fatal());
    if (!error.fatal())
        toApp([](ConferenceApp& app, ConnectionId id) { app.onProtocolWarning(id); });
}

void SessionPeer::onClosed(rtmp::ServerSession&)
{
    // The last report of this session: the application lets go of the peer on its own loop.
    m_server.released(m_id);
}

} // namespace quillo::conference
