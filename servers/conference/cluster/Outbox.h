// What a node published for the others, numbered and kept for a while, so that what Redis did
// not carry can be sent again.
//
// Why a local outbox and not a Redis stream: the messages lost are those sent while Redis is
// away or restarting, and a Redis that restarts empty has lost its streams too; only the sender
// still has them. Pub/sub stays the live path (one copy per node, no polling), and the outbox is
// the memory behind it.
//
// Every message a node publishes gets the next number of one sequence per process (the epoch:
// a random token of the process, so that a node started again under the same id is told apart).
// How the numbers are used to find what is missing is ReceiveOrder's part (ReceiveOrder.h); the
// outbox only numbers, keeps and hands back what came after a number.
//
// Bounded: the newest `messages` entries, none older than `age`. An entry let go while the
// cluster link is not known to be whole ("at risk") may never reach some node: that is an
// overflow, counted, and the sender of a chat line so lost is remembered until asked
// (takeOverflowedSenders), so that the person can be told.
#pragma once

#include "common/Clock.h"
#include "rtmp/Amf0.h"
#include "rtmp/Bytes.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::conference {

struct OutboxLimits {
    std::size_t messages = 10000;
    std::chrono::milliseconds age { 30000 };
};

class Outbox {
public:
    struct Entry {
        std::uint64_t seq;
        rtmp::Bytes payload; // the sequenced message as published live
        std::size_t replayFlagAt; // the byte of its replay flag
        std::string sender; // the sender's user name for a chat line, else ""
        std::chrono::steady_clock::time_point at;
    };

    Outbox(std::string origin, std::string epoch, OutboxLimits limits = {}, Clock clock = {});

    const std::string& epoch() const { return m_epoch; }

    // Numbers a message and keeps it; `atRisk` as for trim(). The entry stays valid until the
    // next add() or trim().
    const Entry& add(std::string_view name, std::string_view target, std::span<const rtmp::AmfValue> args, bool atRisk);
    // The entry's message as sent again: the same bytes with the replay flag set.
    static rtmp::Bytes replayOf(const Entry& entry);

    // Every entry numbered after `seq`, oldest first.
    template <class Each> void forEachAfter(std::uint64_t seq, Each&& each) const
    {
        for (const Entry& entry : m_entries) {
            if (entry.seq > seq)
                each(entry);
        }
    }

    std::uint64_t lastSeq() const { return m_seq; }
    // The number of the oldest entry kept (lastSeq() + 1 when empty).
    std::uint64_t oldestSeq() const { return m_entries.empty() ? m_seq + 1 : m_entries.front().seq; }
    std::size_t depth() const { return m_entries.size(); }

    // Lets go of what lies beyond the limits. `atRisk`: the link is not known to be whole, so
    // what goes now may not have reached every node.
    void trim(bool atRisk);
    // Entries let go at risk.
    std::uint64_t overflows() const { return m_overflows; }
    // The senders of chat lines let go at risk since the last call.
    std::vector<std::string> takeOverflowedSenders();

private:
    std::string m_origin;
    std::string m_epoch;
    OutboxLimits m_limits;
    Clock m_clock;
    std::uint64_t m_seq = 0;
    std::deque<Entry> m_entries;
    std::uint64_t m_overflows = 0;
    std::set<std::string> m_overflowedSenders;
};

} // namespace quillo::conference
