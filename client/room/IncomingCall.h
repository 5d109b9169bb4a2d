#pragma once
// IncomingCall: the callee's side of a ringing call — the full-screen window "youHaveCall", the
// looping ring tone and the 10-second ring timer. The controller decides when it rings and
// when it stops; this class keeps the tone's handle and the timer so that neither outlives it.

#include "display/Button.h"
#include "display/Container.h"
#include "display/TextField.h"
#include "platform/Sounds.h"
#include "platform/Timers.h"

#include <functional>
#include <memory>
#include <string>

namespace quillo {

class IncomingCall {
public:
    static constexpr double kRingMs = 10000;

    IncomingCall(Timers& timers, Sounds& sounds);
    ~IncomingCall();
    IncomingCall(const IncomingCall&) = delete;
    IncomingCall& operator=(const IncomingCall&) = delete;

    // The window (the same one for every call) with its texts set for `caller`.
    const std::shared_ptr<Container>& window() const { return m_window; }
    void setCaller(const std::string& caller);
    // Covers a W × H screen with the backdrop and centres the panel.
    void layout(double width, double height);

    // Starts the ring tone looping and the ring timer, from the start again if it was running.
    void startRing();
    // Ends the ring as the user hears it: the timer and the tone stop and the hang-up tone
    // plays once — every time, once any ring was started; before the first ring, nothing.
    void stopRing();
    // Stops the timer and the tone without a sound (a newer ring, leaving the room).
    void silence();
    bool ringing() const { return m_timer.running(); }

    std::function<void()> onAccept;
    std::function<void()> onDecline;
    std::function<void()> onTimeout;

private:
    Sounds& m_sounds;
    Timer m_timer;
    std::shared_ptr<Container> m_window;
    std::shared_ptr<DisplayObject> m_background;
    std::shared_ptr<Container> m_panel;
    std::shared_ptr<TextField> m_title;
    std::shared_ptr<TextField> m_callerText;
    double m_callerFontSize { 0 }; // as the layout draws it: a long name makes it smaller
    std::shared_ptr<SoundChannel> m_ringTone;
    std::shared_ptr<SoundChannel> m_hangupTone;
    bool m_everRang { false };
    Subscriptions m_own;
};

} // namespace quillo
