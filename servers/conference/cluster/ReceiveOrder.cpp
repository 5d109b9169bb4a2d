/*
 * Decides which numbered calls from other nodes are delivered, and in what order, by keeping one
 * state per origin and comparing each call's number with that state's `last`. A call goes straight
 * to the output, is dropped and counted, or waits in `held` while the origin is being caught up
 * with. `holdAll` and `holdFor` begin such a hold; `replayDone`, `expire`, a full `held` list or a
 * new epoch ends it through `release`. `expire` has to be called regularly, since no timer runs
 * here.
 */
#include "conference/cluster/ReceiveOrder.h"

#include <algorithm>

namespace quillo::conference {

ReceiveOrder::ReceiveOrder(ReceiveLimits limits, Clock clock)
    : m_limits(limits)
    , m_clock(std::move(clock))
{
}

// The pointer stays good when other origins are added, because unordered_map doesn't move its
// elements. No origin is ever erased, so `maxOrigins` limits all those heard of, not just the
// active ones.
ReceiveOrder::Origin* ReceiveOrder::stateFor(
    const std::string& origin, const std::string& epoch, std::vector<RemoteCall>& out, bool* fresh)
{
    auto it = m_origins.find(origin);
    if (it == m_origins.end()) {
        if (m_origins.size() >= m_limits.maxOrigins)
            return nullptr;
        Origin state;
        state.epoch = epoch;
        it = m_origins.emplace(origin, std::move(state)).first;
        if (fresh)
            *fresh = true;
    } else if (it->second.epoch != epoch) {
        // Started again: what its former process sent and was held still goes out, first.
        release(it->second, out);
        // `last` returns to 0 with the rest; otherwise the new process's low numbers would count
        // as duplicates.
        it->second = Origin();
        it->second.epoch = epoch;
        if (fresh)
            *fresh = true;
    }
    return &it->second;
}

void ReceiveOrder::release(Origin& state, std::vector<RemoteCall>& out)
{
    state.holding = false;
    std::vector<RemoteCall> held = std::move(state.held);
    state.held.clear();
    // With `last` 5 and 8, 6, 6 held, this delivers 6 and 8 and counts the second 6 as a
    // duplicate.
    std::stable_sort(held.begin(), held.end(), [](const RemoteCall& a, const RemoteCall& b) { return a.seq < b.seq; });
    for (RemoteCall& call : held) {
        if (call.seq <= state.last) {
            ++m_counters.duplicates;
            continue;
        }
        state.last = call.seq;
        out.push_back(std::move(call));
    }
}

std::vector<RemoteCall> ReceiveOrder::take(RemoteCall call)
{
    std::vector<RemoteCall> out;
    take(std::move(call), out);
    return out;
}

void ReceiveOrder::take(RemoteCall&& call, std::vector<RemoteCall>& out)
{
    if (call.seq == 0) {
        out.push_back(std::move(call));
        return;
    }
    bool fresh = false;
    Origin* state = stateFor(call.origin, call.epoch, out, &fresh);
    if (!state) {
        ++m_counters.unknownOrigins;
        return;
    }
    // A first number of 57 sets `last` to 56, so 57 passes both checks below. Zero has already
    // returned above, so the subtraction can't wrap.
    if (fresh || state->last == 0) {
        // The first heard of this process: it starts here.
        state->last = call.seq - 1;
    }
    if (!call.replay && state->holding) {
        state->held.push_back(std::move(call));
        // A full list ends the hold early: later live calls pass directly, and replays at or below
        // the new `last` are dropped.
        if (state->held.size() >= m_limits.maxHeld)
            release(*state, out);
        return;
    }
    if (call.seq <= state->last) {
        ++m_counters.duplicates;
        return;
    }
    // `seq` is above `last` here, so the unsigned difference can't wrap.
    if (call.seq - state->last > m_limits.farAhead) {
        ++m_counters.farAhead;
        return;
    }
    if (call.replay)
        ++m_counters.replayed;
    state->last = call.seq;
    out.push_back(std::move(call));
}

void ReceiveOrder::holdAll()
{
    const auto until = m_clock.steady() + m_limits.syncWait;
    for (auto& [origin, state] : m_origins) {
        state.holding = true;
        state.until = until;
    }
}

std::vector<ReceiveOrder::Since> ReceiveOrder::sinceAll()
{
    const auto until = m_clock.steady() + m_limits.syncWait;
    std::vector<Since> since;
    for (auto& [origin, state] : m_origins) {
        if (!state.holding)
            continue;
        state.until = until;
        since.push_back({ origin, state.epoch, state.last });
    }
    return since;
}

ReceiveOrder::Since ReceiveOrder::holdFor(const std::string& origin, const std::string& epoch, std::vector<RemoteCall>& released)
{
    Origin* state = stateFor(origin, epoch, released);
    // Over the origin limit nothing is held, and the answer reads as if nothing were known.
    if (!state)
        return { origin, "", 0 };
    state->holding = true;
    state->until = m_clock.steady() + m_limits.syncWait;
    return { origin, state->epoch, state->last };
}

std::vector<RemoteCall> ReceiveOrder::replayDone(const std::string& origin, const std::string& epoch, std::uint64_t seq)
{
    std::vector<RemoteCall> out;
    auto it = m_origins.find(origin);
    if (it == m_origins.end() || it->second.epoch != epoch)
        return out;
    Origin& state = it->second;
    // Everything up to `seq` that was for this node came again, just before.
    if (seq - std::min(seq, state.last) <= m_limits.farAhead)
        state.last = std::max(state.last, seq);
    // Runs after `last` is raised: with `last` now 15, a held 14 is dropped and a held 16
    // delivered.
    release(state, out);
    return out;
}

std::vector<RemoteCall> ReceiveOrder::mark(const std::string& origin, const std::string& epoch, std::uint64_t seq)
{
    std::vector<RemoteCall> out;
    auto it = m_origins.find(origin);
    if (it == m_origins.end() || it->second.epoch != epoch) {
        // A process first heard of now starts at its mark.
        if (Origin* state = stateFor(origin, epoch, out))
            state->last = seq;
        return out;
    }
    Origin& state = it->second;
    // During a hold `last` must stay put, or the replays still to come would be dropped as
    // duplicates.
    if (!state.holding && seq > state.last && seq - state.last <= m_limits.farAhead)
        state.last = seq;
    return out;
}

std::vector<RemoteCall> ReceiveOrder::expire()
{
    std::vector<RemoteCall> out;
    const auto now = m_clock.steady();
    for (auto& [origin, state] : m_origins) {
        if (state.holding && now >= state.until) {
            ++m_counters.syncsTimedOut;
            release(state, out);
        }
    }
    return out;
}

bool ReceiveOrder::holding(const std::string& origin) const
{
    auto it = m_origins.find(origin);
    return it != m_origins.end() && it->second.holding;
}

// nullopt means an unknown origin; 0 means a known one with no number taken yet.
std::optional<std::uint64_t> ReceiveOrder::last(const std::string& origin) const
{
    auto it = m_origins.find(origin);
    if (it == m_origins.end())
        return std::nullopt;
    return it->second.last;
}

std::size_t ReceiveOrder::held() const
{
    std::size_t n = 0;
    for (const auto& [origin, state] : m_origins)
        n += state.held.size();
    return n;
}

} // namespace quillo::conference
