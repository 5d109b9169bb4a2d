// Fan-out: a callback to many clients, encoded once. To a few it goes at once; to more than
// ConferenceLimits::fanoutSlice (presence to everyone, a line to a big room) it is queued and
// sent a slice at a time, one slice per turn of the application's loop (setLater), so that a
// small room's line need not wait for a broadcast to thousands. Order per receiver holds:
// anything sent to a client first sends it what the queued fan-outs still owe it (catchUp).
//
// Debt. What an account makes the server send is paid from its share of
// ConferenceLimits::fanoutPerSecond (the rate split among the accounts connected): take()
// spends it, into debt if need be, and refuses while the account is in debt; scheduleOwed()
// runs the owed work once the debt is paid.
#pragma once

#include "conference/ConferenceCounters.h"
#include "conference/ConferenceLimits.h"
#include "conference/Participant.h"

#include "common/Clock.h"
#include "rtmp/Amf0.h"
#include "rtmp/ServerSession.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillo::conference {

class FanoutQueue {
public:
    // Runs work on the application's loop after `delay`, behind what waits there already.
    using Later = std::function<void(std::chrono::steady_clock::duration delay, std::function<void()> work)>;
    // The connection that is still there and not closing, else nullptr.
    using Lookup = std::function<Participant*(ConnectionId)>;

    // `limits`, `counters` and `clock` must outlive the queue.
    FanoutQueue(const ConferenceLimits& limits, ConferenceCounters& counters, const quillo::Clock& clock, Lookup find);

    // Without it every fan-out is sent at once and owed work never runs.
    void setLater(Later later) { m_later = std::move(later); }

    // A callback to `to`, encoded once: at once to a few, else queued and sliced. `roomId`: the
    // room `to` are the members of, nullptr for everyone.
    void send(const std::vector<Participant*>& to, const std::string* roomId, std::string_view name,
        std::span<const rtmp::AmfValue> args);
    // Sends `to` what queued fan-outs still owe it, oldest first: then whatever it is sent next
    // comes after them. Returns the callbacks sent.
    std::size_t catchUp(Participant& to);
    // The newest queued fan-out: a client that joins now was not meant to hear what is queued.
    std::uint64_t newest() const { return m_sequence; }

    // Spends `cost` callbacks of the account's share (`accounts` share the rate), into debt if
    // need be; false when the account is in debt already.
    bool take(const std::string& accountId, std::size_t cost, std::size_t accounts);
    // Runs `work` once the account's debt is paid, unless it is due already or the account has
    // no share (it has not spent any, or has left).
    void scheduleOwed(const std::string& accountId, std::size_t accounts, std::function<void()> work);
    // The owed work runs: a later debt may schedule it again. False when the account has left.
    bool owedRunning(const std::string& accountId);
    // The account has left: its share goes.
    void forget(const std::string& accountId) { m_buckets.erase(accountId); }

private:
    struct Bucket {
        double left; // negative: in debt
        std::chrono::steady_clock::time_point when;
        bool owedScheduled = false; // the owed work is due
    };
    // A fan-out sent slice by slice, in the order they were made.
    struct Queued {
        std::uint64_t sequence;
        std::optional<std::string> roomId; // none: everyone
        std::string name;
        std::vector<rtmp::AmfValue> args;
        rtmp::SharedBytes encoded;
        std::vector<ConnectionId> to; // who was there when it was made
        std::size_t next = 0;
    };

    // How long the account's debt takes to be paid back.
    std::chrono::steady_clock::duration debtTime(const std::string& accountId, std::size_t accounts);
    // Sends the next slice of the queued fan-outs, and asks for a later turn while any are left.
    // Each member the oldest one reaches hears all those queued for it at once.
    void sendSlice();

    const ConferenceLimits& m_limits;
    ConferenceCounters& m_counters;
    const quillo::Clock& m_clock;
    Lookup m_find;
    Later m_later;
    std::deque<Queued> m_queued;
    std::uint64_t m_sequence = 0; // of the newest queued fan-out
    bool m_sliceDue = false;
    std::unordered_map<std::string, Bucket> m_buckets; // by account id, while connected
};

} // namespace quillo::conference
