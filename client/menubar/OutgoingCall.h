#pragma once
// OutgoingCall: the caller's side of a call that awaits its answer — the looping wait tone and
// the 10-second wait timer. The menu bar decides when the wait starts and ends; this class keeps
// the tone's handle and the timer so that neither outlives it.

#include "platform/Sounds.h"
#include "platform/Timers.h"

#include <functional>
#include <memory>

namespace quillo {

class OutgoingCall {
public:
    static constexpr double kWaitMs = 10000;

    OutgoingCall(Timers& timers, Sounds& sounds);
    ~OutgoingCall();
    OutgoingCall(const OutgoingCall&) = delete;
    OutgoingCall& operator=(const OutgoingCall&) = delete;

    // Starts the wait tone looping and the wait timer, from the start again if it was running.
    void startWait();
    // Ends the wait as the user hears it: the timer and the tone stop and the hang-up tone plays
    // once — every time, once any wait was started; before the first wait, nothing.
    void stopWait();
    // The hang-up tone once, ending any wait first.
    void hangUpTone();
    bool waiting() const { return m_timer.running(); }

    // The wait timer fired: nobody answered in time.
    std::function<void()> onTimeout;

private:
    void silence();

    Sounds& m_sounds;
    Timer m_timer;
    std::shared_ptr<SoundChannel> m_waitTone;
    std::shared_ptr<SoundChannel> m_hangupTone;
    bool m_everWaited { false };
    Subscription m_timeout;
};

} // namespace quillo
