// Live streams by name: one publisher, any number of players, each relayed message's body shared
// by every player's output.
//
// A player that joins late first gets the publisher's metadata and codec sequence headers (H.264,
// AAC), then audio at once and video from the next key frame. A player may also come before the
// publisher (a call partner who plays as soon as the call is accepted); it then waits for it.
//
// Slow players: each player's connection bounds its backlog by media time (see PlayerQueue).
// Besides, while a player has more than ConferenceLimits::videoDropBytes queued, its video
// frames are dropped and it resumes at the next key frame; audio is dropped only above
// audioDropBytes. Sequence headers and metadata always go out, so a player that catches up can
// decode again. A player that starts waiting for a key frame (it joined, or its video was
// dropped) has the publisher asked for one at once, at most once a second per stream. The transport's queue cap ends a player that does not read at all.
#pragma once

#include "conference/ConferenceCounters.h"
#include "conference/ConferenceLimits.h"
#include "conference/Participant.h"
#include "conference/Peer.h"

#include "rtmp/Bytes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillo::conference {

class StreamRelay {
public:
    // One stream of one connection (RTMP message stream id).
    struct Endpoint {
        ConnectionId connection = 0;
        std::uint32_t streamId = 0;
        Peer* peer = nullptr;
    };

    StreamRelay(const ConferenceLimits& limits, ConferenceCounters& counters);

    // False when the same connection publishes under name already. A publish from another
    // connection takes the stream over at once: streams are published only under their owner's
    // name, so it is the owner back on a new connection while the old one (dead, not yet timed
    // out) still holds the stream. The players stay and move to the new publisher.
    bool publish(const std::string& name, Endpoint publisher);
    bool isPublished(const std::string& name) const;
    void addPlayer(const std::string& name, Endpoint player);

    // The stream stops publishing or playing (deleteStream, closeStream, FCUnpublish).
    void endStream(ConnectionId connection, std::uint32_t streamId);
    // Everything a leaving connection published or played.
    void endConnection(ConnectionId connection);
    // Stops (NetStream.Play.Stop) and drops the players of name for which stop() is true.
    void stopPlayersIf(const std::string& name, const std::function<bool(ConnectionId)>& stop);
    // The streams a connection plays: (its stream id, the stream's name).
    std::vector<std::pair<std::uint32_t, std::string>> playsOf(ConnectionId connection) const;
    // Stops one play (NetStream.Play.Stop).
    void stopPlay(ConnectionId connection, std::uint32_t streamId);

    // Media from a publishing endpoint; ignored for endpoints that do not publish.
    void onAudio(ConnectionId connection, std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body);
    void onVideo(ConnectionId connection, std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body);
    // body: the onMetaData data message as players receive it.
    void onMetaData(ConnectionId connection, std::uint32_t streamId, const rtmp::SharedBytes& body);

    // The player endpoint waits for a key frame: its publisher is asked (see askKeyFrame).
    void askKeyFrameFor(ConnectionId player, std::uint32_t streamId);
    std::size_t streamCount() const { return m_streams.size(); }
    std::size_t playerCount(const std::string& name) const;

private:
    struct Player {
        Endpoint endpoint;
        bool waitKeyframe = true;
        // Waiting for a key frame because frames were dropped (skipped frames count as dropped).
        bool dropping = false;
    };
    struct Stream {
        std::string name;
        Endpoint publisher; // connection 0: none; no peer: pulled from another node
        std::vector<Player> players;
        rtmp::SharedBytes metaData;
        rtmp::SharedBytes videoHeader;
        rtmp::SharedBytes audioHeader;
        std::uint32_t lastTimestamp = 0;
        std::chrono::steady_clock::time_point keyFrameAsked {};

        bool published() const { return publisher.connection != 0; }
    };
    using EndpointKey = std::pair<ConnectionId, std::uint32_t>;

    Stream* publishedBy(ConnectionId connection, std::uint32_t streamId);
    void sendHeaders(const Stream& stream, Player& player);
    // A player waits for a key frame: its publisher is asked for one, at most once a second.
    void askKeyFrame(Stream& stream);
    void unpublish(Stream& stream);
    void removePlayer(Stream& stream, ConnectionId connection, std::uint32_t streamId);
    void eraseIfUnused(const std::string& name);

    const ConferenceLimits& m_limits;
    ConferenceCounters& m_counters;
    std::unordered_map<std::string, Stream> m_streams;
    std::map<EndpointKey, std::string> m_publishing; // endpoint -> stream name
    std::map<EndpointKey, std::string> m_playing;
};

} // namespace quillo::conference
