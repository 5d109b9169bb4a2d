/*
 * Sends one encoded call to many receivers and meters what each account makes the server send.
 * send() writes at once or appends to m_queued, which sendSlice() works off from the front with
 * catchUp() for the receivers still behind. A participant's fanoutHeard mark, held against the
 * growing m_sequence, tells what it is still owed, so no queued call reaches it twice. The buckets
 * are separate state, filled and spent by take() and read by debtTime() for the delay of owed
 * work.
 */
#include "conference/FanoutQueue.h"

#include <algorithm>

namespace quillo::conference {

using rtmp::AmfValue;

FanoutQueue::FanoutQueue(const ConferenceLimits& limits, ConferenceCounters& counters, const quillo::Clock& clock, Lookup find)
    : m_limits(limits)
    , m_counters(counters)
    , m_clock(clock)
    , m_find(std::move(find))
{
}

bool FanoutQueue::take(const std::string& accountId, std::size_t cost, std::size_t accounts)
{
    const auto now = m_clock.steady();
    const double share = m_limits.fanoutPerSecond / static_cast<double>(std::max<std::size_t>(1, accounts));
    // An account seen for the first time starts with the full burst; an existing bucket is left as
    // it is.
    auto [it, fresh] = m_buckets.try_emplace(accountId, Bucket { m_limits.fanoutBurst, now });
    Bucket& bucket = it->second;
    if (!fresh) {
        const double seconds = std::chrono::duration<double>(now - bucket.when).count();
        bucket.left = std::min(m_limits.fanoutBurst, bucket.left + std::max(0.0, seconds) * share);
        bucket.when = now;
    }
    // Exactly zero is refused too, but any positive rest lets a call of any cost through.
    if (bucket.left <= 0)
        return false;
    // With a rate of 1000 among 10 accounts the share is 100 a second: a bucket of 200 that pays
    // 500 stands at -300 and needs just over 3 seconds before the next take() succeeds.
    bucket.left -= static_cast<double>(cost);
    return true;
}

std::chrono::steady_clock::duration FanoutQueue::debtTime(const std::string& accountId, std::size_t accounts)
{
    // It also creates a missing bucket, so at() below finds one.
    take(accountId, 0, accounts); // brings the bucket up to now
    const double share = m_limits.fanoutPerSecond / static_cast<double>(std::max<std::size_t>(1, accounts));
    const double debt = std::max(0.0, -m_buckets.at(accountId).left);
    // Not sooner than 10 ms: the share may have shrunk meanwhile, and a retry then tries again.
    const double seconds = std::clamp(debt / share, 0.01, 3600.0);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

void FanoutQueue::scheduleOwed(const std::string& accountId, std::size_t accounts, std::function<void()> work)
{
    auto bucket = m_buckets.find(accountId);
    if (!m_later || bucket == m_buckets.end() || bucket->second.owedScheduled)
        return;
    // Set before the hand-over, so that it cannot overwrite what owedRunning() clears once the
    // work runs.
    bucket->second.owedScheduled = true;
    m_later(debtTime(accountId, accounts), std::move(work));
}

bool FanoutQueue::owedRunning(const std::string& accountId)
{
    auto bucket = m_buckets.find(accountId);
    if (bucket == m_buckets.end())
        return false;
    bucket->second.owedScheduled = false;
    return true;
}

void FanoutQueue::send(
    const std::vector<Participant*>& to, const std::string* roomId, std::string_view name, std::span<const AmfValue> args)
{
    if (to.empty())
        return;
    const rtmp::SharedBytes encoded = rtmp::encodeCall(name, args);
    // With a slice of 100, a call to 100 goes out here and one to 101 is queued.
    if (!m_later || to.size() <= m_limits.fanoutSlice) {
        for (Participant* member : to) {
            if (member->closing())
                continue;
            catchUp(*member);
            // Counts this call alone; catchUp() has counted its own.
            ++m_counters.deliveries;
            member->peer().callEncoded(name, args, encoded);
        }
        return;
    }
    Queued& queued = m_queued.emplace_back(Queued {
        .sequence = ++m_sequence,
        .roomId = roomId ? std::optional<std::string>(*roomId) : std::nullopt,
        .name = std::string(name),
        .args = std::vector<AmfValue>(args.begin(), args.end()),
        .encoded = encoded,
        .to = {},
    });
    queued.to.reserve(to.size());
    // Keys instead of pointers, because a participant may be gone by the time its slice comes;
    // m_find then yields nullptr.
    for (const Participant* member : to)
        queued.to.push_back(member->key());
    m_counters.fanoutBacklog += to.size();
    // When a slice is due already, the new fan-out waits for it behind the older ones.
    if (!m_sliceDue)
        sendSlice();
}

std::size_t FanoutQueue::catchUp(Participant& to)
{
    const std::uint64_t heard = to.fanoutHeard();
    if (heard >= m_sequence)
        return 0;
    // The mark moves to the newest fan-out, so those passed over below for another room count as
    // heard as well.
    to.setFanoutHeard(m_sequence);
    std::size_t sent = 0;
    for (const Queued& queued : m_queued) {
        // The receiver list is not consulted, only mark and room. With 4 heard and 5, 6 and 7
        // queued, 6 for another room, this sends 5 and 7 and returns 2.
        if (queued.sequence <= heard || (queued.roomId && *queued.roomId != to.roomId()))
            continue;
        ++sent;
        to.peer().callEncoded(queued.name, queued.args, queued.encoded);
    }
    m_counters.deliveries += sent;
    return sent;
}

void FanoutQueue::sendSlice()
{
    m_sliceDue = false;
    // At least one, or a slice limit of zero would never empty the queue.
    std::size_t left = std::max<std::size_t>(1, m_limits.fanoutSlice);
    while (left > 0 && !m_queued.empty()) {
        Queued& queued = m_queued.front();
        while (left > 0 && queued.next < queued.to.size()) {
            Participant* member = m_find(queued.to[queued.next++]);
            --m_counters.fanoutBacklog;
            // Skipped when caught up already (or gone). A member it reaches hears every queued
            // fan-out meant for it at once: one write carries them all.
            if (member && member->fanoutHeard() < queued.sequence)
                left -= std::min(left, catchUp(*member));
        }
        if (queued.next == queued.to.size())
            m_queued.pop_front();
    }
    if (!m_queued.empty() && m_later) {
        m_sliceDue = true;
        m_later({}, [this] { sendSlice(); });
    }
}

} // namespace quillo::conference
