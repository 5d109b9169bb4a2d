#pragma once
// ManualClock: the fake platform's event loop and clock. Nothing happens until a test calls
// advance(): then posted work runs, and every timer tick and stage frame that falls due is fired
// in time order (ticks before a frame due at the same moment), with now() at its due time.

#include "platform/Timers.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quillo {

class Stage;

namespace test {

class ManualClock final : public Timers {
public:
    ManualClock();
    ~ManualClock() override;

    // Timers
    std::unique_ptr<TickSource> every(double intervalMs, std::function<void()> tick) override;
    double now() const override { return m_now; }

    // Work for the event loop (replies, completions): runs on the next advance, at that
    // moment's time, in posting order, before any timer of that moment.
    void post(std::function<void()> task);

    // Drives stage frames at the stage's frame rate from now on (null stops).
    void attachStage(std::shared_ptr<Stage> stage);

    // Moves time forward by `ms`, firing everything that falls due on the way.
    void advance(double ms);
    // Runs posted work (and 0 ms timers) without moving time.
    void runPending() { advance(0); }

    std::size_t activeTimers() const;
    std::uint64_t framesDriven() const { return m_frames; }

private:
    struct Entry {
        double intervalMs;
        double due;
        std::uint64_t order;
        std::function<void()> tick;
    };
    struct State {
        std::map<std::uint64_t, Entry> entries;
    };
    class Source;

    void runPosted();
    double frameInterval() const;

    std::shared_ptr<State> m_state { std::make_shared<State>() };
    std::vector<std::function<void()>> m_posted;
    std::uint64_t m_nextId { 1 };
    double m_now { 0 };
    std::weak_ptr<Stage> m_stage;
    double m_lastFrame { 0 };
    std::uint64_t m_frames { 0 };
    bool m_advancing { false };
};

} // namespace test
} // namespace quillo
