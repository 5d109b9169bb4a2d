/*
 * Plays a wait tone while a one-shot timer runs, and a hang-up tone when the wait is broken off.
 * Starting, hanging up and destruction all pass through silence(), so tone and timer end together.
 */
#include "menubar/OutgoingCall.h"

namespace quillo {

OutgoingCall::OutgoingCall(Timers& timers, Sounds& sounds)
    : m_sounds(sounds)
    , m_timer(timers, kWaitMs, 1)
{
    // The wait tone goes on after the timeout until silence() runs.
    m_timeout = m_timer.addEventListener(Timer::TIMER_COMPLETE, [this](const Event&) {
        if (onTimeout)
            onTimeout();
    });
}

OutgoingCall::~OutgoingCall()
{
    silence();
    if (m_hangupTone)
        m_hangupTone->stop();
}

void OutgoingCall::startWait()
{
    silence();
    m_everWaited = true;
    m_waitTone = m_sounds.play(Sounds::WAIT, true);
    m_timer.reset(); // start() alone does nothing while the timer runs
    m_timer.start();
}

void OutgoingCall::stopWait()
{
    // No hang-up tone sounds unless a wait was started before.
    if (m_everWaited)
        hangUpTone();
}

void OutgoingCall::hangUpTone()
{
    silence();
    if (m_hangupTone)
        m_hangupTone->stop();
    m_hangupTone = m_sounds.play(Sounds::HANGUP, false);
}

void OutgoingCall::silence()
{
    m_timer.reset();
    if (m_waitTone) {
        m_waitTone->stop();
        m_waitTone.reset();
    }
}

} // namespace quillo
