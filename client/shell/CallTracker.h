#pragma once
// CallTracker: the private call this client takes part in, as the shell sees it from the
// signals it routes. The participants controller holds the call itself; the shell must decide
// about a server callback before the controller hears of it (the presence report goes first),
// so it keeps its own record: whom this client is calling, and the caller ringing here or the
// partner of the call, in one of these phases:
//
//   Idle      no incoming call (an outgoing one may be waiting for its answer)
//   Ringing   a caller's request is shown here
//   Accepted  this end accepted; the caller's start is due
//   InCall    the call runs (either end)
//
// A callback about a call counts only when it comes from that call's other end. A request
// that reaches a client which has accepted a call or is in one is no call for it: the
// controller ignores it, so the shell must too — the record and the own presence stay as they
// are, or the real partner's hang-up would be taken for a stranger's and the stranger's cancel
// would report the user free in the middle of the call.

#include "model/ParticipantMap.h"

#include <string>

namespace quillo {

class CallTracker {
public:
    enum class Phase { Idle, Ringing, Accepted, InCall };

    Phase phase() const { return m_phase; }
    // The id of the user this client calls, until the answer ("" when none).
    const std::string& callingId() const { return m_callingId; }
    // The caller ringing here or the partner of the call ("" when none).
    const std::string& partner() const { return m_partner; }

    // This client calls the user with that id.
    void calling(const std::string& receiverId);
    // A caller's request arrived; whether it is one this client takes (it rings). When not,
    // nothing changed and nothing of it may go on.
    [[nodiscard]] bool requested(const std::string& caller, const std::string& ownName);
    // This end accepted the ringing call.
    void acceptedHere();
    // The callee's accept arrived; whether it came from the user called (then the call runs).
    [[nodiscard]] bool acceptedThere(const std::string& sender, const ParticipantMap& participants);
    // The caller's start arrived; it counts only from the caller this end accepted.
    void started(const std::string& sender);
    // Whether a decline, cancel or stop from `sender` concerns this client's call.
    bool fromPartner(const std::string& sender, const ParticipantMap& participants) const;
    bool isPartner(const std::string& name) const { return !name.empty() && name == m_partner; }
    // The call is over at this end (refused, hung up, the partner gone, the room view gone).
    void end();
    // A jump to another room ends an accepted or running call here; a ring left behind and an
    // outgoing call may still be answered (a cancel then frees this end).
    void leaveRoom();

private:
    bool fromCallee(const std::string& sender, const ParticipantMap& participants) const;

    Phase m_phase { Phase::Idle };
    std::string m_callingId;
    std::string m_partner;
};

const char* phaseName(CallTracker::Phase phase);

} // namespace quillo
