// One client connection as the conference application keeps it: its peer, the thirteen connect
// parameters it joined with (updated by its presence reports), the room it connected to and its
// call budget.
#pragma once

#include "conference/Peer.h"
#include "conference/RoomVideo.h"

#include "rtmp/Amf0.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillo::conference {

using ConnectionId = std::uint64_t;

// The connect parameters, in their order on the wire, with the values a record made from an id
// and a name alone would have.
struct Profile {
    std::string id;
    std::string username;
    std::string role = "user";
    bool videoActive = true;
    bool audioActive = true;
    bool onlineStatus = true;
    bool streamrotation = true;
    std::string room = "1";
    std::string roomtype = "1";
    std::string roomname = "1";
    std::string roomowner = "1";
    std::string roomdescription = "1";
    std::string peerId = "1";
};

class Participant {
public:
    // `node`: this node's id when several share the rooms ("" alone), so that entry keys stay
    // unique across nodes.
    Participant(ConnectionId key, Peer& peer, std::string_view node = {})
        : m_key(key)
        , m_peer(&peer)
        , m_entryKey("u" + std::to_string(key) + (node.empty() ? "" : "." + std::string(node)))
    {
    }

    ConnectionId key() const { return m_key; }
    Peer& peer() const { return *m_peer; }

    // Accepted into a room: roomId is the id from the connect address ("12" for …/room12).
    void join(std::string roomId, Profile profile);
    bool joined() const { return m_joined; }
    const std::string& roomId() const { return m_roomId; }
    const Profile& profile() const { return m_profile; }
    // For changing the profile (and so the entry).
    Profile& editProfile()
    {
        m_encodedEntry.clear();
        return m_profile;
    }

    // The key of this participant's entry in list replies: the same for the whole connection.
    const std::string& entryKey() const { return m_entryKey; }
    // The participant entry: flags as the texts "true"/"false", `room` the room connected to.
    rtmp::AmfValue entry() const;
    // entryKey() and entry() as one encoded object member (rtmp::encodeMember), kept until the
    // profile changes: list replies join these instead of encoding every entry on every call.
    rtmp::ByteSpan encodedEntry() const;

    // Token bucket over calls: false when the client calls faster than rate (burst at once).
    bool takeCall(std::chrono::steady_clock::time_point now, double rate, double burst);
    // Counts a malformed or refused call; returns the count so far.
    unsigned strike() { return ++m_strikes; }

    // Whether the client has made a presence report yet (its first one always goes out: the
    // client waits for its echo before it asks for the lists).
    bool reported() const { return m_reported; }
    void markReported() { m_reported = true; }

    // The newest sliced fan-out (ConferenceApp) this participant has been sent, or that began
    // before it joined.
    std::uint64_t fanoutHeard() const { return m_fanoutHeard; }
    void setFanoutHeard(std::uint64_t sequence) { m_fanoutHeard = sequence; }

    // A presence report of this connection that went only to its sender, the account being in
    // fan-out debt: it goes to the room or to everyone once the debt is paid.
    enum class PresenceOwed { None, Room, Everyone };
    PresenceOwed presenceOwed() const { return m_presenceOwed; }
    void owePresence(PresenceOwed owed) { m_presenceOwed = std::max(m_presenceOwed, owed); }
    void clearPresenceOwed() { m_presenceOwed = PresenceOwed::None; }

    // Between a connect and the web service's answer about it.
    void markAdmitting() { m_admitting = true; }
    bool admitting() const { return m_admitting; }

    // Another node of the cluster, connected to pull streams from this one (never joins a room).
    // Another node, here to play the one stream its token names.
    void markNode(std::string node, std::string stream)
    {
        m_node = std::move(node);
        m_nodeStream = std::move(stream);
    }
    const std::string& nodeStream() const { return m_nodeStream; }
    const std::string& node() const { return m_node; }
    bool isNode() const { return !m_node.empty(); }

    // Whom this member banned or was banned by (from the web service at admission).
    const BanRelations& bans() const { return m_bans; }
    void setBans(BanRelations bans) { m_bans = std::move(bans); }

    // Set once the application has asked the peer to close: further input is ignored.
    void markClosing() { m_closing = true; }
    bool closing() const { return m_closing; }

private:
    ConnectionId m_key;
    Peer* m_peer;
    std::string m_entryKey;
    Profile m_profile;
    mutable rtmp::Bytes m_encodedEntry; // empty: not made yet, or the profile changed
    std::string m_roomId;
    std::string m_node;
    std::string m_nodeStream;
    BanRelations m_bans { {}, false }; // not known until the web service says
    bool m_joined = false;
    bool m_admitting = false;
    bool m_reported = false;
    bool m_closing = false;
    unsigned m_strikes = 0;
    std::uint64_t m_fanoutHeard = 0;
    PresenceOwed m_presenceOwed = PresenceOwed::None;
    double m_budget = -1; // calls left; negative until the first call fills the bucket
    std::chrono::steady_clock::time_point m_budgetTime {};
};

} // namespace quillo::conference
