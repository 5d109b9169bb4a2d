// Nodes that share rooms through Redis.
//
// Each node keeps its own connections and mirrors their entries into Redis, where every node
// can read them (the keys are under "quillo:"):
//   room:<room>            hash  entry key -> encoded entry, per room
//   entries                hash  entry key -> encoded entry, every room
//   account:<id>           hash  node -> connections of the account on that node
//   node:<node>:rooms      hash  entry key -> room       } what a node wrote, so that
//   node:<node>:farewells  hash  entry key -> removeuser } any node can take it out again
//   node:<node>:accounts   hash  account id -> 1         }
//   node:<node>:streams    hash  user name -> account   }
//   stream:<user name>     hash  account, node, address (RTMP HOST:PORT) of a published stream
//   videoseats:<room>      set   node|process token|account of each publisher in a video room
//   nodes                  set   of node ids
//   alive:<node>           a random token of the running process, expiring after the TTL
// Each heartbeat renews the own liveness key and takes out every node whose key has expired:
// its entries leave the lists and its rooms get a removeuser for each of its participants, so
// a node that dies is gone from every list within TTL + one heartbeat. When the own key is
// missing (Redis restarted empty, or the others took this node out while it stalled) the node
// writes its entries again and then tells the application (setRejoined), so that the rooms
// hear of its participants anew.
//
// Callbacks travel on channels, once per node and not once per receiver: chan:room:<room> (the
// nodes with members in that room subscribe to it), chan:node:<node> (private messages and
// call signals for the accounts on that node) and chan:everyone.
//
// Nothing said is lost to a Redis restart: every callback is numbered and kept in the node's
// outbox (Outbox.h) before it is published, and the receivers deliver each number once and in
// order (ReceiveOrder.h). Pub/sub loses messages only across a lost connection, so the catching
// up happens when a connection comes back, once its subscriptions are in place:
//   - the node that was cut off says so on chan:everyone ("~hello", with its epoch); every other
//     node holds that node's live messages and asks it ("~since", on chan:node:<it>) for
//     everything after the last number it delivered, and says hello back to it alone (it may
//     have missed theirs while it was not subscribed, and would not know to ask them);
//   - a node whose own subscriber connection came back holds every origin's live messages and
//     asks each of them the same;
//   - an origin so asked publishes the outbox entries after that number again, flagged as
//     copies, on the asker's node channel, then "~done" with its newest number; the asker
//     delivers the copies it lacks, then what it held, in order.
// While a node's link is not whole it publishes nothing live: what its clients say waits in the
// outbox, and goes out as copies when the others ask. Each heartbeat a node whose link is whole
// publishes "~mark" with its newest number, which keeps the receivers' numbers close to the
// origin's. The link down for longer than `linkGrace` is told to the application (setLinkChanged)
// and so is its return; a chat line let go from the outbox before the link was whole again is
// told to its sender (setLineLost).
#pragma once

#include "common/Clock.h"
#include "conference/cluster/Cluster.h"
#include "conference/cluster/Outbox.h"
#include "conference/cluster/ReceiveOrder.h"
#include "conference/cluster/RedisConnection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace quillo::conference {

struct RedisClusterOptions {
    RedisAddress address;
    std::string nodeId;
    std::chrono::milliseconds ttl { 3000 };
    std::chrono::milliseconds heartbeat { 1000 };
    // How long the link may be down before the rooms that share members with other nodes hear
    // of it.
    std::chrono::milliseconds linkGrace { 2000 };
    OutboxLimits outbox;
    ReceiveLimits receive;
    // The time its TTL, reaping, re-announce and outbox decisions read (the heartbeat's own
    // timer keeps running on the loop's clock).
    quillo::Clock clock;
};

struct ClusterCounters {
    std::uint64_t messagesOut = 0; // callbacks published for other nodes
    std::uint64_t messagesIn = 0; // channel messages from other nodes
    std::uint64_t messagesIgnored = 0; // malformed, foreign or refused messages and list entries
    std::uint64_t nodesReaped = 0; // dead nodes this node took out
    std::uint64_t rebuilds = 0; // times the own entries were written again
    double roundTripSeconds = 0; // of the last heartbeat
    std::uint64_t outboxDepth = 0; // messages kept for sending again
    std::uint64_t messagesHeld = 0; // published while the link was not whole: sent when asked
    std::uint64_t replaysSent = 0; // outbox entries sent again to a node that lacked them
    std::uint64_t replaysDelivered = 0; // copies from other nodes that this node lacked
    std::uint64_t overflows = 0; // outbox entries let go before the link was whole again
    std::uint64_t replaysShort = 0; // asked for more than the outbox still held
    std::uint64_t duplicatesDropped = 0;
    std::uint64_t farAheadDropped = 0; // numbered implausibly far ahead of what was delivered
    std::uint64_t unknownOriginsDropped = 0;
    std::uint64_t syncsTimedOut = 0; // origins that did not send again in time
    std::uint64_t linkDowns = 0; // times the link was down past the grace
};

class RedisCluster final : public Cluster {
public:
    RedisCluster(boost::asio::io_context& io, RedisClusterOptions options);
    ~RedisCluster() override;

    // Claims the node id (refused while another process holds it) and connects; "" on success,
    // else why not. Blocks for at most a few seconds.
    std::string start();

    const std::string& nodeId() const override { return m_options.nodeId; }
    void setInbox(std::function<bool(const RemoteCall&)> inbox) override { m_inbox = std::move(inbox); }
    void setRejoined(std::function<void()> rejoined) override { m_rejoined = std::move(rejoined); }
    void setLinkChanged(std::function<void(bool up)> changed) override { m_linkChanged = std::move(changed); }
    void setLineLost(std::function<void(const std::string& username)> lost) override { m_lineLost = std::move(lost); }
    bool othersIn(const std::string& roomId) const override;

    void joined(const Participant& participant) override;
    void changed(const Participant& participant) override;
    void left(const Participant& participant) override;
    void roomEntries(const std::string& roomId, Entries done) override;
    void allEntries(Entries done) override;
    void toRoom(const std::string& roomId, std::string_view name, std::span<const rtmp::AmfValue> args) override;
    void toEveryone(std::string_view name, std::span<const rtmp::AmfValue> args) override;
    void toAccount(const std::string& accountId, std::string_view name, std::span<const rtmp::AmfValue> args) override;
    void published(const std::string& accountId, const std::string& username) override;
    void unpublished(const std::string& username) override;
    void findStream(const std::string& username, Source done) override;
    void claimVideoSeat(
        const std::string& roomId, const std::string& accountId, std::size_t limit, std::function<void(bool)> done) override;
    void releaseVideoSeat(const std::string& roomId, const std::string& accountId) override;
    // Where other nodes reach this one's RTMP listener (HOST:PORT); set before the first publish.
    void setRtmpAddress(std::string address) { m_rtmpAddress = std::move(address); }

    bool connected() const { return m_commands.connected() && m_channels.connected(); }
    // Connected, subscribed and caught up: what is published now goes out live.
    bool linkWhole() const { return m_linkWhole; }
    const ClusterCounters& counters() const;
    std::uint64_t reconnects() const { return m_commands.reconnects(); }

private:
    struct Local {
        std::string room;
        std::string account;
        std::string entry; // encoded member
        std::string farewell; // encoded removeuser, kept in Redis in case this node dies
        std::array<rtmp::AmfValue, 4> bye; // its arguments
    };
    enum class Route { Channel, Account };

    void write(const std::string& key, const Local& local);
    void writeAccount(const std::string& account);
    void writeStream(const std::string& username, const std::string& account);
    // Writes the own entries again (Redis restarted, or the connection came back).
    void rebuild();
    // Takes out what this node wrote before and no longer has.
    void prune();
    // Tells the application, once m_announceAt has come, that the others must hear of its
    // participants anew.
    void announce();
    void subscribeAll();
    void heartbeat();
    void scheduleHeartbeat();
    void received(std::string_view channel, std::string_view payload);
    // Numbers the callback, keeps it in the outbox and publishes it when the link is whole.
    void publish(Route route, const std::string& channel, std::string_view name, std::string_view target,
        std::span<const rtmp::AmfValue> args);
    void control(const std::string& channel, std::string_view name, std::span<const rtmp::AmfValue> args);
    // `onEveryone`: it came on chan:everyone (else on this node's own channel).
    void onControl(const RemoteCall& call, bool onEveryone);
    void deliver(std::vector<RemoteCall> calls);
    // The link went (a connection lost): nothing goes out live until it is whole again.
    void linkLost();
    // Once both connections stand and every subscription is in place: tells the others, asks
    // what this node lacks, and goes live again.
    void trySync();
    void sendAgain(const std::string& to, const std::string& epoch, std::uint64_t after);
    void tellLostLines();
    // `roomId`: the room whose entries these are, if one (its other nodes are noted).
    void entriesOf(const std::string& hash, Entries done, const std::string& roomId = {});

    std::string key(std::string_view part) const { return "quillo:" + std::string(part); }
    std::string roomChannel(const std::string& room) const { return key("chan:room:" + room); }

    [[maybe_unused]] boost::asio::io_context& m_io; // the loop the connections run on
    RedisClusterOptions m_options;
    quillo::Clock m_clock;
    std::string m_token;
    Outbox m_outbox;
    ReceiveOrder m_order;
    bool m_linkWhole = false;
    bool m_askSince = false; // the subscriber connection came back: ask every origin
    std::size_t m_subscribing = 0; // subscriptions not yet confirmed
    std::optional<std::chrono::steady_clock::time_point> m_linkDownSince;
    bool m_linkToldDown = false;
    std::function<void(bool)> m_linkChanged;
    std::function<void(const std::string&)> m_lineLost;
    // Rooms with members here -> the other nodes last seen with members in them.
    std::unordered_map<std::string, std::set<std::string>> m_othersIn;
    std::vector<RemoteCall> m_ready; // what the receive order lets through, reused
    // Entry key -> the number of its removeuser, for departures while the link was not whole:
    // the prune lets their entries go without a second farewell.
    std::unordered_map<std::string, std::uint64_t> m_departures;
    RedisConnection m_commands;
    RedisConnection m_channels;
    boost::asio::steady_timer m_heartbeat;
    std::chrono::steady_clock::time_point m_heartbeatSent {};
    bool m_heartbeatPending = false;
    std::uint64_t m_unansweredBeats = 0; // heartbeats made while the last one was unanswered
    std::optional<std::chrono::steady_clock::time_point> m_pruneAt;
    std::optional<std::chrono::steady_clock::time_point> m_announceAt;
    std::chrono::steady_clock::time_point m_reapAfter {}; // stopped nodes are taken out from then on
    std::function<bool(const RemoteCall&)> m_inbox;
    std::function<void()> m_rejoined;
    std::unordered_map<std::string, Local> m_local; // by entry key
    std::unordered_map<std::string, std::size_t> m_accounts; // connections per account
    std::unordered_map<std::string, std::size_t> m_rooms; // local members per room
    std::unordered_map<std::string, std::string> m_streams; // published here: user name -> account
    std::string m_rtmpAddress;
    mutable ClusterCounters m_counters;
};

} // namespace quillo::conference
