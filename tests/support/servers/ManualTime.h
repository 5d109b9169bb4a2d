// A time that moves only when a test says so, for server components that take a quillo::Clock.
// Safe to read from the component's own threads while the test advances it.
#pragma once

#include "common/Clock.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace quillo::test {

class ManualTime {
public:
    // A clock that reads this time; it stays valid as long as this object lives.
    Clock clock() const
    {
        Clock c;
        c.steady = [state = m_state] {
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(state->steadyNs.load()));
        };
        c.wall = [state = m_state] {
            return std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(state->wallNs.load())));
        };
        return c;
    }

    void advance(std::chrono::nanoseconds by)
    {
        m_state->steadyNs += by.count();
        m_state->wallNs += by.count();
    }

private:
    struct State {
        // Far from zero, so "a while ago" never comes before the clock's epoch.
        std::atomic<long long> steadyNs { std::chrono::nanoseconds(std::chrono::hours(1000)).count() };
        std::atomic<long long> wallNs { std::chrono::nanoseconds(std::chrono::seconds(1'800'000'000)).count() };
    };
    std::shared_ptr<State> m_state { std::make_shared<State>() };
};

} // namespace quillo::test
