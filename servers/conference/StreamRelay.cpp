/*
 * Forwards a publisher's audio, video and metadata to the players of the same stream name.
 * m_streams owns the publisher, players and stored headers by name, while m_publishing and
 * m_playing lead from a (connection, stream id) pair back to that name. Media enters through
 * onAudio, onVideo and onMetaData, finds its stream with publishedBy and goes to each player's
 * Peer. Ending a play or a publish must clear both the index entry and the Stream, then let
 * eraseIfUnused drop a stream with neither publisher nor players. Peer pointers are not owned, so
 * endConnection has to run before a connection's Peer goes away.
 */
#include "conference/StreamRelay.h"

#include "rtmp/Flv.h"

#include <algorithm>

namespace quillo::conference {

StreamRelay::StreamRelay(const ConferenceLimits& limits, ConferenceCounters& counters)
    : m_limits(limits)
    , m_counters(counters)
{
}

bool StreamRelay::publish(const std::string& name, Endpoint publisher)
{
    Stream& stream = m_streams[name];
    if (stream.published()) {
        // A null peer marks a stream pulled from another node. Takeover works between two local
        // connections alone: a pull neither replaces a publisher nor is replaced by one.
        if (stream.publisher.connection == publisher.connection || !stream.publisher.peer || !publisher.peer)
            return false;
        // The old publishing endpoint no longer feeds the stream; its media is ignored from now on.
        m_publishing.erase({ stream.publisher.connection, stream.publisher.streamId });
        // Clears the old publisher's headers and lowers the publishers counter, which is raised
        // again below, so a takeover leaves the count unchanged. The players see unpublishNotify,
        // then publishNotify.
        unpublish(stream);
    }
    stream.name = name;
    stream.publisher = publisher;
    m_publishing[{ publisher.connection, publisher.streamId }] = name;
    ++m_counters.publishers;
    for (Player& player : stream.players) {
        // Frames between key frames build on pictures this player has not received from the new
        // publisher, so video is held until its first key frame.
        player.waitKeyframe = true;
        player.endpoint.peer->publishNotify(player.endpoint.streamId);
    }
    return true;
}

bool StreamRelay::isPublished(const std::string& name) const
{
    auto it = m_streams.find(name);
    return it != m_streams.end() && it->second.published();
}

void StreamRelay::addPlayer(const std::string& name, Endpoint player)
{
    const EndpointKey key { player.connection, player.streamId };
    // Has to come before the m_streams lookup: endStream can erase the very stream asked for, and
    // a reference taken earlier would dangle. It also ends a publish on the same endpoint.
    if (auto old = m_playing.find(key); old != m_playing.end())
        endStream(player.connection, player.streamId);
    Stream& stream = m_streams[name];
    stream.name = name;
    stream.players.push_back({ player, true });
    m_playing[key] = name;
    ++m_counters.players;
    if (stream.published()) {
        sendHeaders(stream, stream.players.back());
        askKeyFrame(stream);
    }
}

void StreamRelay::askKeyFrameFor(ConnectionId player, std::uint32_t streamId)
{
    auto it = m_playing.find({ player, streamId });
    if (it == m_playing.end())
        return;
    if (auto stream = m_streams.find(it->second); stream != m_streams.end())
        askKeyFrame(stream->second);
}

void StreamRelay::askKeyFrame(Stream& stream)
{
    if (!stream.published() || !stream.publisher.peer)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The default time point means the publisher was not asked yet. After a request at 0 s, one at
    // 0.4 s is swallowed and one at 1.0 s goes out.
    if (stream.keyFrameAsked != std::chrono::steady_clock::time_point {} && now - stream.keyFrameAsked < std::chrono::seconds(1))
        return;
    stream.keyFrameAsked = now;
    stream.publisher.peer->requestKeyFrame(stream.publisher.streamId);
}

void StreamRelay::endStream(ConnectionId connection, std::uint32_t streamId)
{
    const EndpointKey key { connection, streamId };
    if (auto it = m_publishing.find(key); it != m_publishing.end()) {
        // Copied because erasing the index entry destroys the string, and the name is still needed
        // to find the stream.
        const std::string name = it->second;
        m_publishing.erase(it);
        unpublish(m_streams.at(name));
        eraseIfUnused(name);
    }
    if (auto it = m_playing.find(key); it != m_playing.end()) {
        const std::string name = it->second;
        m_playing.erase(it);
        removePlayer(m_streams.at(name), connection, streamId);
        eraseIfUnused(name);
    }
}

void StreamRelay::endConnection(ConnectionId connection)
{
    // Ids are collected first, since endStream erases from the maps walked here. An id found in
    // both maps is listed twice; the second endStream finds nothing and does no harm.
    std::vector<std::uint32_t> ids;
    for (const auto* index : { &m_publishing, &m_playing }) {
        // The maps sort by connection, then stream id, so a connection's entries are adjacent. For
        // connection 7 with streams 1 and 3 the walk starts at (7, 0), takes 1 and 3, and stops at
        // the next connection.
        for (auto it = index->lower_bound({ connection, 0 }); it != index->end() && it->first.first == connection; ++it)
            ids.push_back(it->first.second);
    }
    for (std::uint32_t id : ids)
        endStream(connection, id);
}

void StreamRelay::stopPlayersIf(const std::string& name, const std::function<bool(ConnectionId)>& stop)
{
    auto it = m_streams.find(name);
    if (it == m_streams.end())
        return;
    // Endpoints are copied out because removePlayer changes the vector that this loop walks.
    std::vector<Endpoint> stopped;
    for (const Player& player : it->second.players) {
        if (stop(player.endpoint.connection))
            stopped.push_back(player.endpoint);
    }
    for (const Endpoint& endpoint : stopped) {
        m_playing.erase({ endpoint.connection, endpoint.streamId });
        removePlayer(it->second, endpoint.connection, endpoint.streamId);
        endpoint.peer->stopPlay(endpoint.streamId);
    }
    eraseIfUnused(name);
}

std::vector<std::pair<std::uint32_t, std::string>> StreamRelay::playsOf(ConnectionId connection) const
{
    std::vector<std::pair<std::uint32_t, std::string>> plays;
    for (auto it = m_playing.lower_bound({ connection, 0 }); it != m_playing.end() && it->first.first == connection; ++it)
        plays.emplace_back(it->first.second, it->second);
    return plays;
}

void StreamRelay::stopPlay(ConnectionId connection, std::uint32_t streamId)
{
    auto it = m_playing.find({ connection, streamId });
    if (it == m_playing.end())
        return;
    const std::string name = it->second;
    m_playing.erase(it);
    Stream& stream = m_streams.at(name);
    auto player = std::ranges::find_if(
        stream.players, [&](const Player& p) { return p.endpoint.connection == connection && p.endpoint.streamId == streamId; });
    // The Peer pointer is saved before removePlayer destroys the Player that holds it.
    Peer* peer = player == stream.players.end() ? nullptr : player->endpoint.peer;
    removePlayer(stream, connection, streamId);
    if (peer)
        peer->stopPlay(streamId);
    eraseIfUnused(name);
}

void StreamRelay::onAudio(ConnectionId connection, std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body)
{
    Stream* stream = publishedBy(connection, streamId);
    if (!stream)
        return;
    ++m_counters.mediaMessagesIn;
    m_counters.mediaBytesIn += body->size();
    stream->lastTimestamp = timestamp;
    const bool header = rtmp::flv::isAacSequenceHeader(*body);
    if (header)
        stream->audioHeader = body;
    for (Player& player : stream->players) {
        Peer& peer = *player.endpoint.peer;
        // The sequence header passes whatever the backlog, because without it the player cannot
        // decode the audio that follows.
        if (!header && peer.queuedBytes() > m_limits.audioDropBytes) {
            ++m_counters.audioFramesDropped;
            continue;
        }
        if (peer.sendAudio(player.endpoint.streamId, timestamp, body))
            m_counters.mediaBytesOut += body->size();
    }
}

void StreamRelay::onVideo(ConnectionId connection, std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body)
{
    Stream* stream = publishedBy(connection, streamId);
    if (!stream)
        return;
    ++m_counters.mediaMessagesIn;
    m_counters.mediaBytesIn += body->size();
    stream->lastTimestamp = timestamp;
    const bool header = rtmp::flv::isAvcSequenceHeader(*body);
    const bool keyframe = !header && rtmp::flv::isKeyframe(*body);
    if (header)
        stream->videoHeader = body;
    bool askAfter = false;
    for (Player& player : stream->players) {
        Peer& peer = *player.endpoint.peer;
        if (!header) {
            // Skipped frames count as dropped just for a player that fell behind; one that has
            // joined and awaits its first key frame loses nothing it was due.
            if (player.waitKeyframe && !keyframe) {
                if (player.dropping)
                    ++m_counters.videoFramesDropped;
                continue;
            }
            // Key frames are held to the limit too. A player still above it when the key frame
            // comes goes on waiting, and the publisher is asked again.
            if (peer.queuedBytes() > m_limits.videoDropBytes) {
                ++m_counters.videoFramesDropped;
                player.waitKeyframe = true;
                player.dropping = true;
                askAfter = true;
                continue;
            }
        }
        if (peer.sendVideo(player.endpoint.streamId, timestamp, body)) {
            m_counters.mediaBytesOut += body->size();
            // The wait ends when the peer has accepted a key frame, not merely when one arrives.
            if (keyframe)
                player.waitKeyframe = player.dropping = false;
        } else if (!header) {
            // The refused frame leaves a gap that later frames would build on, so the player
            // resumes at a key frame.
            player.waitKeyframe = true;
        }
    }
    // One request after the loop serves all players that dropped a frame in this round.
    if (askAfter)
        askKeyFrame(*stream);
}

void StreamRelay::onMetaData(ConnectionId connection, std::uint32_t streamId, const rtmp::SharedBytes& body)
{
    Stream* stream = publishedBy(connection, streamId);
    if (!stream)
        return;
    stream->metaData = body;
    // Metadata comes without a timestamp here, so it takes that of the latest audio or video
    // message.
    for (Player& player : stream->players)
        player.endpoint.peer->sendData(player.endpoint.streamId, stream->lastTimestamp, body);
}

std::size_t StreamRelay::playerCount(const std::string& name) const
{
    auto it = m_streams.find(name);
    return it == m_streams.end() ? 0 : it->second.players.size();
}

StreamRelay::Stream* StreamRelay::publishedBy(ConnectionId connection, std::uint32_t streamId)
{
    auto it = m_publishing.find({ connection, streamId });
    // at() relies on a rule: while an endpoint is in m_publishing its stream exists, since
    // eraseIfUnused keeps published streams.
    return it == m_publishing.end() ? nullptr : &m_streams.at(it->second);
}

void StreamRelay::sendHeaders(const Stream& stream, Player& player)
{
    Peer& peer = *player.endpoint.peer;
    const std::uint32_t id = player.endpoint.streamId;
    if (stream.metaData)
        peer.sendData(id, stream.lastTimestamp, stream.metaData);
    if (stream.videoHeader)
        peer.sendVideo(id, stream.lastTimestamp, stream.videoHeader);
    if (stream.audioHeader)
        peer.sendAudio(id, stream.lastTimestamp, stream.audioHeader);
    player.waitKeyframe = true;
}

void StreamRelay::unpublish(Stream& stream)
{
    if (!stream.published())
        return;
    // The empty endpoint has connection 0, which makes published() false. The headers go as well,
    // or a player joining later would set up its decoder for a publisher that has left.
    stream.publisher = {};
    stream.metaData.reset();
    stream.videoHeader.reset();
    stream.audioHeader.reset();
    --m_counters.publishers;
    for (Player& player : stream.players)
        player.endpoint.peer->unpublishNotify(player.endpoint.streamId);
}

void StreamRelay::removePlayer(Stream& stream, ConnectionId connection, std::uint32_t streamId)
{
    const auto removed = std::erase_if(
        stream.players, [&](const Player& p) { return p.endpoint.connection == connection && p.endpoint.streamId == streamId; });
    // Subtracts what was really erased, so a call for an absent player leaves the counter right.
    m_counters.players -= removed;
}

void StreamRelay::eraseIfUnused(const std::string& name)
{
    auto it = m_streams.find(name);
    // May destroy the Stream, so callers must not use a reference to it after this call.
    if (it != m_streams.end() && !it->second.published() && it->second.players.empty())
        m_streams.erase(it);
}

} // namespace quillo::conference
