/*
 * Keeps two records side by side: m_callingId for an outgoing call, and m_phase with m_partner for
 * a ringing or running one. When the callee accepts, acceptedThere moves the call from the first
 * record to the second. The outgoing side is known by id and senders by name, so matching the two
 * goes through the participant map.
 */
#include "shell/CallTracker.h"

namespace quillo {

void CallTracker::calling(const std::string& receiverId)
{
    m_callingId = receiverId;
}

bool CallTracker::requested(const std::string& caller, const std::string& ownName)
{
    if (caller.empty() || caller == ownName)
        return false;
    if (m_phase == Phase::Accepted || m_phase == Phase::InCall)
        return false; // it slipped in before the caller saw the busy flag; its wait runs out
    // A request while another caller rings is taken too, and the newer caller replaces the earlier
    // one as partner.
    m_phase = Phase::Ringing;
    m_partner = caller;
    return true;
}

void CallTracker::acceptedHere()
{
    if (m_phase == Phase::Ringing)
        m_phase = Phase::Accepted;
}

bool CallTracker::acceptedThere(const std::string& sender, const ParticipantMap& participants)
{
    if (!fromCallee(sender, participants))
        return false;
    m_callingId.clear();
    m_partner = sender;
    m_phase = Phase::InCall;
    return true;
}

void CallTracker::started(const std::string& sender)
{
    // A start that comes while the call is still ringing changes nothing; acceptedHere must come
    // first.
    if (m_phase == Phase::Accepted && isPartner(sender))
        m_phase = Phase::InCall;
}

bool CallTracker::fromCallee(const std::string& sender, const ParticipantMap& participants) const
{
    if (m_callingId.empty() || sender.empty())
        return false;
    // A sender the map has no record of never counts as the callee.
    const UserPtr record = participants.byName(sender);
    return record && record->id == m_callingId;
}

bool CallTracker::fromPartner(const std::string& sender, const ParticipantMap& participants) const
{
    return isPartner(sender) || fromCallee(sender, participants);
}

void CallTracker::end()
{
    m_phase = Phase::Idle;
    m_callingId.clear();
    m_partner.clear();
}

void CallTracker::leaveRoom()
{
    // Idle and Ringing pass through untouched, and m_callingId is kept in every phase, unlike in
    // end.
    if (m_phase == Phase::Accepted || m_phase == Phase::InCall) {
        m_phase = Phase::Idle;
        m_partner.clear();
    }
}

const char* phaseName(CallTracker::Phase phase)
{
    switch (phase) {
    case CallTracker::Phase::Idle:
        return "idle";
    case CallTracker::Phase::Ringing:
        return "ringing";
    case CallTracker::Phase::Accepted:
        return "accepted";
    case CallTracker::Phase::InCall:
        return "in call";
    }
    return "?";
}

} // namespace quillo
