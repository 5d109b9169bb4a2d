/*
 * Turns a periodic tick source into a counted timer: holding a source is the running state, and
 * each tick goes through tick(), which counts first and then reports.
 */
#include "platform/Timers.h"

#include <memory>

namespace quillo {

Timer::Timer(Timers& timers, double delayMs, int repeatCount)
    : m_timers(timers)
    , m_delay(delayMs)
    , m_repeatCount(repeatCount)
{
}

Timer::~Timer() = default;

void Timer::start()
{
    if (m_source)
        return;
    m_source = m_timers.every(m_delay, [this] { tick(); });
}

void Timer::stop()
{
    m_source.reset();
}

void Timer::reset()
{
    stop();
    m_count = 0;
}

void Timer::setDelay(double delayMs)
{
    m_delay = delayMs;
    if (m_source) {
        m_source.reset();
        start();
    }
}

void Timer::tick()
{
    ++m_count;
    bool last = m_repeatCount > 0 && m_count >= m_repeatCount;
    // Released before the events go out, so listeners already see running() as false and a start()
    // from one of them takes effect.
    if (last)
        m_source.reset();
    // A listener may stop, restart or destroy this timer.
    auto watch = m_lifetime.watch();
    dispatchEvent(Event(TIMER));
    if (last && watch.alive())
        dispatchEvent(Event(TIMER_COMPLETE));
}

} // namespace quillo
