#pragma once
// PrivateCall: the participants controller's half of a private call, as an explicit state:
//
//   Idle      no call here (the last caller may still be named: a ring that ran out or a
//             hang-up before the start waits for the caller's cancel)
//   Ringing   the incoming-call window is shown, the ring tone loops, the ring timer runs
//   Accepted  this end accepted and publishes; the caller's start is due
//   InCall    both ends publish and play; the partner window is shown
//
// Signals come in as calls (from the controller's event handlers and the window's buttons);
// what the call asks of the room goes out through its Host: events raised on the controller,
// the partner's window opened and closed, the own stream and flag. Every way out of a call
// goes through end(reason), whose table says what of the call goes with it.
//
// A raise may end the controller (and this call with it): every Host call that raises returns
// whether the controller is still there, and the call stops at once when it is not.

#include "model/QuilloUser.h"
#include "model/Value.h"
#include "room/IncomingCall.h"
#include "room/VideoStates.h"

#include <memory>
#include <string>

namespace quillo {

class NetStream;
class Sounds;
class Timers;

class PrivateCall {
public:
    enum class State { Idle, Ringing, Accepted, InCall };
    enum class EndReason {
        Declined, // this end declined the ring
        RingTimedOut, // nobody answered here in time; the caller's cancel frees this end
        LeftRoom, // the user left the room while it rang
        Refused, // the other end refused or cancelled
        HungUpBeforeStart, // this end hung up (or cancelled) before a call ran
        HungUp, // this end hung up a running call
        PartnerStopped, // the partner hung up
        PartnerLeft, // the partner left the server
        PartnerMissing, // the partner is missing from the room's list
        ViewGone, // the room view is taken down
    };

    class Host {
    public:
        virtual ~Host() = default;
        // Raises `type` on the controller; false when the controller did not survive it.
        [[nodiscard]] virtual bool raise(const char* type, Value data) = 0;
        virtual UserPtr participant(const std::string& username) const = 0;
        virtual const std::string& ownName() const = 0;
        // What a PUBLISH_STREAM carries now.
        virtual Value publishData() const = 0;
        // The own published stream, if any.
        virtual std::shared_ptr<NetStream> ownStream() const = 0;
        // The partner's window, which plays the partner's stream; false: the controller is gone.
        [[nodiscard]] virtual bool openPartnerWindow(const std::string& username) = 0;
        [[nodiscard]] virtual bool closePartnerWindow(const std::string& username) = 0;
        // The partner's played stream ends (its window is already gone).
        virtual void closePartnerStream() = 0;
        // The own flag back to free, locally (the shell announces it).
        virtual void freeOwnFlag() = 0;
        // The screen the incoming-call window covers.
        virtual double screenWidth() const = 0;
        virtual double screenHeight() const = 0;
        // What the partner's half of the video row says while no partner window covers it.
        virtual void showCallState(CallStatePanel::State state, const std::string& name) = 0;
        // The call's state changed outside the controller's own event handlers (an answer
        // pressed in the incoming-call window).
        virtual void callChanged() { }
    };

    PrivateCall(Host& host, Timers& timers, Sounds& sounds);
    PrivateCall(const PrivateCall&) = delete;
    PrivateCall& operator=(const PrivateCall&) = delete;

    State state() const { return m_state; }
    bool inCall() const { return m_state == State::InCall; }
    // The caller while ringing, the partner during a call; "" when idle.
    const std::string& partner() const { return m_partner; }
    const UserPtr& activePartner() const { return m_activePartner; }
    // The incoming-call window while it is shown, else null.
    const std::shared_ptr<Container>& callWindow() const { return m_shownWindow; }
    bool ringing() const { return m_ring.ringing(); }
    // The user this end calls, until the answer, the refusal, the cancel or the timeout.
    const std::string& calling() const { return m_outgoing; }

    // The signals. Each returns when the call has acted on it (or ignored it).
    // This user calls `callee` (the request went out from the menu bar).
    void outgoing(const std::string& callee);
    // The cancel under "calling <name>…": asks the menu bar to hang up, as its own button does.
    void cancelOutgoing();
    void requested(const std::string& caller);
    void accept();
    void decline();
    void acceptedThere(const std::string& callee);
    void started(const std::string& caller);
    void refused(const std::string& sender);
    // `unanswered`: the caller's wait ran out (nobody took the call).
    void hangUp(const std::string& username, bool unanswered = false);
    void stopped(const std::string& sender);
    void partnerLeft(const std::string& user);
    void leftRoom();
    // The room's list lacks `username`, whose window was just taken away: ends the call if that
    // was the partner. Returns false when the controller is gone.
    [[nodiscard]] bool missing(const std::string& username, bool hadWindow, bool& partnerLost);
    // The room view goes: the ring and its window with it.
    [[nodiscard]] bool viewGone();

    // The incoming-call window laid out anew, if shown.
    void layout(double width, double height);
    // {receiver: that participant's id, if listed; fromUser: own name}
    Record signal(const std::string& partner) const;
    // Emits a signal that only reaches the partner, when there is a receiver.
    [[nodiscard]] bool toPartner(const char* type, Record payload);

private:
    void onRingTimeout();
    // Whether a signal from `sender` may act: while a call rings, is accepted or runs, only
    // the partner's do.
    bool fromPartner(const std::string& sender) const;
    [[nodiscard]] bool showCallWindow(const std::string& caller);
    [[nodiscard]] bool hideCallWindow();
    // Everything the call leaves behind, as the reason's row says; `who` names the partner
    // whose window goes, `engaged` whether a call had been accepted or ran.
    [[nodiscard]] bool end(EndReason reason, const std::string& who, bool engaged = true);

    Host& m_host;
    IncomingCall m_ring;
    State m_state { State::Idle };
    std::string m_partner;
    UserPtr m_activePartner;
    std::shared_ptr<Container> m_shownWindow;
    std::string m_outgoing;
};

const char* stateName(PrivateCall::State state);

} // namespace quillo
