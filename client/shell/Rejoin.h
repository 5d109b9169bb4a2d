#pragma once
// Rejoin: the way back into the room after a visit ended by a network change or a lost
// connection. While active it runs `attempt` after 1 s, then 2, 4, 8, 16 and every 30 s, until
// the shell reports that the room view stands again (entered()) or gives up (stop()).

#include "platform/Timers.h"

#include <functional>

namespace quillo {

class Rejoin {
public:
    static constexpr double kFirstDelayMs = 1000;
    static constexpr double kLongestDelayMs = 30000;

    Rejoin(Timers& timers, std::function<void()> attempt);

    // A visit ended: attempts start (an active rejoin keeps its pace).
    void lost();
    // In the room again: no more attempts; the next loss starts at 1 s.
    void entered();
    void stop() { entered(); }
    bool active() const { return m_active; }
    // Attempts made since the visit was lost (0 while the first is still to come).
    int attempts() const { return m_attempts; }
    double nextDelayMs() const { return m_delay; }

private:
    void schedule();

    Timer m_timer;
    Subscription m_tick;
    std::function<void()> m_attempt;
    double m_delay { kFirstDelayMs };
    bool m_active { false };
    int m_attempts { 0 };
};

} // namespace quillo
