/*
 * Runs the conference on this node: admits connections to rooms, relays chat, presence and call
 * signals, and decides who may publish and play streams. A connection comes in through attach(),
 * is checked by onConnect(), entered by admit() and taken out by detach(). m_rooms, m_byId and
 * m_byName index Participant objects that m_participants owns, so they must change together.
 * Events go to local peers and through m_cluster to other nodes, whose calls come in by
 * onRemote(). Answers from the cluster or the admission check may come later, so their handlers
 * look the connection up again by id.
 */
#include "conference/ConferenceApp.h"

#include "conference/CallArguments.h"
#include "conference/ConnectParameters.h"
#include "conference/LogThrottle.h"
#include "conference/cluster/NodeToken.h"

#include "common/ConferenceNames.h"
#include "common/Token.h"
#include "rtmp/Flv.h"
#include "rtmp/ServerSession.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>

namespace quillo::conference {

namespace {

using rtmp::AmfValue;

namespace call = conference::call;
namespace callback = conference::callback;

// An empty result means that the name is no call signal; onRemote() relies on that to refuse
// unknown names.
std::string_view callbackOf(std::string_view call)
{
    for (const conference::CallSignal& signal : conference::kCallSignals) {
        if (signal.call == call)
            return signal.callback;
    }
    return {};
}

// Stream names may carry a query ("anna?token=…"), which names nothing here.
std::string streamName(std::string_view name)
{
    // Without a '?' find() gives npos and substr() takes the whole name; "anna?x=1" gives "anna".
    return std::string(name.substr(0, name.find('?')));
}

// The account id of an encoded entry (rtmp::encodeMember form) whose user name is `name`.
std::optional<std::string> accountNamed(const rtmp::Bytes& member, const std::string& name)
{
    if (member.size() < 3)
        return std::nullopt;
    // An entry is a key with a two-byte big-endian length, then an AMF value. Length bytes 0 and 5
    // mean a key of 5 bytes, so the value starts at offset 7 and the entry must be longer than 7
    // bytes.
    const std::size_t keyLength = (std::to_integer<std::size_t>(member[0]) << 8) | std::to_integer<std::size_t>(member[1]);
    if (2 + keyLength >= member.size())
        return std::nullopt;
    auto value
        = rtmp::decode(rtmp::ByteSpan(member).subspan(2 + keyLength), rtmp::AmfLimits { .maxDepth = 2, .maxElements = 64 });
    if (!value || !value->root().isObject() || value->root().getString("pseudo") != name)
        return std::nullopt;
    const std::string id(value->root().getString("id"));
    // An empty id counts as no account, since remotePlayOf() reads an empty key as nobody found.
    return id.empty() ? std::nullopt : std::optional<std::string>(id);
}

// The account id of an encoded entry, whoever it names.
std::optional<std::string> accountIdOf(const rtmp::Bytes& member)
{
    if (member.size() < 3)
        return std::nullopt;
    // The same layout as in accountNamed(): two length bytes, the key, then the value.
    const std::size_t keyLength = (std::to_integer<std::size_t>(member[0]) << 8) | std::to_integer<std::size_t>(member[1]);
    if (2 + keyLength >= member.size())
        return std::nullopt;
    auto value
        = rtmp::decode(rtmp::ByteSpan(member).subspan(2 + keyLength), rtmp::AmfLimits { .maxDepth = 2, .maxElements = 64 });
    if (!value || !value->root().isObject())
        return std::nullopt;
    const std::string id(value->root().getString("id"));
    return id.empty() ? std::nullopt : std::optional<std::string>(id);
}

// Members of other nodes watched here through their rooms, at most.
constexpr std::size_t kMaxRemoteMembers = 100'000;

// A key whose last participant goes is removed altogether, so m_byId.contains() tells whether the
// account still has a connection here; detach() relies on that.
void eraseFrom(
    std::unordered_map<std::string, std::vector<Participant*>>& index, const std::string& key, const Participant* participant)
{
    auto it = index.find(key);
    if (it == index.end())
        return;
    std::erase(it->second, participant);
    if (it->second.empty())
        index.erase(it);
}

} // namespace

// m_remote draws its ids from m_nextId as attach() does, so the two cannot hand out the same one.
// It works with m_alone until setCluster() names another cluster. m_fanouts looks connections up
// through find(), which yields null for gone and closing ones.
ConferenceApp::ConferenceApp(std::vector<unsigned char> secret, ConferenceLimits limits, ConferenceClock clock)
    : m_secret(std::move(secret))
    , m_limits(limits)
    , m_clock(std::move(clock))
    , m_relay(m_limits, m_counters)
    , m_fanouts(m_limits, m_counters, m_clock, [this](ConnectionId connection) { return find(connection); })
    , m_remote(m_relay, m_alone, [this] { return m_nextId++; })
{
}

ConferenceApp::~ConferenceApp() = default;

// The table is built once, on the first call. Its keys are views, so the names must live as long
// as the table. The call signals share one handler, which tells them apart by call.name; emplace()
// leaves an entry made above in place should a signal have the same name.
const std::unordered_map<std::string_view, ConferenceApp::Handler>& ConferenceApp::handlers()
{
    static const auto table = [] {
        std::unordered_map<std::string_view, Handler> map {
            { call::getUserList, &ConferenceApp::getUserList },
            { call::getAllUserList, &ConferenceApp::getAllUserList },
            { call::changeProfil, &ConferenceApp::changeProfil },
            { call::changeProfilGlobal, &ConferenceApp::changeProfilGlobal },
            { call::send_public, &ConferenceApp::sendPublic },
            { call::send_private, &ConferenceApp::sendPrivate },
        };
        for (const conference::CallSignal& signal : conference::kCallSignals)
            map.emplace(signal.call, &ConferenceApp::callSignal);
        return map;
    }();
    return table;
}

// The new participant is in no room and no index yet; that comes with admit(). It gets the node id
// of the cluster set at this moment, so setCluster() belongs before the first attach().
ConnectionId ConferenceApp::attach(Peer& peer)
{
    const ConnectionId id = m_nextId++;
    m_participants.emplace(id, std::make_unique<Participant>(id, peer, m_cluster->nodeId()));
    return id;
}

// Only the address is kept, so the cluster must stay alive while this object uses it. The handlers
// set here capture this object in turn.
void ConferenceApp::setCluster(Cluster& cluster)
{
    m_cluster = &cluster;
    m_remote.setCluster(cluster);
    m_cluster->setInbox([this](const RemoteCall& call) { return onRemote(call); });
    m_cluster->setRejoined([this] { announceAgain(); });
    m_cluster->setLinkChanged([this](bool up) { clusterLinkChanged(up); });
    m_cluster->setLineLost([this](const std::string& username) { lineLost(username); });
}

namespace {

// Notices come as chat lines of the reserved account's name, which nobody can register.
constexpr std::string_view kNoticeSender = "quillo";

// The six values stand in the order readChat() gives a real line: sender, text, then four language
// values.
std::array<AmfValue, 6> noticeLine(std::string_view text)
{
    return { kNoticeSender, text, "ENGLISH", "en", "ENGLISH", "en" };
}

} // namespace

void ConferenceApp::clusterLinkChanged(bool up)
{
    if (!up) {
        // The rooms are noted before anyone is told, because a delivery may end a connection and
        // so change m_rooms under the loop. The list also serves the way back, when just these
        // rooms hear that the link is up.
        m_roomsCutOff.clear();
        for (const auto& [roomId, members] : m_rooms) {
            if (m_cluster->othersIn(roomId))
                m_roomsCutOff.push_back(roomId);
        }
        for (const std::string& roomId : m_roomsCutOff)
            deliverToRoom(roomId, callback::receivePublicMsg, noticeLine("some people in this room cannot be reached right now"));
        return;
    }
    m_toldLost.clear();
    // Taken out of the member first, so that a link change during the deliveries cannot alter the
    // list being walked.
    const std::vector<std::string> rooms = std::move(m_roomsCutOff);
    m_roomsCutOff.clear();
    for (const std::string& roomId : rooms)
        deliverToRoom(roomId, callback::receivePublicMsg, noticeLine("everyone in this room can be reached again"));
}

void ConferenceApp::lineLost(const std::string& username)
{
    // At most one notice per user name until the link comes up again. operator[] leaves a false
    // entry for a name unknown here, which does not count as told.
    if (m_toldLost[username])
        return;
    auto it = m_byName.find(username);
    if (it == m_byName.end())
        return;
    m_toldLost[username] = true;
    for (Participant* sender : std::vector<Participant*>(it->second))
        deliver(*sender, callback::receivePublicMsg, noticeLine("some of your messages may not have reached everyone"));
}

// The others' rooms got a removeuser for each participant here: each one that has reported is
// announced again as its first report was, to its room only (their clients refresh the lists on
// it), and so is each stream published here, for players elsewhere that wait for it.
void ConferenceApp::announceAgain()
{
    std::size_t announced = 0;
    for (const auto& [roomId, members] : m_rooms) {
        for (const Participant* member : members) {
            // A participant who has not reported yet needs no repeat: its first report will
            // announce it.
            if (!member->reported())
                continue;
            m_cluster->toRoom(roomId, callback::changeProfil, profileArgs(*member));
            ++announced;
        }
    }
    const std::size_t streams = m_remote.announceAgain();
    spdlog::info("cluster: announced {} participants and {} streams again", announced, streams);
}

// Undoes what admit() entered, in an order that matters: the cluster and the room hear first, then
// the indexes are cleared, then streams, seats and partnerships end according to what is left. For
// a connection already gone it does nothing.
void ConferenceApp::detach(ConnectionId connection)
{
    auto it = m_participants.find(connection);
    if (it == m_participants.end())
        return;
    // Kept alive to the end of the method, since profile and the calls below still refer to it,
    // while lookups by id no longer find it.
    std::unique_ptr<Participant> leaver = std::move(it->second);
    m_participants.erase(it);
    // Without a join there is no room, index or count to undo, but a node connection may have had
    // plays in the relay.
    if (!leaver->joined()) {
        m_relay.endConnection(connection);
        if (leaver->isNode())
            spdlog::info("node left connection={} node={}", connection, leaver->node());
        return;
    }
    const Profile& profile = leaver->profile();
    m_cluster->left(*leaver);
    // The room hears of the departure before anything else about it (streams, calls).
    auto room = m_rooms.find(leaver->roomId());
    if (room != m_rooms.end()) {
        std::erase(room->second, leaver.get());
        if (room->second.empty()) {
            m_rooms.erase(room);
            // The setting goes with the room; roomVideoSwitched() sets it again when an admission
            // answer brings it.
            m_videoRooms.erase(leaver->roomId());
            --m_counters.rooms;
        } else {
            const std::array<AmfValue, 4> args { profile.id, profile.username, leaver->roomId(), leaver->entryKey() };
            deliverToRoom(leaver->roomId(), callback::removeuser, args);
        }
    }
    --m_counters.participants;
    eraseFrom(m_byId, profile.id, leaver.get());
    eraseFrom(m_byName, profile.username, leaver.get());
    // The relay must end the streams first, since releaseSeatIfIdle() asks it whether the account
    // is still published. It may be, through another connection, and then the seat stays.
    m_relay.endConnection(connection);
    m_remote.checkUnpublished(profile.id);
    releaseSeatIfIdle(profile.id);
    // Whoever watched the leaver only through the room stops (elsewhere only call partners
    // watch, and their partnership ends below).
    if (isVideoRoom(leaver->roomId()))
        endPlaysNoLongerAllowed(leaver->roomId());
    // Partnerships belong to the account, so they last while another connection of it is here.
    // eraseFrom() above has removed the key if this was the last one.
    if (!m_byId.contains(profile.id)) {
        m_fanouts.forget(profile.id);
        for (const std::string& partner : m_partners.forget(profile.id))
            endPartnership(profile.id, partner);
    }
    // Comes last, as the steps above may have taken away the remaining viewers of streams from
    // other nodes.
    m_remote.releaseUnwatched();
    spdlog::info("leave connection={} id={} user={} room={}", connection, profile.id, profile.username, leaver->roomId());
}

const Participant* ConferenceApp::participant(ConnectionId connection) const
{
    auto it = m_participants.find(connection);
    return it == m_participants.end() ? nullptr : it->second.get();
}

// Hides a closing connection, so messages that still arrive after markClosing() are ignored.
// detach() and participant() look into m_participants directly, because a closing connection still
// has to be cleaned up.
Participant* ConferenceApp::find(ConnectionId connection)
{
    auto it = m_participants.find(connection);
    if (it == m_participants.end() || it->second->closing())
        return nullptr;
    return it->second.get();
}

// The client gets `reason` and the log gets `logged`, which may say more. The participant stays in
// m_participants, marked as closing, until detach().
void ConferenceApp::reject(Participant& participant, std::string_view reason, std::string_view logged)
{
    ++m_counters.connectsRejected;
    if (mayLogRefusal())
        spdlog::info("connect rejected connection={} reason=\"{}\"", participant.key(), logged);
    participant.markClosing();
    participant.peer().rejectConnect(reason);
}

void ConferenceApp::onConnect(ConnectionId connection, const rtmp::ConnectRequest& request)
{
    Participant* participant = find(connection);
    // A second connect is ignored, also while the answer to the first is awaited; it would enter
    // the participant twice.
    if (!participant || participant->joined() || participant->admitting())
        return;
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(m_clock.wall());
    if (request.args.size() == 1 && request.args[0].isString() && looksLikeNodeToken(request.args[0].asString())) {
        // Another node that pulls a stream from here.
        // A token is good for one connection, to the node it names, for the stream it names.
        const auto claims
            = m_secret.empty() ? std::nullopt : verifyNodeToken(TokenKey(m_secret), request.args[0].asString(), now);
        const std::string& self = m_cluster->nodeId();
        // A node token is refused when this node has no secret or no id of its own, and when the
        // token comes from a node with the same id.
        if (!claims || self.empty() || claims->from == self)
            return reject(*participant, "invalid token", "node token invalid or expired");
        if (claims->target != self)
            return reject(*participant, "invalid token", "node token for another node");
        // The nonce is used up last, after the other checks have passed, so a token meant for
        // another node does not take a place among the used ones.
        if (!m_nodeNonces.firstUse(claims->nonce, claims->expiry, now))
            return reject(*participant, "invalid token", "node token used before");
        participant->markNode(claims->from, claims->stream);
        spdlog::info(
            "node connected connection={} node={} stream=\"{}\"", connection, logSafe(claims->from), logSafe(claims->stream));
        return participant->peer().acceptConnect();
    }
    std::string error;
    auto params = parseConnectParameters(request.tcUrl, request.app, request.args, m_limits.maxFieldBytes, error);
    // The cause that parseConnectParameters() leaves in error goes to the log; the client gets the
    // fixed kUnreadableConnect.
    if (!params)
        return reject(*participant, kUnreadableConnect, error);
    const auto claims = verifyToken(m_secret, params->token, now);
    // The token has to bear out both the id and the user name, because calls and partnerships go
    // by the one, chat lines and stream names by the other.
    if (!claims || claims->id != params->profile.id || claims->username != params->profile.username) {
        // One answer for every reason, so the token cannot be probed; the log says which.
        return reject(*participant, "invalid token", claims ? "token names another user" : "token invalid or expired");
    }
    if (m_revoked.contains(params->profile.id))
        return reject(*participant, "invalid token", "account deleted");
    // Without an admission service the profile stands as the connect parameters gave it, and
    // neither bans nor a video setting are brought in.
    if (!m_admission)
        return admit(connection, std::move(*params), nullptr);
    // Marked before the check, since the answer may come at once or much later. The handler keeps
    // the connection id and not the pointer, and admit() looks the participant up again.
    participant->markAdmitting();
    AdmissionRequest asked { params->token, params->profile.id, params->roomId };
    m_admission->check(asked, [this, connection, params = std::move(*params)](const AdmissionAnswer& answer) mutable {
        admit(connection, std::move(params), &answer);
    });
}

// Enters a checked connection into its room and the indexes. The limits are tested before the
// first change, so a refusal leaves nothing to undo. `answer` is null when no admission service is
// set.
void ConferenceApp::admit(ConnectionId connection, ConnectParameters params, const AdmissionAnswer* answer)
{
    Participant* participant = find(connection);
    if (!participant || participant->joined())
        return; // gone while the web service was asked
    Profile& profile = params.profile;
    if (answer) {
        using Verdict = AdmissionAnswer::Verdict;
        switch (answer->verdict) {
        case Verdict::UnknownAccount:
            return reject(*participant, "invalid token", "account unknown to the web service");
        case Verdict::UnknownRoom:
            return reject(*participant, "no such room", "no such room");
        case Verdict::Banned:
            return reject(*participant, "banned from this room", "banned by the room's owner");
        case Verdict::Admitted:
            // With an answer, the role and the room's data come from the web service and replace
            // what the client sent.
            profile.role = answer->role;
            profile.room = params.roomId;
            profile.roomtype = answer->roomtype;
            profile.roomname = answer->roomname;
            profile.roomowner = answer->roomowner;
            profile.roomdescription = answer->roomdescription;
            profile.peerId = answer->peerId;
            break;
        case Verdict::Unreachable:
            // Nobody confirmed the account, the room or the bans: the client waits for the web
            // service rather than entering on its own word.
            if (m_revoked.contains(profile.id))
                return reject(*participant, "invalid token", "account deleted");
            return reject(*participant, kBusy, "web service unreachable and no answer cached");
        }
    }
    auto room = m_rooms.find(params.roomId);
    // The size is taken before the newcomer is added: with a limit of 50, one who finds 49 enters
    // and one who finds 50 is refused.
    if (room != m_rooms.end() && room->second.size() >= m_limits.maxParticipantsPerRoom)
        return reject(*participant, "room is full", "room is full");
    if (auto own = m_byId.find(profile.id); own != m_byId.end() && own->second.size() >= m_limits.maxConnectionsPerAccount)
        return reject(*participant, "too many connections of this account", "too many connections of this account");

    participant->join(params.roomId, std::move(profile));
    participant->setFanoutHeard(m_fanouts.newest()); // what is queued now was not meant for it
    if (answer) {
        BanRelations bans { { answer->bans.begin(), answer->bans.end() }, answer->bansKnown };
        participant->setBans(std::move(bans));
    }
    // A new room gets its entry and its count here. m_rooms holds no empty rooms, since detach()
    // removes a room with its last member.
    if (room == m_rooms.end()) {
        room = m_rooms.emplace(participant->roomId(), std::vector<Participant*> {}).first;
        ++m_counters.rooms;
    }
    room->second.push_back(participant);
    m_byId[participant->profile().id].push_back(participant);
    m_byName[participant->profile().username].push_back(participant);
    ++m_counters.participants;
    ++m_counters.connectsAccepted;
    // The participant stands in the room by now, which roomVideoSwitched() below needs: it ignores
    // a room without members here.
    m_cluster->joined(*participant);
    // The newest word on the room: an admission answer is never older than the last switch the
    // web service reported (a switch drops the cached answers).
    if (answer)
        roomVideoSwitched(participant->roomId(), answer->roomVideo);
    spdlog::info("join connection={} id={} user={} room={}", connection, participant->profile().id,
        participant->profile().username, participant->roomId());
    // Accepted last, so that whatever the client sends on hearing it finds the participant fully
    // entered.
    participant->peer().acceptConnect();
}

void ConferenceApp::revokeAccount(const std::string& accountId)
{
    const auto now = m_clock.steady();
    // Old entries are cleared out once more than 100000 have gathered, and then those older than
    // 13 hours go.
    if (m_revoked.size() > 100000) {
        std::erase_if(m_revoked, [&](const auto& entry) { return now - entry.second > std::chrono::hours(13); });
    }
    // emplace() keeps the time of an earlier entry, so revoking an account again does not renew
    // it.
    m_revoked.emplace(accountId, now);
    // Collected first and closed afterwards, so that nothing a close sets off can change
    // m_participants under the loop.
    std::vector<Participant*> doomed;
    for (const auto& [key, participant] : m_participants) {
        if (participant->profile().id == accountId && (participant->joined() || participant->admitting())
            && !participant->closing())
            doomed.push_back(participant.get());
    }
    for (Participant* participant : doomed)
        disconnect(*participant, "account deleted");
}

// Closes client connections that are joined or waiting for admission, and spares other nodes. It
// closes them directly instead of through disconnect(), which would count them as abuse.
void ConferenceApp::endUnconfirmed()
{
    std::vector<Participant*> doomed;
    for (const auto& [key, participant] : m_participants) {
        if (!participant->isNode() && (participant->joined() || participant->admitting()) && !participant->closing())
            doomed.push_back(participant.get());
    }
    spdlog::warn("closing {} client connections: deleted accounts cannot be told apart", doomed.size());
    for (Participant* participant : doomed) {
        participant->markClosing();
        participant->peer().close();
    }
}

void ConferenceApp::onCall(ConnectionId connection, const rtmp::Command& call)
{
    Participant* sender = find(connection);
    if (!sender)
        return;
    // The budget is charged before the call is looked at, so calls made before the join or under
    // unknown names use it up too.
    if (!withinBudget(*sender))
        return;
    if (!sender->joined())
        return refuse(*sender, call, "call before connect");
    auto handler = handlers().find(call.name);
    if (handler == handlers().end())
        return refuse(*sender, call, "unknown call");
    ++m_counters.calls;
    (this->*(handler->second))(*sender, call);
}

// A call with transaction id 0 expects no answer, so none is sent, but it counts as a strike all
// the same. Once strike() passes maxStrikes the participant is disconnected, so callers must not
// go on with it.
void ConferenceApp::refuse(Participant& participant, const rtmp::Command& call, std::string_view reason)
{
    ++m_counters.callsRefused;
    spdlog::debug("call refused connection={} call=\"{}\" reason=\"{}\"", participant.key(), logSafe(call.name), reason);
    if (call.transactionId != 0)
        participant.peer().respondFailed(call.transactionId, reason);
    if (participant.strike() > m_limits.maxStrikes)
        disconnect(participant, "too many refused calls");
}

void ConferenceApp::disconnect(Participant& participant, std::string_view reason)
{
    ++m_counters.disconnectsForAbuse;
    if (mayLogRefusal())
        spdlog::warn("disconnect connection={} user={} reason=\"{}\"", participant.key(), participant.profile().username, reason);
    // Marked before close(), so that find() no longer returns the participant, whatever close()
    // sets off.
    participant.markClosing();
    participant.peer().close();
}

// On false the participant has already been disconnected, so a caller just returns.
bool ConferenceApp::withinBudget(Participant& participant)
{
    if (participant.takeCall(m_clock.steady(), m_limits.callsPerSecond, m_limits.callBurst))
        return true;
    disconnect(participant, "calls too fast");
    return false;
}

bool ConferenceApp::mayLogRefusal()
{
    // The throttle counts the lines it holds back and hands the number over in skipped when it
    // lets one through again.
    std::uint64_t skipped = 0;
    if (!m_refusalLog.allow(m_clock.steady(), skipped))
        return false;
    if (skipped > 0)
        spdlog::info("{} refusal lines left out", skipped);
    return true;
}

void ConferenceApp::onSessionRequest(ConnectionId connection)
{
    // The result is not needed: withinBudget() itself disconnects a client that is too fast.
    if (Participant* participant = find(connection))
        withinBudget(*participant);
}

void ConferenceApp::onProtocolWarning(ConnectionId connection)
{
    // Malformed messages use the same strikes as refused calls, so the two add up towards
    // maxStrikes.
    Participant* participant = find(connection);
    if (participant && participant->strike() > m_limits.maxStrikes)
        disconnect(*participant, "too many malformed messages");
}

// --- lists and presence ---------------------------------------------------------------------

// Both lists join the members' kept entries, and those the other nodes keep, into one object;
// nothing is encoded per call. The other nodes' entries come after the own ones.
void ConferenceApp::getUserList(Participant& sender, const rtmp::Command& call)
{
    // Without a transaction id there is no request that the answer could belong to.
    if (call.transactionId == 0)
        return;
    // The own members are gathered once the other nodes' entries are in, so the list is current
    // and no participant pointer is kept across the wait; the connection id and transaction id are
    // enough.
    m_cluster->roomEntries(
        sender.roomId(), [this, connection = sender.key(), tx = call.transactionId](std::vector<rtmp::Bytes> remote) {
            const Participant* asker = find(connection);
            if (!asker)
                return;
            std::vector<const Participant*> local;
            if (auto room = m_rooms.find(asker->roomId()); room != m_rooms.end())
                local.assign(room->second.begin(), room->second.end());
            respondList(connection, tx, local, remote);
        });
}

void ConferenceApp::getAllUserList(Participant& sender, const rtmp::Command& call)
{
    if (call.transactionId == 0)
        return;
    m_cluster->allEntries([this, connection = sender.key(), tx = call.transactionId](std::vector<rtmp::Bytes> remote) {
        if (!find(connection))
            return;
        std::vector<const Participant*> local;
        local.reserve(m_counters.participants);
        // Walking the rooms leaves out connections of other nodes and those not yet joined, which
        // are in no room.
        for (const auto& [roomId, members] : m_rooms)
            local.insert(local.end(), members.begin(), members.end());
        respondList(connection, tx, local, remote);
    });
}

void ConferenceApp::respondList(ConnectionId connection, double transactionId, const std::vector<const Participant*>& local,
    const std::vector<rtmp::Bytes>& remote)
{
    Participant* asker = find(connection);
    if (!asker)
        return;
    // The entries are already encoded keys with their values, so start marker, entries and end
    // marker put together make one AMF object.
    rtmp::Bytes record(std::begin(rtmp::kAmfObjectStart), std::end(rtmp::kAmfObjectStart));
    for (const Participant* p : local) {
        const rtmp::ByteSpan entry = p->encodedEntry();
        record.insert(record.end(), entry.begin(), entry.end());
    }
    for (const rtmp::Bytes& entry : remote)
        record.insert(record.end(), entry.begin(), entry.end());
    record.insert(record.end(), std::begin(rtmp::kAmfObjectEnd), std::end(rtmp::kAmfObjectEnd));
    // The list is as things stand now: the presence the asker is still owed comes first.
    m_fanouts.catchUp(*asker);
    asker->peer().respondEncoded(transactionId, record);
}

// Returns whether one of the three flags changed, or nullopt when the call was refused. The values
// are all read before the profile is touched, so a bad report changes nothing.
std::optional<bool> ConferenceApp::updateProfile(Participant& sender, const rtmp::Command& call)
{
    const auto videoActive = readFlag(call.arg(1));
    const auto role = readText(call.arg(2), m_limits.maxFieldBytes);
    const auto onlineStatus = readFlag(call.arg(3));
    const auto streamrotation = readFlag(call.arg(4));
    if (!videoActive || !role || !onlineStatus || !streamrotation) {
        refuse(sender, call, "bad presence values");
        return std::nullopt;
    }
    // The role was settled at connect; a report cannot make anyone "admin".
    const Profile& before = sender.profile();
    const bool changed
        = before.videoActive != *videoActive || before.onlineStatus != *onlineStatus || before.streamrotation != *streamrotation;
    Profile& profile = sender.editProfile();
    profile.videoActive = *videoActive;
    profile.onlineStatus = *onlineStatus;
    profile.streamrotation = *streamrotation;
    return changed;
}

// Sends the profile to the room or to everyone. On false the account's fan-out budget did not
// allow it and nothing was sent; the caller then has to echo or postpone the report.
bool ConferenceApp::broadcastPresence(Participant& sender, bool global)
{
    // The audience is counted on this node only; receivers on other nodes are not reckoned in.
    std::size_t audience = m_counters.participants;
    if (!global) {
        auto room = m_rooms.find(sender.roomId());
        audience = room == m_rooms.end() ? 0 : room->second.size();
    }
    if (!m_fanouts.take(sender.profile().id, audience, m_byId.size()))
        return false;
    const auto args = profileArgs(sender);
    if (global) {
        deliverToAll(callback::changeProfilGlobal, args);
        m_cluster->toEveryone(callback::changeProfilGlobal, args);
    } else {
        deliverToRoom(sender.roomId(), callback::changeProfil, args);
        m_cluster->toRoom(sender.roomId(), callback::changeProfil, args);
    }
    // A global broadcast settles either debt. One to the room settles a debt to the room alone:
    // when Everyone is owed, the other rooms have yet to hear of it.
    if (global || sender.presenceOwed() == Participant::PresenceOwed::Room)
        sender.clearPresenceOwed();
    return true;
}

// A report that changes nothing reaches only its sender (who may wait for the echo); the first
// report of a connection always goes out. One made while the account is in fan-out debt reaches
// its sender now and the others once the debt is paid.
void ConferenceApp::reportPresence(Participant& sender, const rtmp::Command& call, bool global)
{
    const auto changed = updateProfile(sender, call);
    if (!changed)
        return;
    // Read before markReported(), which would make the first report look like a later one.
    const bool first = !sender.reported();
    sender.markReported();
    // Other nodes keep entries for their lists, so they learn of a change even when the broadcast
    // has to wait.
    if (*changed)
        m_cluster->changed(sender);
    if (*changed || first) {
        // After a broadcast the sender is among the receivers. The direct echo below is for a
        // report that changed nothing or is owed to the others.
        if (broadcastPresence(sender, global))
            return;
        sender.owePresence(global ? Participant::PresenceOwed::Everyone : Participant::PresenceOwed::Room);
        scheduleOwedPresence(sender.profile().id);
    }
    deliver(sender, global ? callback::changeProfilGlobal : callback::changeProfil, profileArgs(sender));
}

void ConferenceApp::scheduleOwedPresence(const std::string& accountId)
{
    // The account id is copied into the callback, since the connections may have gone when it
    // runs; sendOwedPresence() looks them up again.
    m_fanouts.scheduleOwed(accountId, m_byId.size(), [this, accountId] { sendOwedPresence(accountId); });
}

void ConferenceApp::sendOwedPresence(const std::string& accountId)
{
    auto own = m_byId.find(accountId);
    if (own == m_byId.end() || !m_fanouts.owedRunning(accountId))
        return; // the account has left
    // broadcastPresence() clears what it has paid. If the budget runs out after the first of three
    // connections, the round is scheduled again and then goes on with the two still owed.
    for (Participant* connection : std::vector<Participant*>(own->second)) {
        const auto owed = connection->presenceOwed();
        if (owed == Participant::PresenceOwed::None || connection->closing())
            continue;
        if (!broadcastPresence(*connection, owed == Participant::PresenceOwed::Everyone))
            return scheduleOwedPresence(accountId);
    }
}

// Other nodes depend on this order: onRemote() expects text, text, flag, text, flag, flag.
std::vector<AmfValue> ConferenceApp::profileArgs(const Participant& sender) const
{
    const Profile& p = sender.profile();
    return { p.id, p.username, p.videoActive, p.role, p.onlineStatus, p.streamrotation };
}

void ConferenceApp::changeProfil(Participant& sender, const rtmp::Command& call)
{
    reportPresence(sender, call, false);
}

void ConferenceApp::changeProfilGlobal(Participant& sender, const rtmp::Command& call)
{
    reportPresence(sender, call, true);
}

// --- chat and call signals --------------------------------------------------------------------

template <class Values>
std::optional<std::array<AmfValue, 6>> ConferenceApp::readChat(
    const Values& values, std::size_t first, const std::string& sender) const
{
    using Value = typename Values::value_type;
    static const Value none;
    // Positions past the end read as `none`, so a call with too few values needs no length check
    // of its own.
    auto at = [&](std::size_t i) -> const Value& { return first + i < values.size() ? values[first + i] : none; };
    std::array<AmfValue, 6> args;
    // The name is the caller's parameter. sendPublic() and sendPrivate() pass the one from the
    // profile, so a client cannot choose the name its lines carry.
    args[0] = sender;
    auto text = readText(at(0), m_limits.maxChatBytes, TextRule::Message);
    // readText() also turns whole numbers into text, which will do for a language. The message
    // itself has to be an AMF string: the number 42 is refused here but taken as "42" below.
    if (!text || !at(0).isString())
        return std::nullopt;
    // Direction overrides would show the line (and what follows it) reordered to everyone else.
    args[1] = withoutBidiControls(*text);
    // With first = 1 the text is value 1 and the languages are values 2 to 5, which go to args[2]
    // to args[5].
    for (std::size_t i = 0; i < 4; ++i) {
        auto language = readText(at(1 + i), m_limits.maxFieldBytes);
        if (!language)
            return std::nullopt;
        args[2 + i] = std::move(*language);
    }
    return args;
}

void ConferenceApp::sendPublic(Participant& sender, const rtmp::Command& call)
{
    const auto args = readChat(call.args, 1, sender.profile().username);
    if (!args)
        return refuse(sender, call, "bad message text or language value");
    auto room = m_rooms.find(sender.roomId());
    // A line over the budget is refused and counts as a strike, whereas a presence over the budget
    // is owed and sent later.
    if (room != m_rooms.end() && !m_fanouts.take(sender.profile().id, room->second.size(), m_byId.size()))
        return refuse(sender, call, "too many messages to the room");
    deliverToRoom(sender.roomId(), callback::receivePublicMsg, *args);
    m_cluster->toRoom(sender.roomId(), callback::receivePublicMsg, *args);
}

void ConferenceApp::sendPrivate(Participant& sender, const rtmp::Command& call)
{
    auto receiver = readText(call.arg(1), m_limits.maxFieldBytes);
    if (!receiver)
        return refuse(sender, call, "bad receiver");
    // Value 1 is the receiver here, so the text begins at 2, one place further than in
    // sendPublic().
    const auto args = readChat(call.args, 2, sender.profile().username);
    if (!args)
        return refuse(sender, call, "bad message text or language value");
    // The receiver may have connections on several nodes, so the line goes both to those here and
    // to the cluster. Passing the sender keeps a line to one's own account from coming back to the
    // connection that wrote it.
    deliverToAccount(*receiver, &sender, callback::receivePrivateMsg, *args);
    m_cluster->toAccount(*receiver, callback::receivePrivateMsg, *args);
}

void ConferenceApp::callSignal(Participant& sender, const rtmp::Command& call)
{
    auto receiver = readText(call.arg(1), m_limits.maxFieldBytes);
    if (!receiver)
        return refuse(sender, call, "bad receiver");
    const bool here = m_byId.contains(*receiver);
    // The receiver may be on another node: then its node hears of the signal too.
    const bool shared = !m_cluster->nodeId().empty();
    // Without other nodes a signal to an absent account ends here without an error, before
    // m_partners could note a request that nobody received.
    if (!here && !shared)
        return;
    // The partnership changes before the callback goes out, so a partner who plays as soon as it
    // hears of the accept is already allowed to.
    const std::string& from = sender.profile().id;
    const std::string to = *receiver;
    // Unlinked comes back only if the two were partners, so declining a first call stops no plays.
    if (m_partners.observe(call.name, from, to) == CallPartners::Change::Unlinked)
        endPartnership(from, to);
    // A client's callback gets the user name alone. Other nodes get the account id as well,
    // because they track partnerships by id.
    const std::array<AmfValue, 1> args { sender.profile().username };
    deliverToAccount(to, &sender, callbackOf(call.name), args);
    if (shared) {
        // On the wire: the signal's own name, so that the receiving node can follow the call too.
        const std::array<AmfValue, 2> relayed { from, sender.profile().username };
        m_cluster->toAccount(to, call.name, relayed);
    }
}

void ConferenceApp::deliverToAccount(
    const std::string& accountId, const Participant* except, std::string_view name, std::span<const AmfValue> args)
{
    auto targets = m_byId.find(accountId);
    if (targets == m_byId.end())
        return;
    for (Participant* target : std::vector<Participant*>(targets->second)) {
        if (target != except)
            deliver(*target, name, args);
    }
}

// What other nodes relay passes the same checks as a client's own call: known callbacks only,
// each with exactly its values, texts within the limits; names are the senders' own, as their
// nodes relay nothing else.
bool ConferenceApp::onRemote(const RemoteCall& call)
{
    ++m_counters.remoteCalls;
    auto refused = [this] {
        ++m_counters.remoteCallsRefused;
        return false;
    };
    const auto& a = call.args;
    // Stricter than readText() alone: the values must be AMF strings, since presence and
    // departures are sent on to clients as they came, and a number would reach them as a number.
    auto texts = [&](std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i) {
            if (i >= a.size() || !a[i].isString() || !readText(a[i], m_limits.maxFieldBytes))
                return false;
        }
        return true;
    };
    if (call.name == callback::receivePublicMsg || call.name == callback::receivePrivateMsg) {
        if (a.size() != 6 || !texts(0, 1))
            return refused();
        // readChat() checks the text and languages again and takes out direction overrides, so its
        // result is delivered and not the values as received.
        const auto args = readChat(a, 1, a[0].string());
        if (!args)
            return refused();
        if (call.name == callback::receivePublicMsg)
            deliverToRoom(call.target, call.name, *args);
        else
            deliverToAccount(call.target, nullptr, call.name, *args);
        return true;
    }
    if (call.name == callback::changeProfil || call.name == callback::changeProfilGlobal) {
        if (a.size() != 6 || !texts(0, 2) || !a[2].isBoolean() || !texts(3, 1) || !a[4].isBoolean() || !a[5].isBoolean())
            return refused();
        // Delivered to participants here and not handed to m_cluster again, so a presence does not
        // go round between the nodes.
        if (call.name == callback::changeProfilGlobal)
            deliverToAll(call.name, a);
        else
            deliverToRoom(call.target, call.name, a);
        return true;
    }
    if (call.name == RemoteStreams::kStreamPublished) {
        if (a.size() != 2 || !texts(0, 2))
            return refused();
        m_remote.remoteStreamPublished(a[0].string(), a[1].string());
        return true;
    }
    if (call.name == callback::removeuser) {
        // The room in the values must be the one addressed, or the members of one room would be
        // told of a departure from another.
        if (a.size() != 4 || !texts(0, 4) || a[2].string() != call.target)
            return refused();
        // The room hears of the departure before plays are ended, the same order as in detach().
        deliverToRoom(call.target, call.name, a);
        remoteMemberLeft(a[0].string(), call.target);
        return true;
    }
    const std::string_view signalCallback = callbackOf(call.name);
    if (!signalCallback.empty()) {
        if (a.size() != 2 || !texts(0, 2) || !readText(AmfValue(call.target), m_limits.maxFieldBytes))
            return refused();
        const std::string& from = a[0].string();
        // Follows the call as callSignal() does, and likewise before the delivery, so that the
        // receiver's node knows of the partnership when the receiver acts on the callback.
        if (m_partners.observe(call.name, from, call.target) == CallPartners::Change::Unlinked)
            endPartnership(from, call.target);
        const std::array<AmfValue, 1> args { a[1] };
        deliverToAccount(call.target, nullptr, signalCallback, args);
        return true;
    }
    return refused();
}

// A member of another node left a room: if players here watch it through that room, and it has no
// other connection in the room, their plays end.
void ConferenceApp::remoteMemberLeft(const std::string& accountId, const std::string& roomId)
{
    // A member gets into m_remoteMembers when somebody here asks to play them through the room.
    // For others there is nothing to end, so the cluster is not asked.
    auto member = m_remoteMembers.find(accountId);
    if (member == m_remoteMembers.end() || member->second != roomId)
        return;
    m_cluster->roomEntries(roomId, [this, accountId, roomId](std::vector<rtmp::Bytes> entries) {
        for (const rtmp::Bytes& entry : entries) {
            if (accountIdOf(entry) == accountId)
                return; // still there on another connection
        }
        // Checked again, since the member may have been noted under another room while the cluster
        // was asked. The entry must go before the plays are checked, because ruleFor() takes the
        // member's room from it.
        if (auto it = m_remoteMembers.find(accountId); it != m_remoteMembers.end() && it->second == roomId)
            m_remoteMembers.erase(it);
        if (isVideoRoom(roomId))
            endPlaysNoLongerAllowed(roomId);
    });
}

void ConferenceApp::endPartnership(const std::string& a, const std::string& b)
{
    // Whoever of the two still watches the other stops.
    auto watchedBy = [this](std::string viewer) {
        // The viewer's id is moved into the predicate, which so does not depend on the caller's
        // strings. participant() is used and not find(), so plays of connections already closing
        // are stopped as well.
        return [this, viewer = std::move(viewer)](ConnectionId connection) {
            const Participant* p = participant(connection);
            return p && p->profile().id == viewer;
        };
    };
    // The caller has already taken the pair out of m_partners; what is left is to end the plays of
    // one by the other, in both directions.
    m_relay.stopPlayersIf(a, watchedBy(b));
    m_relay.stopPlayersIf(b, watchedBy(a));
    m_remote.releaseUnwatched();
}

void ConferenceApp::deliver(Participant& to, std::string_view name, std::span<const AmfValue> args)
{
    if (to.closing())
        return;
    // Fan-outs still waiting for this participant go out first, or a direct call would overtake
    // news that is older.
    m_fanouts.catchUp(to);
    ++m_counters.deliveries;
    to.peer().call(name, args);
}

void ConferenceApp::deliverToRoom(const std::string& roomId, std::string_view name, std::span<const AmfValue> args)
{
    auto room = m_rooms.find(roomId);
    if (room == m_rooms.end())
        return;
    // A copy: a delivery may end a connection (its queue overflows) and so change the room.
    m_fanouts.send(std::vector<Participant*>(room->second), &roomId, name, args);
}

void ConferenceApp::deliverToAll(std::string_view name, std::span<const AmfValue> args)
{
    std::vector<Participant*> everyone;
    everyone.reserve(m_counters.participants);
    for (const auto& [roomId, members] : m_rooms)
        everyone.insert(everyone.end(), members.begin(), members.end());
    m_fanouts.send(everyone, nullptr, name, args);
}

// --- streams ------------------------------------------------------------------------------

Participant* ConferenceApp::joinedSender(ConnectionId connection)
{
    // One null covers a connection that is gone, closing or not yet joined, so callers need a
    // single test.
    Participant* p = find(connection);
    return p && p->joined() ? p : nullptr;
}

void ConferenceApp::onPublish(ConnectionId connection, const rtmp::PublishRequest& request)
{
    Participant* publisher = joinedSender(connection);
    if (!publisher || !withinBudget(*publisher))
        return;
    const std::string name = streamName(request.name);
    const std::string& own = publisher->profile().username;
    if (name != own) {
        ++m_counters.publishesRefused;
        if (mayLogRefusal())
            spdlog::info("publish refused connection={} user={} reason=\"not the own name\"", connection, own);
        return publisher->peer().rejectPublish(request.streamId, "streams are published under the own user name");
    }
    // Seats are counted in video rooms only; elsewhere the publish starts at once.
    if (!isVideoRoom(publisher->roomId()))
        return startPublish(*publisher, request);
    // A seat among the room's publishers, here first (so that racing publishes here cannot pass
    // together), then across the nodes.
    const std::string room = publisher->roomId();
    const std::string id = publisher->profile().id;
    auto& seats = m_seats[room];
    // An account that already holds a seat is not counted again. With a limit of 4, a fifth
    // account finds 4 seats taken and is refused without asking the cluster.
    if (!seats.contains(id)) {
        if (seats.size() >= m_limits.maxVideoPublishersPerRoom)
            return refuseVideoFull(*publisher, request);
        seats.insert(id);
        m_seatOf[id] = room;
    }
    // The request and the ids are copied for the handler, as the publisher may be gone when it
    // runs. The local seat stays taken meanwhile.
    m_cluster->claimVideoSeat(room, id, m_limits.maxVideoPublishersPerRoom, [this, connection, request, room, id](bool granted) {
        Participant* stillHere = joinedSender(connection);
        if (!granted) {
            // Takes back the local seat only, since the cluster granted none. If the account is
            // already publishing, the seat belongs to that stream and stays.
            if (!m_relay.isPublished(id)) {
                m_seatOf.erase(id);
                if (auto held = m_seats.find(room); held != m_seats.end()) {
                    held->second.erase(id);
                    if (held->second.empty())
                        m_seats.erase(held);
                }
            }
            if (stillHere)
                refuseVideoFull(*stillHere, request);
            return;
        }
        // If the publisher left while the cluster was asked, the granted seat is given back,
        // unless the account is publishing on another connection.
        if (stillHere)
            startPublish(*stillHere, request);
        else
            releaseSeatIfIdle(id);
    });
}

void ConferenceApp::refuseVideoFull(Participant& publisher, const rtmp::PublishRequest& request)
{
    ++m_counters.publishesRefused;
    ++m_counters.videoPublishesRefused;
    if (mayLogRefusal())
        spdlog::info("publish refused connection={} user={} room={} reason=\"video full\"", publisher.key(),
            publisher.profile().username, publisher.roomId());
    publisher.peer().rejectPublish(request.streamId, kVideoFull);
}

// Gives the seat back here and in the cluster. It must run after the relay has ended the stream,
// or isPublished() still holds the seat. An account without a seat is passed over, so callers need
// not check.
void ConferenceApp::releaseSeatIfIdle(const std::string& accountId)
{
    auto seat = m_seatOf.find(accountId);
    if (seat == m_seatOf.end() || m_relay.isPublished(accountId))
        return;
    // Copied, because the entry that holds it is erased next while the name is still needed.
    const std::string room = seat->second;
    m_seatOf.erase(seat);
    if (auto seats = m_seats.find(room); seats != m_seats.end()) {
        seats->second.erase(accountId);
        if (seats->second.empty())
            m_seats.erase(seats);
    }
    m_cluster->releaseVideoSeat(room, accountId);
}

void ConferenceApp::startPublish(Participant& publisher, const rtmp::PublishRequest& request)
{
    const ConnectionId connection = publisher.key();
    const std::string& own = publisher.profile().username;
    // The relay files a stream under the account id, so connections of one account compete for the
    // same place.
    if (!m_relay.publish(publisher.profile().id, { connection, request.streamId, &publisher.peer() })) {
        ++m_counters.publishesRefused;
        return publisher.peer().rejectPublish(request.streamId, "already publishing");
    }
    spdlog::info("publish connection={} user={}", connection, own);
    // Registered before the publisher hears of it, so that a partner elsewhere who plays on
    // that news finds it.
    m_remote.published(publisher.profile().id, own);
    publisher.peer().acceptPublish(request.streamId);
}

void ConferenceApp::onPlay(ConnectionId connection, const rtmp::PlayRequest& request)
{
    const std::string name = streamName(request.name);
    // A node connection has not joined, so it must be dealt with here; joinedSender() below would
    // drop its request without an answer.
    if (Participant* node = find(connection); node && node->isNode())
        return nodePlay(*node, request, name);
    Participant* player = joinedSender(connection);
    if (!player || !withinBudget(*player))
        return;
    const std::string& own = player->profile().username;
    const auto [key, rule] = streamKeyFor(*player, name);
    // The cluster is asked only when nobody here bears the name. A user who is here but may not be
    // watched is refused at once, with the reason of the rule.
    if (!key && m_remote.pulls() && !m_byName.contains(name))
        return remotePlay(*player, request, name);
    if (!key)
        return refusePlay(*player, request, name, rule);
    if (tooManyPlays(*player, request))
        return;
    spdlog::info("play connection={} user={} stream=\"{}\"", connection, own, logSafe(name));
    // Accepted before the relay adds the player, so the client hears the acceptance ahead of the
    // stream's data.
    player->peer().acceptPlay(request.streamId);
    m_relay.addPlayer(*key, { connection, request.streamId, &player->peer() });
}

void ConferenceApp::refusePlay(Participant& player, const rtmp::PlayRequest& request, const std::string& name, PlayRule rule)
{
    ++m_counters.playsRefused;
    if (isVideoRoom(player.roomId()))
        ++m_counters.videoPlaysRefused;
    if (mayLogRefusal())
        spdlog::info("play refused connection={} user={} stream=\"{}\" reason=\"{}\"", player.key(), player.profile().username,
            logSafe(name), refusalText(rule));
    player.peer().rejectPlay(request.streamId, refusalText(rule));
}

// Sends the refusal itself, so on true a caller just returns. With a limit of 16 and 16 plays
// running, the next one is refused.
bool ConferenceApp::tooManyPlays(Participant& player, const rtmp::PlayRequest& request)
{
    // Only a video room plays many at once; elsewhere a player plays as it always did.
    if (!isVideoRoom(player.roomId()) || m_relay.playsOf(player.key()).size() < m_limits.maxPlaysPerConnection)
        return false;
    ++m_counters.playsRefused;
    ++m_counters.videoPlaysRefused;
    if (mayLogRefusal())
        spdlog::info(
            "play refused connection={} user={} reason=\"too many streams at once\"", player.key(), player.profile().username);
    player.peer().rejectPlay(request.streamId, "too many streams at once");
    return true;
}

std::pair<std::optional<std::string>, PlayRule> ConferenceApp::streamKeyFor(
    const Participant& viewer, const std::string& name) const
{
    const Profile& own = viewer.profile();
    if (name == own.username)
        return { own.id, PlayRule::Own };
    auto named = m_byName.find(name);
    PlayRule refused = PlayRule::NotInRoom;
    if (named == m_byName.end())
        return { std::nullopt, refused };
    // Several connections may bear the name; the first whose account may be watched settles it.
    for (const Participant* p : named->second) {
        const PlayRule rule = ruleFor(viewer, p->profile().id);
        if (allowsPlay(rule))
            return { p->profile().id, rule };
        // Banned replaces the other reasons, while NotVideoRoom replaces just the initial
        // NotInRoom. So NotVideoRoom and Banned give Banned in either order.
        if (rule == PlayRule::Banned || (rule == PlayRule::NotVideoRoom && refused == PlayRule::NotInRoom))
            refused = rule;
    }
    return { std::nullopt, refused };
}

PlayRule ConferenceApp::ruleFor(const Participant& player, const std::string& key) const
{
    const VideoSeat me { player.profile().id, player.roomId(), &player.bans() };
    // The publisher starts without a room and stays so if they share no room with the viewer here
    // and are not noted as a member elsewhere.
    VideoSeat them { key, {}, nullptr };
    if (auto here = m_byId.find(key); here != m_byId.end()) {
        // An account may be in several rooms through several connections. The one in the viewer's
        // room counts, along with its bans.
        for (const Participant* p : here->second) {
            if (p->roomId() == player.roomId()) {
                them.room = p->roomId();
                them.bans = &p->bans();
                break;
            }
        }
    }
    if (them.room.empty()) {
        // For a member on another node just the room is known here, so bans stays null.
        if (auto remote = m_remoteMembers.find(key); remote != m_remoteMembers.end())
            them.room = remote->second;
    }
    return playRule(me, them, isVideoRoom(player.roomId()), m_partners.arePartners(player.profile().id, key));
}

bool ConferenceApp::isVideoRoom(const std::string& roomId) const
{
    auto it = m_videoRooms.find(roomId);
    return it != m_videoRooms.end() && it->second;
}

void ConferenceApp::roomVideoSwitched(const std::string& roomId, bool video)
{
    if (!m_rooms.contains(roomId))
        return; // nobody here: the next admission brings the room's setting
    // A room without a setting starts as false, so a first "off" changes nothing and a first "on"
    // is logged as a switch.
    bool& now = m_videoRooms[roomId];
    if (now == video)
        return;
    now = video;
    spdlog::info("room={} video {}", roomId, video ? "on" : "off");
    if (!video)
        endPlaysNoLongerAllowed(roomId);
}

void ConferenceApp::endPlaysNoLongerAllowed(const std::string& roomId)
{
    auto room = m_rooms.find(roomId);
    // Without members here there are no plays to end, but streams from other nodes may have lost
    // their viewers.
    if (room == m_rooms.end()) {
        m_remote.releaseUnwatched();
        return;
    }
    std::size_t ended = 0;
    for (Participant* member : std::vector<Participant*>(room->second)) {
        for (const auto& [streamId, key] : m_relay.playsOf(member->key())) {
            // A running play is put to the same rule as a new one, so the caller must have changed
            // the setting, the room or the members beforehand. Plays the rule still allows go on.
            if (allowsPlay(ruleFor(*member, key)))
                continue;
            m_relay.stopPlay(member->key(), streamId);
            ++ended;
        }
    }
    m_counters.videoPlaysEnded += ended;
    if (ended > 0)
        spdlog::info("room={} plays ended={} (the room no longer allows them)", roomId, ended);
    m_remote.releaseUnwatched();
}

void ConferenceApp::nodePlay(Participant& node, const rtmp::PlayRequest& request, const std::string& name)
{
    if (!withinBudget(node))
        return;
    // ruleFor() is not asked here: the viewer's node does that in remotePlayOf(). What binds this
    // connection is the stream name from its token.
    if (name != node.nodeStream()) {
        ++m_counters.playsRefused;
        return node.peer().rejectPlay(request.streamId, "not the stream of this node token");
    }
    auto named = m_byName.find(name);
    const Participant* publisher = named == m_byName.end() || named->second.empty() ? nullptr : named->second.front();
    // The name must belong to somebody connected here whose stream is published here. The player
    // is then added under the account id, not under the name.
    if (!publisher || !m_remote.publishedHere(publisher->profile().id)) {
        ++m_counters.playsRefused;
        return node.peer().rejectPlay(request.streamId, "not published here");
    }
    spdlog::info("node play connection={} node={} stream=\"{}\"", node.key(), logSafe(node.node()), logSafe(name));
    node.peer().acceptPlay(request.streamId);
    m_relay.addPlayer(publisher->profile().id, { node.key(), request.streamId, &node.peer() });
}

void ConferenceApp::remotePlay(Participant& player, const rtmp::PlayRequest& request, const std::string& name)
{
    const ConnectionId connection = player.key();
    // Three ways lead on from the answer: in a video room the room's members are searched first,
    // elsewhere a published stream goes straight to remotePlayOf(), and an unpublished one is
    // sought among the asker's partners.
    m_cluster->findStream(name, [this, connection, request, name](std::optional<Cluster::StreamSource> source) {
        if (source && source->node == m_cluster->nodeId())
            source.reset(); // ours, yet not here: a stale entry
        const Participant* asker = joinedSender(connection);
        if (asker && isVideoRoom(asker->roomId()))
            return remoteRoomPlay(connection, request, name, std::move(source));
        if (source)
            return remotePlayOf(connection, request, name, source->account, &*source);
        remotePartnerPlay(connection, request, name);
    });
}

// Not published yet (a partner who plays as soon as the call is accepted): the player waits for
// it if a partner of that name is on another node.
void ConferenceApp::remotePartnerPlay(ConnectionId connection, const rtmp::PlayRequest& request, const std::string& name)
{
    m_cluster->allEntries([this, connection, request, name](std::vector<rtmp::Bytes> entries) {
        // Looked up again: the connection may have ended while the cluster was asked.
        const Participant* stillHere = joinedSender(connection);
        std::optional<std::string> account;
        for (const rtmp::Bytes& entry : entries) {
            if (!stillHere || account)
                break;
            auto id = accountNamed(entry, name);
            if (id && m_partners.arePartners(stillHere->profile().id, *id))
                account = id;
        }
        // An empty account is refused there as NotInRoom. With no source nothing is pulled yet,
        // and the player waits under the partner's account id.
        remotePlayOf(connection, request, name, account.value_or(""), nullptr);
    });
}

// In a video room: whether the publisher of that name is a member of the room on another node,
// as the room's entries in the cluster say; then the play goes on as any other across nodes.
void ConferenceApp::remoteRoomPlay(ConnectionId connection, const rtmp::PlayRequest& request, const std::string& name,
    std::optional<Cluster::StreamSource> source)
{
    const Participant* asker = joinedSender(connection);
    if (!asker)
        return;
    m_cluster->roomEntries(asker->roomId(), [this, connection, request, name, source](std::vector<rtmp::Bytes> entries) {
        const Participant* stillHere = joinedSender(connection);
        if (!stillHere)
            return;
        std::optional<std::string> member;
        for (const rtmp::Bytes& entry : entries) {
            if ((member = accountNamed(entry, name)))
                break;
        }
        if (!member) {
            // Not in the room: a call partner elsewhere still may be.
            if (source)
                return remotePlayOf(connection, request, name, source->account, &*source);
            return remotePartnerPlay(connection, request, name);
        }
        // ruleFor() learns the member's room from this entry, so it must be made before
        // remotePlayOf(). At the limit, members already noted are still updated, but new ones are
        // not taken in and so have no room there.
        if (m_remoteMembers.size() < kMaxRemoteMembers || m_remoteMembers.contains(*member))
            m_remoteMembers[*member] = stillHere->roomId();
        // The stream record names the member, or it is not published yet and the player waits.
        const bool same = source && source->account == *member;
        remotePlayOf(connection, request, name, *member, same ? &*source : nullptr);
    });
}

void ConferenceApp::remotePlayOf(ConnectionId connection, const rtmp::PlayRequest& request, const std::string& name,
    const std::string& key, const Cluster::StreamSource* source)
{
    Participant* player = joinedSender(connection);
    if (!player)
        return; // gone while the cluster was asked
    // The call-partner rule holds across nodes: partnerships are tracked on every node that
    // relays the call's signals; so does the room's, from the room's entries in the cluster.
    const PlayRule rule = key.empty() ? PlayRule::NotInRoom : ruleFor(*player, key);
    if (!allowsPlay(rule))
        return refusePlay(*player, request, name, rule);
    if (tooManyPlays(*player, request))
        return;
    spdlog::info("play connection={} user={} stream=\"{}\" from node={}", connection, player->profile().username, logSafe(name),
        source ? logSafe(source->node) : "(not yet published)");
    player->peer().acceptPlay(request.streamId);
    // The player is added before the pull begins, so that it is there when the first data arrives.
    m_relay.addPlayer(key, { connection, request.streamId, &player->peer() });
    if (source)
        m_remote.pull(key, name, source->node, source->address);
}

void ConferenceApp::onPlayerWaitsForKeyFrame(ConnectionId connection, std::uint32_t streamId)
{
    m_relay.askKeyFrameFor(connection, streamId);
}

void ConferenceApp::onDeleteStream(ConnectionId connection, std::uint32_t streamId)
{
    // The relay ends the stream first, because the seat check below goes by what is still
    // published.
    m_relay.endStream(connection, streamId);
    // participant() also finds a closing connection, whose seat has to be released just the same.
    if (const Participant* p = participant(connection); p && p->joined()) {
        m_remote.checkUnpublished(p->profile().id);
        releaseSeatIfIdle(p->profile().id);
    }
    // The ended stream may have been the last play of one that comes from another node.
    m_remote.releaseUnwatched();
}

void ConferenceApp::onAudio(ConnectionId connection, const rtmp::Message& message)
{
    // Media does not pass withinBudget(), which is charged for calls, session requests, publishes
    // and plays.
    m_relay.onAudio(connection, message.streamId, message.timestamp, message.payload);
}

void ConferenceApp::onVideo(ConnectionId connection, const rtmp::Message& message)
{
    m_relay.onVideo(connection, message.streamId, message.timestamp, message.payload);
}

void ConferenceApp::onData(ConnectionId connection, const rtmp::Message& message, const rtmp::AmfDocument& values)
{
    // Data from which metaDataForPlayers() makes no body is dropped here and does not reach the
    // relay.
    if (auto body = rtmp::flv::metaDataForPlayers(values))
        m_relay.onMetaData(connection, message.streamId, rtmp::makeShared(std::move(*body)));
}

} // namespace quillo::conference
