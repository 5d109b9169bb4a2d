// The receiving side of the outbox (Outbox.h): which numbered messages from other nodes to
// deliver, and when, so that each arrives once and in its sender's order.
//
// Per origin node it keeps the epoch (the origin's process) and `last`, the highest number
// delivered. Redis's pub/sub delivers in order and loses only across a lost connection, so:
//   - live, nothing to catch up: a number above `last` is delivered, one at or below it is a
//     duplicate (dropped, counted). Gaps between numbers are normal: the origin numbers all it
//     publishes, and much of it is for rooms this node has nobody in.
//   - after a lost connection (this node's: holdAll; the origin's: holdFor, on its hello) the
//     live messages of the origin are held, the origin is asked for everything after `last`
//     and sends it again (replays, delivered as they come, above `last` only), then "done" with
//     its newest number; what was held is then delivered in number order, above `last`.
//     An origin that does not answer within `syncWait` does not stall anything: what was held
//     goes out then, and whatever it lost stays lost (counted).
//   - another epoch of the origin (it was started again): its former state is let go (what
//     was held goes out first); the new process starts from what it sends.
//   - a number far above `last` (more than `farAhead`) on a live message is not believed:
//     dropped and counted, so that one bad number cannot make every later message a
//     "duplicate". Each origin's periodic mark (its newest number) keeps `last` close.
//   - at most `maxOrigins` origins are tracked: a message from one more is dropped, counted.
#pragma once

#include "common/Clock.h"
#include "conference/cluster/Cluster.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillo::conference {

struct ReceiveLimits {
    std::chrono::milliseconds syncWait { 3000 };
    std::size_t maxHeld = 10000; // per origin
    std::uint64_t farAhead = 1'000'000;
    std::size_t maxOrigins = 256;
};

struct ReceiveCounters {
    std::uint64_t duplicates = 0; // numbered at or below what was delivered
    std::uint64_t farAhead = 0; // numbered implausibly far ahead
    std::uint64_t unknownOrigins = 0; // from an origin beyond the tracked number
    std::uint64_t replayed = 0; // copies sent again that were delivered
    std::uint64_t syncsTimedOut = 0; // origins that did not answer in time
};

class ReceiveOrder {
public:
    explicit ReceiveOrder(ReceiveLimits limits = {}, Clock clock = {});

    // A message from another node: what to deliver now, in order (none when it was held or
    // dropped). Messages that are not numbered pass as they are.
    std::vector<RemoteCall> take(RemoteCall call);
    // The same, appending to `out` (a buffer the caller keeps, so that the common case of one
    // message delivered at once allocates nothing).
    void take(RemoteCall&& call, std::vector<RemoteCall>& out);

    // What to ask an origin for: everything after `last` of its process `epoch` ("" and 0
    // when nothing is known of it).
    struct Since {
        std::string origin;
        std::string epoch;
        std::uint64_t last = 0;
    };
    // This node's own channel connection was lost and is back: the live messages of every
    // known origin are held from now on, until each has answered.
    void holdAll();
    // What to ask every origin being held for; the wait starts again from now.
    std::vector<Since> sinceAll();
    // `origin` (process `epoch`) says it is back: its live messages are held until it has sent
    // again what this node lacks. Returns what to ask it for; `released`: what a former
    // process of the origin left held, to deliver now.
    Since holdFor(const std::string& origin, const std::string& epoch, std::vector<RemoteCall>& released);
    // The origin has sent again everything up to `seq`.
    std::vector<RemoteCall> replayDone(const std::string& origin, const std::string& epoch, std::uint64_t seq);
    // The origin's periodic mark: it has published everything up to `seq`. Returns what a
    // former process of the origin left held.
    std::vector<RemoteCall> mark(const std::string& origin, const std::string& epoch, std::uint64_t seq);
    // Releases what is held for origins that did not answer in time.
    std::vector<RemoteCall> expire();

    bool holding(const std::string& origin) const;
    std::optional<std::uint64_t> last(const std::string& origin) const;
    std::size_t held() const;
    const ReceiveCounters& counters() const { return m_counters; }

private:
    struct Origin {
        std::string epoch;
        std::uint64_t last = 0;
        bool holding = false;
        std::chrono::steady_clock::time_point until {};
        std::vector<RemoteCall> held;
    };

    // The state of `origin` for `epoch`, made or started anew; nullptr when too many origins.
    // `fresh`: set when the state is new (the origin, or its process, first heard of now).
    Origin* stateFor(const std::string& origin, const std::string& epoch, std::vector<RemoteCall>& out, bool* fresh = nullptr);
    void release(Origin& state, std::vector<RemoteCall>& out);

    ReceiveLimits m_limits;
    Clock m_clock;
    std::unordered_map<std::string, Origin> m_origins;
    ReceiveCounters m_counters;
};

} // namespace quillo::conference
