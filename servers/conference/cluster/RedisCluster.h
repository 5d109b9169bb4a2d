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
#pragma once

#include "conference/cluster/Cluster.h"
#include "conference/cluster/RedisConnection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace quillo::conference {

struct RedisClusterOptions {
    RedisAddress address;
    std::string nodeId;
    std::chrono::milliseconds ttl { 3000 };
    std::chrono::milliseconds heartbeat { 1000 };
};

struct ClusterCounters {
    std::uint64_t messagesOut = 0;      // callbacks published for other nodes
    std::uint64_t messagesIn = 0;       // channel messages from other nodes
    std::uint64_t messagesIgnored = 0;  // malformed, foreign or refused messages and list entries
    std::uint64_t nodesReaped = 0;      // dead nodes this node took out
    std::uint64_t rebuilds = 0;         // times the own entries were written again
    double roundTripSeconds = 0;        // of the last heartbeat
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
    // Where other nodes reach this one's RTMP listener (HOST:PORT); set before the first publish.
    void setRtmpAddress(std::string address) { m_rtmpAddress = std::move(address); }

    bool connected() const { return m_commands.connected() && m_channels.connected(); }
    const ClusterCounters& counters() const { return m_counters; }
    std::uint64_t reconnects() const { return m_commands.reconnects(); }

private:
    struct Local {
        std::string room;
        std::string account;
        std::string entry;    // encoded member
        std::string farewell; // encoded removeuser
    };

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
    void publish(const std::string& channel, std::string_view name, std::string_view target,
                 std::span<const rtmp::AmfValue> args);
    void entriesOf(const std::string& hash, Entries done);

    std::string key(std::string_view part) const { return "quillo:" + std::string(part); }
    std::string roomChannel(const std::string& room) const { return key("chan:room:" + room); }

    [[maybe_unused]] boost::asio::io_context& m_io; // the loop the connections run on
    RedisClusterOptions m_options;
    std::string m_token;
    RedisConnection m_commands;
    RedisConnection m_channels;
    boost::asio::steady_timer m_heartbeat;
    std::chrono::steady_clock::time_point m_heartbeatSent {};
    bool m_heartbeatPending = false;
    std::optional<std::chrono::steady_clock::time_point> m_pruneAt;
    std::optional<std::chrono::steady_clock::time_point> m_announceAt;
    std::chrono::steady_clock::time_point m_reapAfter {}; // stopped nodes are taken out from then on
    std::function<bool(const RemoteCall&)> m_inbox;
    std::function<void()> m_rejoined;
    std::unordered_map<std::string, Local> m_local;                  // by entry key
    std::unordered_map<std::string, std::size_t> m_accounts;          // connections per account
    std::unordered_map<std::string, std::size_t> m_rooms;             // local members per room
    std::unordered_map<std::string, std::string> m_streams;           // published here: user name -> account
    std::string m_rtmpAddress;
    ClusterCounters m_counters;
};

} // namespace quillo::conference
