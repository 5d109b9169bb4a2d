#pragma once
// Timers: the platform schedules periodic ticks; Timer adds the delay, repeat count, running
// state and tick events that the components use.

#include "model/EventDispatcher.h"
#include "common/Lifetime.h"

#include <functional>
#include <memory>

namespace quillo {

// A running periodic tick; destroying it cancels it. Implementations must allow the source
// to be destroyed from inside its own tick callback (a listener stopping its timer).
class TickSource {
public:
    virtual ~TickSource() = default;
};

class Timers {
public:
    virtual ~Timers() = default;
    // Calls `tick` every `intervalMs` milliseconds (0 = as soon as possible, again and again)
    // on the event loop until the returned source is destroyed.
    virtual std::unique_ptr<TickSource> every(double intervalMs, std::function<void()> tick) = 0;
    // Milliseconds on a monotonic clock.
    virtual double now() const = 0;
};

class Timer final : public EventDispatcher {
public:
    static constexpr const char* TIMER = "timer"; // each tick
    static constexpr const char* TIMER_COMPLETE = "timerComplete"; // after the last of repeatCount ticks

    // repeatCount 0 repeats without limit.
    Timer(Timers& timers, double delayMs, int repeatCount = 0);
    ~Timer() override;

    void start(); // no effect while running
    void stop(); // keeps currentCount
    void reset(); // stops and sets currentCount to 0
    bool running() const { return m_source != nullptr; }
    int currentCount() const { return m_count; }
    double delay() const { return m_delay; }
    void setDelay(double delayMs); // restarts the period if running
    int repeatCount() const { return m_repeatCount; }
    void setRepeatCount(int count) { m_repeatCount = count; }

private:
    void tick();

    Timers& m_timers;
    double m_delay;
    int m_repeatCount;
    int m_count { 0 };
    std::unique_ptr<TickSource> m_source;
    Lifetime m_lifetime;
};

} // namespace quillo
