#include "room/PrivateCall.h"

#include "model/CallStateEvents.h"
#include "model/QuilloEvent.h"
#include "platform/Conference.h"

namespace quillo {

namespace {

using E = QuilloEvent;
using Reason = PrivateCall::EndReason;

enum class Forget { Always, IfEngaged, Never };
enum class Unpublish { Never, IfPublished, Always };
enum class PartnerPart { None, Window, Stream };

// What of a call goes when it ends. The partner's part, the forgetting marked IfEngaged and
// the unpublishing apply only to a call that had been accepted or ran.
struct Ending {
    Reason reason;
    bool freeOwnFlag; // the own flag back to free
    bool tellRoom; // REMOVE_USER and TELEFON_WEG to the room
    bool hangupTone; // the ring stops with the hang-up tone (else silently)
    bool hideWindow; // the incoming-call window goes
    PartnerPart partner;
    Forget forget; // the partner's name (else it stays: the caller's cancel is still due)
    Unpublish unpublish;
    bool endsCall; // else only a ring ends
};

constexpr Ending kEndings[] = {
    // reason                     flag   room   tone   window  partner's part        forget             own stream             ends
    { Reason::Declined, false, false, true, true, PartnerPart::None, Forget::Always, Unpublish::Never, true },
    { Reason::RingTimedOut, false, false, true, true, PartnerPart::None, Forget::Never, Unpublish::Never, false },
    { Reason::LeftRoom, false, false, false, true, PartnerPart::None, Forget::Never, Unpublish::Never, false },
    { Reason::Refused, false, false, true, true, PartnerPart::Window, Forget::Always, Unpublish::IfPublished, true },
    { Reason::HungUpBeforeStart, false, false, true, false, PartnerPart::None, Forget::Never, Unpublish::IfPublished, true },
    { Reason::HungUp, false, false, true, true, PartnerPart::Window, Forget::Always, Unpublish::Always, true },
    { Reason::PartnerStopped, false, false, true, true, PartnerPart::Window, Forget::IfEngaged, Unpublish::Always, true },
    { Reason::PartnerLeft, true, false, true, true, PartnerPart::Window, Forget::Always, Unpublish::Always, true },
    { Reason::PartnerMissing, true, true, false, true, PartnerPart::Stream, Forget::Always, Unpublish::Always, true },
    { Reason::ViewGone, false, false, false, true, PartnerPart::None, Forget::Always, Unpublish::Never, true },
};

const Ending& endingOf(Reason reason)
{
    for (const Ending& row : kEndings)
        if (row.reason == reason)
            return row;
    return kEndings[0];
}

} // namespace

PrivateCall::PrivateCall(Host& host, Timers& timers, Sounds& sounds)
    : m_host(host)
    , m_ring(timers, sounds)
{
    m_ring.onAccept = [this] { accept(); };
    m_ring.onDecline = [this] { decline(); };
    m_ring.onTimeout = [this] { onRingTimeout(); };
}

Record PrivateCall::signal(const std::string& partner) const
{
    Record payload;
    if (auto user = partner.empty() ? nullptr : m_host.participant(partner))
        payload.set("receiver", user->id);
    payload.set("fromUser", m_host.ownName());
    return payload;
}

bool PrivateCall::toPartner(const char* type, Record payload)
{
    // The server refuses a signal without a receiver and counts it against this client.
    if (!payload.has("receiver"))
        return true;
    return m_host.raise(type, std::move(payload));
}

bool PrivateCall::fromPartner(const std::string& sender) const
{
    const bool engaged = m_state == State::InCall || m_state == State::Accepted || m_shownWindow;
    return !engaged || m_partner.empty() || sender == m_partner;
}

bool PrivateCall::showCallWindow(const std::string& caller)
{
    m_ring.setCaller(caller);
    m_ring.layout(m_host.screenWidth(), m_host.screenHeight());
    m_shownWindow = m_ring.window();
    m_state = State::Ringing;
    return m_host.raise(E::ADD_TO_STAGE, Value(m_shownWindow));
}

bool PrivateCall::hideCallWindow()
{
    if (!m_shownWindow)
        return true;
    auto window = std::move(m_shownWindow);
    m_shownWindow.reset();
    return m_host.raise(E::REMOVE_FROM_STAGE, Value(window));
}

void PrivateCall::layout(double width, double height)
{
    if (m_shownWindow)
        m_ring.layout(width, height);
}

bool PrivateCall::end(EndReason reason, const std::string& who, bool engaged)
{
    const Ending& row = endingOf(reason);
    // What the person is told: a call that ran (or had been taken) ended; a ring nobody took
    // leaves a line on the board.
    const bool callRan = row.endsCall && reason != Reason::ViewGone && reason != Reason::Declined
        && (m_state == State::InCall || m_state == State::Accepted || (reason == Reason::HungUpBeforeStart && engaged));
    const bool missed = reason == Reason::RingTimedOut
        || (m_state == State::Ringing && (reason == Reason::Refused || reason == Reason::PartnerLeft));
    const std::string caller = m_partner;
    if (row.freeOwnFlag)
        m_host.freeOwnFlag();
    if (row.tellRoom) {
        if (!m_host.raise(E::REMOVE_USER, Record {}) || !m_host.raise(E::TELEFON_WEG, Record {}))
            return false;
    }
    if (row.hangupTone)
        m_ring.stopRing();
    else
        m_ring.silence();
    if (row.hideWindow && !hideCallWindow())
        return false;
    if (engaged && row.partner == PartnerPart::Window && !m_host.closePartnerWindow(who))
        return false;
    if (row.partner == PartnerPart::Stream)
        m_host.closePartnerStream();
    if (row.forget == Forget::Always || (row.forget == Forget::IfEngaged && engaged)) {
        m_partner.clear();
        m_activePartner.reset();
    }
    if (row.endsCall || m_state == State::Ringing)
        m_state = m_shownWindow ? State::Ringing : State::Idle;
    if (callRan)
        m_host.showCallState(CallStatePanel::State::Ended, who);
    if (engaged && row.unpublish != Unpublish::Never) {
        auto own = m_host.ownStream();
        if ((row.unpublish == Unpublish::Always || own)
            && !m_host.raise(E::UNPUBLISH_STREAM, own ? Value(std::shared_ptr<Object>(own)) : Value()))
            return false;
    }
    if (missed && !caller.empty())
        return m_host.raise(CallStateEvents::MISSED_CALL, Record { { "fromUser", caller } });
    return true;
}

// ── the signals ──

void PrivateCall::outgoing(const std::string& callee)
{
    if (callee.empty() || callee == m_host.ownName() || m_state == State::InCall || m_state == State::Accepted)
        return;
    m_outgoing = callee;
    m_host.showCallState(CallStatePanel::State::Calling, callee);
}

void PrivateCall::cancelOutgoing()
{
    if (m_outgoing.empty())
        return;
    // The menu bar holds the wait (its tone and timer): it hangs up as its own button does, and
    // its hang-up comes back here as TELEPHON_CLOSE.
    const std::string callee = m_outgoing;
    Record stop = signal(callee);
    stop.set("username", callee);
    if (!m_host.raise(E::CALL_STOP, stop))
        return;
    if (m_outgoing == callee) // nobody hung up on the way: the refusal goes out from here
        hangUp(callee);
}

void PrivateCall::requested(const std::string& caller)
{
    if (caller.empty() || caller == m_host.ownName())
        return;
    // A request that slips in during a call (before the caller saw the busy flag) must not
    // take the running call over; the caller's wait runs out.
    if (m_state == State::InCall || m_state == State::Accepted)
        return;
    if (m_shownWindow) {
        m_ring.silence(); // the newer caller rings instead
        if (!hideCallWindow())
            return;
    }
    m_partner = caller;
    m_ring.startRing();
    if (!showCallWindow(caller))
        return;
    m_activePartner = m_host.participant(caller);
    (void)toPartner(E::SEND_UPDATE_PARTNER, signal(caller));
}

void PrivateCall::accept()
{
    if (m_state != State::Ringing || !m_shownWindow)
        return;
    Record answer = signal(m_partner);
    m_state = State::Accepted;
    if (!m_host.raise(E::PUBLISH_STREAM, m_host.publishData()) || !m_host.raise(E::TELEPHON_CLOSE_MENUE, answer)
        || !m_host.raise(E::SEND_PRIVAT_CALL_ACSEPTED, answer) || !hideCallWindow())
        return;
    m_ring.stopRing();
    m_host.callChanged();
}

void PrivateCall::decline()
{
    if (m_state != State::Ringing || !m_shownWindow)
        return;
    Record answer = signal(m_partner);
    if (!m_host.raise(E::SEND_PRIVAT_CALL_NOT_ACSEPTED, answer))
        return;
    (void)end(EndReason::Declined, m_partner);
}

void PrivateCall::onRingTimeout()
{
    // Nothing is sent: the caller's own wait runs out at the same time and cancels.
    (void)end(EndReason::RingTimedOut, m_partner);
}

void PrivateCall::acceptedThere(const std::string& callee)
{
    // A repeated accept, or one from someone else during a call, changes nothing.
    if (callee.empty() || callee == m_host.ownName() || m_state == State::InCall)
        return;
    m_partner = callee;
    m_activePartner = m_host.participant(callee);
    m_host.showCallState(CallStatePanel::State::NoCall, callee);
    if (!m_host.raise(E::PUBLISH_STREAM, m_host.publishData()) || !m_host.raise(E::SEND_PRIVAT_CALL_START, signal(callee))
        || !m_host.openPartnerWindow(callee))
        return;
    // Placed until the partner's window is up, so the row never falls back to the strip between.
    m_outgoing.clear();
    m_state = State::InCall;
}

void PrivateCall::started(const std::string& caller)
{
    // Only the caller whose request this end accepted can start a call here.
    if (m_state != State::Accepted || caller.empty() || caller != m_partner)
        return;
    if (!m_host.openPartnerWindow(caller))
        return;
    m_state = State::InCall;
    m_activePartner = m_host.participant(caller);
    (void)toPartner(E::SEND_UPDATE_PARTNER, signal(caller));
}

void PrivateCall::refused(const std::string& sender)
{
    if (!fromPartner(sender))
        return;
    // A cancel that crossed this end's accept (or came during the call): nothing of the call
    // may stay — neither the partner's window and stream nor the own published stream.
    const bool engaged = m_state == State::InCall || m_state == State::Accepted;
    if (!engaged && !m_outgoing.empty() && sender == m_outgoing) {
        m_outgoing.clear();
        m_host.showCallState(CallStatePanel::State::Declined, sender);
    }
    if (!toPartner(E::SEND_UPDATE_PARTNER, signal(sender)))
        return;
    (void)end(EndReason::Refused, sender, engaged);
}

void PrivateCall::hangUp(const std::string& username, bool unanswered)
{
    if (!m_outgoing.empty() && m_state != State::InCall) {
        const std::string callee = m_outgoing;
        m_outgoing.clear();
        m_host.showCallState(unanswered ? CallStatePanel::State::NoAnswer : CallStatePanel::State::NoCall, callee);
    }
    const std::string partner = m_partner.empty() ? username : m_partner;
    Record record;
    if (auto user = partner.empty() ? nullptr : m_host.participant(partner))
        record.set("receiver", user->id);
    record.set("username", partner);
    record.set("fromUser", m_host.ownName());
    if (m_state != State::InCall) {
        // No call runs: this cancels an outgoing call, or refuses after all. Hanging up after
        // accepting, before the caller's start, takes the stream published at the accept too.
        const bool accepted = m_state == State::Accepted;
        if (accepted)
            m_state = State::Idle;
        if (!m_host.raise(E::SEND_PRIVAT_CALL_NOT_ACSEPTED, record))
            return;
        (void)end(EndReason::HungUpBeforeStart, partner, accepted);
        return;
    }
    if (!m_host.raise(E::SEND_PRIVAT_CALL_STOP, record))
        return;
    (void)end(EndReason::HungUp, partner);
}

void PrivateCall::stopped(const std::string& sender)
{
    if (!fromPartner(sender))
        return;
    const bool engaged = m_state == State::InCall || m_state == State::Accepted;
    Record answer = signal(sender);
    if (!m_host.raise(E::SEND_CALL_STOPED, answer) || !toPartner(E::SEND_UPDATE_PARTNER, answer))
        return;
    (void)end(EndReason::PartnerStopped, sender, engaged);
}

void PrivateCall::partnerLeft(const std::string& user)
{
    if (!user.empty() && user == m_outgoing) {
        m_outgoing.clear();
        m_host.showCallState(CallStatePanel::State::NoCall, user);
    }
    if (user.empty() || user != m_partner)
        return;
    (void)end(EndReason::PartnerLeft, user);
}

void PrivateCall::leftRoom()
{
    // Leaving the room while it rings ends the ring too (no tone is left looping).
    (void)end(EndReason::LeftRoom, m_partner);
}

bool PrivateCall::missing(const std::string& username, bool hadWindow, bool& partnerLost)
{
    if (partnerLost || !hadWindow || m_partner.empty() || m_partner != username)
        return true;
    partnerLost = true;
    return end(EndReason::PartnerMissing, username);
}

bool PrivateCall::viewGone()
{
    return end(EndReason::ViewGone, m_partner);
}

const char* stateName(PrivateCall::State state)
{
    switch (state) {
    case PrivateCall::State::Idle:
        return "idle";
    case PrivateCall::State::Ringing:
        return "ringing";
    case PrivateCall::State::Accepted:
        return "accepted";
    case PrivateCall::State::InCall:
        return "in call";
    }
    return "?";
}

} // namespace quillo
