// Token buckets keyed by text (a user name, a client address): each key may spend `burst`
// attempts at once and regains one every `refill`. Memory is bounded: beyond `maxKeys` keys the
// buckets that are full again are forgotten, and if that is not enough, new keys are refused.
#pragma once

#include "common/Clock.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillo::web {

class RateLimiter {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    RateLimiter(double burst, std::chrono::duration<double> refill, std::size_t maxKeys = 100000, quillo::Clock clock = {});

    // New limits for every key from now on (a SIGHUP's reload).
    void setLimits(double burst, std::chrono::duration<double> refill);

    // Spends one attempt for `key` now; false when its bucket is empty.
    bool tryAcquire(std::string_view key);

private:
    struct Bucket {
        double tokens;
        TimePoint updated;
    };
    void sweep(TimePoint now);

    double m_burst;
    double m_perSecond;
    std::size_t m_maxKeys;
    quillo::Clock m_clock;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};

} // namespace quillo::web
