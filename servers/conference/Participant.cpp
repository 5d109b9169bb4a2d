/*
 * Holds one client's room and profile, the list entry built from them and its budget of calls. The
 * entry is encoded on first use and reused until join() empties it.
 */
#include "conference/Participant.h"

#include <algorithm>

namespace quillo::conference {

namespace {
// The entry carries its flags as text, not as AMF booleans.
const char* flag(bool value)
{
    return value ? "true" : "false";
}
} // namespace

void Participant::join(std::string roomId, Profile profile)
{
    m_roomId = std::move(roomId);
    m_profile = std::move(profile);
    m_encodedEntry.clear();
    m_joined = true;
    m_admitting = false;
}

rtmp::AmfValue Participant::entry() const
{
    const Profile& p = m_profile;
    return rtmp::AmfObject {
        { "id", p.id },
        { "pseudo", p.username },
        // The server grants nothing to room owners; the flag tells clients who owns the room.
        { "role", flag(p.role == "admin") },
        { "appId", static_cast<double>(m_key) },
        { "webcam", flag(p.videoActive) },
        { "audio", flag(p.audioActive) },
        { "onlineStatus", flag(p.onlineStatus) },
        { "streamrotation", flag(p.streamrotation) },
        { "room", m_roomId },
        { "roomtype", p.roomtype },
        { "roomname", p.roomname },
        { "roomowner", p.roomowner },
        { "roomdescription", p.roomdescription },
        { "PeerID", p.peerId },
    };
}

rtmp::ByteSpan Participant::encodedEntry() const
{
    // Empty means not encoded yet. The returned span points into this member, so it must not be
    // kept across a join().
    if (m_encodedEntry.empty())
        rtmp::encodeMember(entryKey(), entry(), m_encodedEntry);
    return m_encodedEntry;
}

bool Participant::takeCall(std::chrono::steady_clock::time_point now, double rate, double burst)
{
    // Negative marks a budget not used yet, which starts full. With rate 5 and burst 10, ten calls
    // at one instant empty it and 0.2 seconds later one more passes.
    if (m_budget < 0) {
        m_budget = burst;
    } else {
        const std::chrono::duration<double> elapsed = now - m_budgetTime;
        m_budget = std::min(burst, m_budget + std::max(0.0, elapsed.count()) * rate);
    }
    m_budgetTime = now;
    if (m_budget < 1)
        return false;
    m_budget -= 1;
    return true;
}

} // namespace quillo::conference
