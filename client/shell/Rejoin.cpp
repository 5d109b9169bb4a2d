#include "shell/Rejoin.h"

#include <algorithm>

namespace quillo {

Rejoin::Rejoin(Timers& timers, std::function<void()> attempt)
    : m_timer(timers, kFirstDelayMs, 1)
    , m_attempt(std::move(attempt))
{
    m_tick = m_timer.addEventListener(Timer::TIMER, [this](const Event&) {
        m_delay = std::min(m_delay * 2, kLongestDelayMs);
        // The next one is scheduled first: the attempt may already end in entered().
        schedule();
        ++m_attempts;
        m_attempt();
    });
}

void Rejoin::lost()
{
    if (m_active)
        return;
    m_active = true;
    schedule();
}

void Rejoin::entered()
{
    m_active = false;
    m_attempts = 0;
    m_delay = kFirstDelayMs;
    m_timer.reset();
}

void Rejoin::schedule()
{
    m_timer.reset();
    m_timer.setDelay(m_delay);
    m_timer.start();
}

} // namespace quillo
