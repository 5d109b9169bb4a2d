// The conference application: rooms, participants and presence, chat, call signals, live
// streams. Sans-I/O: it is told what each connection does and answers through that connection's
// Peer; the transport (ConferenceServer) feeds it from the RTMP sessions.
//
// Connect. The address's last path segment names the room ("…/room12" is room "12"). The client
// passes the thirteen connect parameters and, 14th, the token that the web service issued; the
// connect is accepted only when the token is valid now and was issued for the id and user name of
// parameters 1 and 2. The parameters are kept per client and updated by its presence reports.
//
// Admission. With an Admission port (the web service), a connect whose token passed is admitted
// only once the web service confirms that the account still exists, the room exists and its
// owner has not banned the account. The role ("admin" for the room's owner, else "user"), the
// room fields and the device id are then the web service's, whatever the client claimed; the
// role stays so for the whole connection (presence reports cannot change it). When the web
// service cannot be reached and has no answer cached, the conference stays usable: the client
// is admitted as "user" with the room it asked for, unless its account is known to be deleted.
// revokeAccount() closes every connection of a deleted account at once.
//
// Identity. Participants, call partnerships and streams are keyed by account id, never by user
// name: a name freed by a deletion and registered again is another account.
//
// Calls (first argument: the caller's own name, which is never trusted: everything relayed names
// the sending connection's own user):
//   getUserList / getAllUserList        -> a record of participant entries (the caller's room /
//                                          every room), keyed by Participant::entryKey()
//   changeProfil / changeProfilGlobal   (name, videoActive, role, onlineStatus, streamrotation)
//                                       -> the same callback with (id, name, webcam, role,
//                                          onlineStatus, streamrotation) on the room's / every
//                                          client, the sender included
//   send_public  (name, text, 4 language values)     -> receivePublicMsg on the room
//   send_private (name, id, text, 4 language values) -> receivePrivateMsg on the clients of id
//   the eleven call signals (name, id)  -> their callback (sender's name) on the clients of id
// When a client leaves, its room first gets removeuser(id, name, room, entry key): the room id
// it was in and the key its entry had, so a client can drop the entry without a new list.
//
// Streams are published under the own user name only, and played only by the publisher's call
// partner (CallPartners), the publisher itself, or, in a video room, every member of the room
// whom the publisher did not ban and who did not ban the publisher (RoomVideo.h). Whether a room
// is a video room comes with each admission and with each switch the web service reports
// (roomVideoSwitched). In a video room at most maxVideoPublishersPerRoom accounts publish at
// once across the nodes (a seat each, Cluster::claimVideoSeat; the next is told "the room's
// video is full"), and a connection plays at most maxPlaysPerConnection streams. When the rule
// stops holding for a play (the publisher or the player left the room, the room was switched
// off) the play ends.
//
// Streams across nodes (setCluster and setPulls; the pulls are RemoteStreams'): a stream
// published here is registered with the cluster under the publisher's name. A client here that plays a name nobody here publishes
// is looked up in the cluster; when its publisher is this player's call partner, the stream is
// pulled once from the publisher's node (however many players it gets here) and let go when the
// last of them leaves. The pulling node connects with a node token (cluster/NodeToken.h) in
// place of the connect parameters; such a connection never joins a room and may only play
// streams published here.
//
// Several nodes may share the rooms (setCluster): each keeps its own connections, the lists
// then join the other nodes' entries, and chat, presence, departures, private messages and call
// signals also go to the other nodes, which deliver them to their clients after the same checks
// as a client's own call (onRemote). Alone, a node uses LocalCluster and shares nothing.
//
// Fan-out (FanoutQueue). A callback to more clients than ConferenceLimits::fanoutSlice (presence
// to everyone, a line to a big room) is queued and sent a slice at a time, one slice per turn of
// the application's loop (setLater), so that a small room's line need not wait for a broadcast
// to thousands. Order per receiver holds: anything sent to a client first sends it what the
// queued fan-outs still owe it. What an account makes the server send is paid from its
// fan-out share (ConferenceLimits): a presence report made in debt reaches its sender at once
// and the others when the debt is paid.
//
// Bad input costs the sender only: a refused call is answered with an error when it carried a
// transaction id, counts as a strike, and too many strikes or calls faster than the budget close
// that connection.
#pragma once

#include "conference/Admission.h"
#include "conference/CallPartners.h"
#include "conference/ConferenceCounters.h"
#include "conference/ConferenceLimits.h"
#include "conference/ConnectParameters.h"
#include "conference/FanoutQueue.h"
#include "conference/LogThrottle.h"
#include "conference/Participant.h"
#include "conference/Peer.h"
#include "conference/RemoteStreams.h"
#include "conference/RoomVideo.h"
#include "conference/StreamPulls.h"
#include "conference/StreamRelay.h"
#include "conference/cluster/Cluster.h"
#include "conference/cluster/NodeToken.h"

#include "rtmp/Amf0.h"
#include "rtmp/ServerSession.h"

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include "common/Clock.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillo::conference {

using ConferenceClock = quillo::Clock;

class ConferenceApp {
public:
    ConferenceApp(std::vector<unsigned char> secret, ConferenceLimits limits = {}, ConferenceClock clock = {});
    ~ConferenceApp();
    ConferenceApp(const ConferenceApp&) = delete;
    ConferenceApp& operator=(const ConferenceApp&) = delete;

    // A new connection; the peer must outlive detach().
    ConnectionId attach(Peer& peer);
    // The connection ended.
    void detach(ConnectionId connection);

    void onConnect(ConnectionId connection, const rtmp::ConnectRequest& request);
    void onCall(ConnectionId connection, const rtmp::Command& call);
    void onPublish(ConnectionId connection, const rtmp::PublishRequest& request);
    void onPlay(ConnectionId connection, const rtmp::PlayRequest& request);
    void onDeleteStream(ConnectionId connection, std::uint32_t streamId);
    // A player's queue dropped video and has caught up: its stream's publisher is asked for a
    // key frame.
    void onPlayerWaitsForKeyFrame(ConnectionId connection, std::uint32_t streamId);
    void onAudio(ConnectionId connection, const rtmp::Message& message);
    void onVideo(ConnectionId connection, const rtmp::Message& message);
    void onData(ConnectionId connection, const rtmp::Message& message, const rtmp::AmfDocument& values);
    // The session ignored a malformed or unexpected message of this connection.
    void onProtocolWarning(ConnectionId connection);

    // A request that the RTMP session answered itself (createStream, deleteStream, ping, …): it
    // counts in the client's budget like a call, and so do publish and play.
    void onSessionRequest(ConnectionId connection);

    // Runs work on the application's loop after `delay`, behind what waits there already (0:
    // as soon as the loop gets to it). Without it every fan-out is sent at once and a presence
    // report made in debt reaches only its sender.
    using Later = FanoutQueue::Later;
    void setLater(Later later) { m_fanouts.setLater(std::move(later)); }
    // Members the queued fan-outs have yet to reach (some of them may have been caught up).
    std::size_t fanoutBacklog() const { return m_counters.fanoutBacklog; }

    // Asks `admission` about every connect from now on (nullptr: tokens alone decide). The port
    // must outlive the application or be unset first.
    void setAdmission(Admission* admission) { m_admission = admission; }
    // Shares the rooms with other nodes through `cluster`, which must outlive the application or
    // be unset (setCluster of a LocalCluster) first; set before the first connection.
    void setCluster(Cluster& cluster);
    // Pulls streams published on other nodes for players here (nullptr: none are pulled). The
    // port must outlive the application or be unset first.
    void setPulls(StreamPulls* pulls) { m_remote.setPulls(pulls); }
    // What a pull started with StreamPulls::start brings, by the stream's key.
    void onPulledAudio(const std::string& key, std::uint32_t timestamp, const rtmp::SharedBytes& body)
    {
        m_remote.onPulledAudio(key, timestamp, body);
    }
    void onPulledVideo(const std::string& key, std::uint32_t timestamp, const rtmp::SharedBytes& body)
    {
        m_remote.onPulledVideo(key, timestamp, body);
    }
    void onPulledMetaData(const std::string& key, const rtmp::SharedBytes& body) { m_remote.onPulledMetaData(key, body); }
    // The publisher on the origin stopped or started again: the players here wait for it, as
    // for a publisher here.
    void onPulledPublisher(const std::string& key, bool publishing) { m_remote.onPulledPublisher(key, publishing); }
    // The pull ended by itself: its players stop.
    void onPullEnded(const std::string& key) { m_remote.onPullEnded(key); }
    std::size_t pullCount() const { return m_remote.pullCount(); }

    // A callback that another node asks this one to make on its clients; false when refused.
    bool onRemote(const RemoteCall& call);
    // The other nodes took this one out and it is back: they hear again what they dropped.
    void announceAgain();
    // The link to the other nodes is down (past a short grace) or whole again: each room here
    // that shares members with other nodes hears it, once each way.
    void clusterLinkChanged(bool up);
    // A chat line of `username` may never reach some node: that person hears it, once until
    // the link is whole again.
    void lineLost(const std::string& username);
    // The web service says the room's video was switched on or off: switched off, every play
    // that only the room allowed ends.
    void roomVideoSwitched(const std::string& roomId, bool video);
    bool isVideoRoom(const std::string& roomId) const;
    // What a publisher is told when its video room holds as many publishers as it may.
    static constexpr std::string_view kVideoFull = "the room's video is full";
    // The account was deleted: its connections close now, and it is refused from now on.
    void revokeAccount(const std::string& accountId);
    // Which accounts were deleted cannot be learnt any more: every client connection closes
    // (they may sign in again once the web service answers).
    void endUnconfirmed();
    // What a client is told when it cannot be let in for now and may try again.
    static constexpr std::string_view kBusy = "the service is busy, try again";

    const ConferenceCounters& counters() const { return m_counters; }
    const ConferenceLimits& limits() const { return m_limits; }
    // New rates for every client from now on, from `rates`: calls per second and at once, the
    // fan-out's rate and burst. On the application's loop, as every call.
    void setRateLimits(const ConferenceLimits& rates)
    {
        m_limits.callsPerSecond = rates.callsPerSecond;
        m_limits.callBurst = rates.callBurst;
        m_limits.fanoutPerSecond = rates.fanoutPerSecond;
        m_limits.fanoutBurst = rates.fanoutBurst;
    }
    std::size_t connectionCount() const { return m_participants.size(); }
    const Participant* participant(ConnectionId connection) const;

private:
    using Handler = void (ConferenceApp::*)(Participant&, const rtmp::Command&);
    static const std::unordered_map<std::string_view, Handler>& handlers();

    Participant* find(ConnectionId connection);
    Participant* joinedSender(ConnectionId connection);
    void refuse(Participant& participant, const rtmp::Command& call, std::string_view reason);
    void disconnect(Participant& participant, std::string_view reason);
    // Takes one request from the budget; a client over it is disconnected (false).
    bool withinBudget(Participant& participant);
    // Whether a refusal may be logged now (at most a few lines per second; the next line says
    // how many were left out).
    bool mayLogRefusal();
    void reject(Participant& participant, std::string_view reason, std::string_view logged);
    void admit(ConnectionId connection, ConnectParameters params, const AdmissionAnswer* answer);
    // The account id of the connected user named `name` that `viewer` may watch, if any, and
    // the rule's verdict (for the refusal when none).
    std::pair<std::optional<std::string>, PlayRule> streamKeyFor(const Participant& viewer, const std::string& name) const;
    // May `player` play the stream of account `key`, as things stand now?
    PlayRule ruleFor(const Participant& player, const std::string& key) const;
    // Ends the plays of the room's members here that the rule no longer allows.
    void endPlaysNoLongerAllowed(const std::string& roomId);
    void refusePlay(Participant& player, const rtmp::PlayRequest& request, const std::string& name, PlayRule rule);
    bool tooManyPlays(Participant& player, const rtmp::PlayRequest& request);
    void startPublish(Participant& publisher, const rtmp::PublishRequest& request);
    void refuseVideoFull(Participant& publisher, const rtmp::PublishRequest& request);
    // Gives back the account's seat among its video room's publishers once it publishes nothing.
    void releaseSeatIfIdle(const std::string& accountId);

    void getUserList(Participant& sender, const rtmp::Command& call);
    void getAllUserList(Participant& sender, const rtmp::Command& call);
    void changeProfil(Participant& sender, const rtmp::Command& call);
    void changeProfilGlobal(Participant& sender, const rtmp::Command& call);
    void sendPublic(Participant& sender, const rtmp::Command& call);
    void sendPrivate(Participant& sender, const rtmp::Command& call);
    void callSignal(Participant& sender, const rtmp::Command& call);

    // Applies a presence report; nullopt when refused, else whether it changed anything.
    std::optional<bool> updateProfile(Participant& sender, const rtmp::Command& call);
    void reportPresence(Participant& sender, const rtmp::Command& call, bool global);
    // The sender's presence (its profile as it is now) to the room or to everyone, here and on
    // the other nodes; false when the account is in debt.
    bool broadcastPresence(Participant& sender, bool global);
    // Sends the presence the account's connections owe once its debt is paid.
    void scheduleOwedPresence(const std::string& accountId);
    void sendOwedPresence(const std::string& accountId);
    std::vector<rtmp::AmfValue> profileArgs(const Participant& sender) const;
    void deliver(Participant& to, std::string_view name, std::span<const rtmp::AmfValue> args);
    void deliverToRoom(const std::string& roomId, std::string_view name, std::span<const rtmp::AmfValue> args);
    void deliverToAll(std::string_view name, std::span<const rtmp::AmfValue> args);
    void deliverToAccount(
        const std::string& accountId, const Participant* except, std::string_view name, std::span<const rtmp::AmfValue> args);
    // A list reply: the members of `local` and the other nodes' entries, as one object.
    void respondList(ConnectionId connection, double transactionId, const std::vector<const Participant*>& local,
        const std::vector<rtmp::Bytes>& remote);
    // Reads a chat call's six relayed values (sender, text, four languages) starting at `first`.
    // values: a client's call arguments (views) or a relayed call's (values).
    template <class Values>
    std::optional<std::array<rtmp::AmfValue, 6>> readChat(
        const Values& values, std::size_t first, const std::string& sender) const;
    void endPartnership(const std::string& a, const std::string& b);
    // A node connection plays a stream published here.
    void nodePlay(Participant& node, const rtmp::PlayRequest& request, const std::string& name);
    // A client plays a name nobody here publishes: asks the cluster where it is.
    void remotePlay(Participant& player, const rtmp::PlayRequest& request, const std::string& name);
    // The play once the cluster has answered: `key` the publisher's account ("" when no partner
    // of that name was found), `source` where it is published (nullptr: not yet).
    void remotePartnerPlay(ConnectionId connection, const rtmp::PlayRequest& request, const std::string& name);
    void remoteRoomPlay(ConnectionId connection, const rtmp::PlayRequest& request, const std::string& name,
        std::optional<Cluster::StreamSource> source);
    void remoteMemberLeft(const std::string& accountId, const std::string& roomId);
    void remotePlayOf(ConnectionId connection, const rtmp::PlayRequest& request, const std::string& name, const std::string& key,
        const Cluster::StreamSource* source);

    std::vector<unsigned char> m_secret;
    Admission* m_admission = nullptr;
    LocalCluster m_alone;
    Cluster* m_cluster = &m_alone;
    LogThrottle m_refusalLog { 10, 50 };
    // Accounts deleted while this process ran (account id -> when we heard), kept for a token's
    // lifetime.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_revoked;
    ConferenceLimits m_limits;
    ConferenceClock m_clock;
    ConferenceCounters m_counters;
    CallPartners m_partners;
    StreamRelay m_relay;
    ConnectionId m_nextId = 1;
    std::unordered_map<ConnectionId, std::unique_ptr<Participant>> m_participants;
    // Joined participants only, in joining order.
    std::unordered_map<std::string, std::vector<Participant*>> m_rooms;
    std::unordered_map<std::string, std::vector<Participant*>> m_byId;
    std::unordered_map<std::string, std::vector<Participant*>> m_byName;
    FanoutQueue m_fanouts;
    RemoteStreams m_remote;
    NodeTokenNonces m_nodeNonces;
    // Rooms with members here: whether each is a video room now.
    std::unordered_map<std::string, bool> m_videoRooms;
    // The accounts here that hold (or are asking for) a seat among a video room's publishers.
    std::unordered_map<std::string, std::unordered_set<std::string>> m_seats; // room -> accounts
    std::unordered_map<std::string, std::string> m_seatOf; // account -> room
    // Members of other nodes that players here watch through their room: account -> room.
    std::unordered_map<std::string, std::string> m_remoteMembers;
    std::vector<std::string> m_roomsCutOff; // told that others cannot be reached
    std::unordered_map<std::string, bool> m_toldLost; // user names told of a lost line
};

} // namespace quillo::conference
