// Token buckets keyed by text (a user name, a client address): each key may spend `burst`
// attempts at once and regains one every `refill`. Memory is bounded: beyond `maxKeys` keys the
// buckets that are full again are forgotten, and if that is not enough, new keys are refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillo::web {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double burst, std::chrono::duration<double> refill, std::size_t maxKeys = 100000);

    // Spends one attempt for `key`; false when its bucket is empty.
    bool tryAcquire(std::string_view key, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    void sweep(Clock::time_point now);

    double m_burst;
    double m_perSecond;
    std::size_t m_maxKeys;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};

} // namespace quillo::web
