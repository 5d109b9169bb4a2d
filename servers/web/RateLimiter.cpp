/*
 * Limits attempts per key with token buckets that refill by elapsed time when they are next used,
 * so no timer is needed. Buckets and limits share one mutex.
 */
#include "web/RateLimiter.h"

#include <algorithm>

namespace quillo::web {

// A burst of 5 with a refill of 2 s gives 0.5 tokens a second. A refill of zero or less becomes a
// rate so high that waiting hardly matters.
RateLimiter::RateLimiter(double burst, std::chrono::duration<double> refill, std::size_t maxKeys, quillo::Clock clock)
    : m_burst(std::max(1.0, burst))
    , m_perSecond(refill.count() > 0 ? 1.0 / refill.count() : 1e9)
    , m_maxKeys(std::max<std::size_t>(1, maxKeys))
    , m_clock(std::move(clock))
{
}

void RateLimiter::setLimits(double burst, std::chrono::duration<double> refill)
{
    std::lock_guard lock(m_mutex);
    m_burst = std::max(1.0, burst);
    m_perSecond = refill.count() > 0 ? 1.0 / refill.count() : 1e9;
    // A bucket fuller than the new burst keeps no more than it.
    for (auto& [key, bucket] : m_buckets)
        bucket.tokens = std::min(bucket.tokens, m_burst);
}

bool RateLimiter::tryAcquire(std::string_view key)
{
    const TimePoint now = m_clock.steady();
    std::lock_guard lock(m_mutex);
    auto found = m_buckets.find(std::string(key));
    if (found == m_buckets.end()) {
        if (m_buckets.size() >= m_maxKeys)
            sweep(now);
        if (m_buckets.size() >= m_maxKeys)
            return false;
        m_buckets.emplace(std::string(key), Bucket { m_burst - 1.0, now });
        return true;
    }
    Bucket& bucket = found->second;
    std::chrono::duration<double> elapsed = now - bucket.updated;
    // With those limits, 0.2 tokens after 2 s become 1.2, and spending one leaves 0.2.
    bucket.tokens = std::min(m_burst, bucket.tokens + elapsed.count() * m_perSecond);
    bucket.updated = now;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

// The caller holds m_mutex. Forgetting a full bucket loses nothing, as a new key starts full.
void RateLimiter::sweep(TimePoint now)
{
    std::erase_if(m_buckets, [this, now](const auto& entry) {
        std::chrono::duration<double> elapsed = now - entry.second.updated;
        return entry.second.tokens + elapsed.count() * m_perSecond >= m_burst;
    });
}

} // namespace quillo::web
