// The conference application's view of the other nodes it shares rooms with.
//
// ConferenceApp keeps its own connections and tells the cluster what happens to them (joined,
// changed, left) and what must reach clients elsewhere (a room, every room, an account); what
// other nodes send back arrives as RemoteCall values through the inbox, on the application's
// own loop. A single node uses LocalCluster, which shares nothing.
#pragma once

#include "rtmp/Amf0.h"
#include "rtmp/Bytes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::conference {

class Participant;

// A callback that another node asks this one to make on its own clients: `name` with `args` for
// the clients of `target` (a room id for room callbacks, an account id for private messages and
// call signals, "" for callbacks to every room). `origin` is the sending node's id.
struct RemoteCall {
    std::string origin;
    std::string name;
    std::string target;
    std::vector<rtmp::AmfValue> args;
    // Its number in the origin's outbox (cluster/Outbox.h): the origin process's epoch and the
    // sequence number, and whether this is a copy sent again. seq 0: not numbered (the farewells
    // that Redis keeps for a node that may die, and the nodes' own control messages).
    std::string epoch {};
    std::uint64_t seq = 0;
    bool replay = false;

    bool operator==(const RemoteCall&) const = default;
};

// The form of a RemoteCall on the channels: one AMF0 strict array of the texts origin, name and
// target followed by the arguments; a numbered one is the strict array of the text "~seq", the
// origin, the epoch, the number, the replay flag (a boolean), then name, target and arguments.
rtmp::Bytes encodeRemoteCall(
    std::string_view origin, std::string_view name, std::string_view target, std::span<const rtmp::AmfValue> args);
// `replayFlagAt`: where the replay flag's byte lies in the result, so that a copy can be marked
// as sent again without encoding anew.
rtmp::Bytes encodeSequencedCall(std::string_view origin, std::string_view epoch, std::uint64_t seq, std::string_view name,
    std::string_view target, std::span<const rtmp::AmfValue> args, std::size_t* replayFlagAt = nullptr);
// The same, appended to `out`; returns where the replay flag's byte lies in `out`.
std::size_t encodeSequencedCall(std::string_view origin, std::string_view epoch, std::uint64_t seq, std::string_view name,
    std::string_view target, std::span<const rtmp::AmfValue> args, rtmp::Bytes& out);
// Bounded and total: nullopt for anything that is not exactly one of those forms, or larger
// than kMaxRemoteCallBytes, or nested deeper than a call's arguments need, or numbered with
// something that is not a whole number from 1 to kMaxRemoteSeq, or an epoch longer than 64 bytes.
std::optional<RemoteCall> decodeRemoteCall(rtmp::ByteSpan bytes);
inline constexpr std::size_t kMaxRemoteCallBytes = 256 * 1024;
inline constexpr std::uint64_t kMaxRemoteSeq = 1ULL << 53; // exact in an AMF0 number

class Cluster {
public:
    virtual ~Cluster() = default;

    // This node's id ("" for a single node): part of every entry key, so that keys stay unique
    // across nodes.
    virtual const std::string& nodeId() const = 0;
    // Where calls from other nodes go; set once, before the first participant joins. The inbox
    // answers whether it took the call (false: refused, and counted).
    virtual void setInbox(std::function<bool(const RemoteCall&)> inbox) = 0;
    // What to call when this node was taken out by the others (it stalled, or lost the shared
    // store, for longer than its liveness allows) and has written its entries again: their
    // rooms saw its participants leave and must hear of them anew. Set once, like the inbox.
    virtual void setRejoined(std::function<void()> rejoined) { (void)rejoined; }
    // What to call when the link to the other nodes has been down for longer than a short grace
    // (false), and when it is whole again after that (true). Set once, like the inbox.
    virtual void setLinkChanged(std::function<void(bool up)> changed) { (void)changed; }
    // What to call for the sender (a user name) of a chat line that may never reach some node:
    // it was let go from the outbox before the link was whole again.
    virtual void setLineLost(std::function<void(const std::string& username)> lost) { (void)lost; }
    // Whether, as far as this node last heard, members of the room are connected to other nodes.
    virtual bool othersIn(const std::string& roomId) const
    {
        (void)roomId;
        return false;
    }

    virtual void joined(const Participant& participant) = 0;
    // Its entry changed (a presence report).
    virtual void changed(const Participant& participant) = 0;
    // Also tells the other nodes' members of its room (removeuser).
    virtual void left(const Participant& participant) = 0;

    // The encoded entries (rtmp::encodeMember forms) of the other nodes' participants in a room
    // / in every room. `done` is called exactly once, possibly at once, on the application's
    // loop; with what is known when the shared store cannot be asked.
    using Entries = std::function<void(std::vector<rtmp::Bytes>)>;
    virtual void roomEntries(const std::string& roomId, Entries done) = 0;
    virtual void allEntries(Entries done) = 0;

    // The same callback for the clients on the other nodes: of a room, of every room, of an account.
    virtual void toRoom(const std::string& roomId, std::string_view name, std::span<const rtmp::AmfValue> args) = 0;
    virtual void toEveryone(std::string_view name, std::span<const rtmp::AmfValue> args) = 0;
    virtual void toAccount(const std::string& accountId, std::string_view name, std::span<const rtmp::AmfValue> args) = 0;

    // Live streams published here, by the publisher's user name, so that other nodes can pull
    // them; a node alone has nobody to tell.
    virtual void published(const std::string& accountId, const std::string& username)
    {
        (void)accountId;
        (void)username;
    }
    virtual void unpublished(const std::string& username) { (void)username; }
    // Where the stream of a user name is published, if anywhere: `done` is called exactly once,
    // on the application's loop.
    struct StreamSource {
        std::string account; // the publisher's account id
        std::string node;
        std::string address; // the node's RTMP HOST:PORT
    };
    using Source = std::function<void(std::optional<StreamSource>)>;
    virtual void findStream(const std::string& /*username*/, Source done) { done(std::nullopt); }

    // A seat among the publishers of a video room, across the nodes: `done(true)` (exactly once,
    // on the application's loop) when the account holds one now, false when `limit` others hold
    // them. A node alone has only its own count, which the application keeps.
    virtual void claimVideoSeat(
        const std::string& /*roomId*/, const std::string& /*accountId*/, std::size_t /*limit*/, std::function<void(bool)> done)
    {
        done(true);
    }
    virtual void releaseVideoSeat(const std::string& /*roomId*/, const std::string& /*accountId*/) { }
};

// One node alone: nothing to share, nobody else to tell.
class LocalCluster final : public Cluster {
public:
    const std::string& nodeId() const override { return m_none; }
    void setInbox(std::function<bool(const RemoteCall&)>) override { }
    void joined(const Participant&) override { }
    void changed(const Participant&) override { }
    void left(const Participant&) override { }
    void roomEntries(const std::string&, Entries done) override { done({}); }
    void allEntries(Entries done) override { done({}); }
    void toRoom(const std::string&, std::string_view, std::span<const rtmp::AmfValue>) override { }
    void toEveryone(std::string_view, std::span<const rtmp::AmfValue>) override { }
    void toAccount(const std::string&, std::string_view, std::span<const rtmp::AmfValue>) override { }

private:
    std::string m_none;
};

} // namespace quillo::conference
