#pragma once
// RoomConnection: the shell's link to the conference — the connect attempts (the first entry
// and each jump), the current connection with the callbacks bound to it, and the jump timer.
//
// Only the latest attempt is heard: starting a new one, or closing the current connection,
// first drops the earlier join's subscription and then closes its connection, so the echo of
// a closure the shell made itself, or the late success of a superseded jump, never reaches
// the shell. abandon() ends everything at once (the teardown).
//
//   RoomConnection room(platform.conference, platform.timers);
//   room.onComplete = [&](RoomConnection::Attempt a) { … room.connection() … };
//   room.onCanceled = [&](const std::string& code, const std::string& why) { … };
//   room.connect(user, activeRoom, rtmpUrl, RoomConnection::Attempt::First);

#include "model/QuilloUser.h"
#include "model/RoomRecord.h"
#include "platform/Conference.h"
#include "platform/Timers.h"
#include "shell/ConferenceCallbacks.h"
#include "shell/QuilloRoomJoin.h"

#include <functional>
#include <memory>
#include <string>

namespace quillo {

class RoomConnection {
public:
    enum class Attempt { First, Jump };
    static constexpr const char* kConnectRejected = "NetConnection.Connect.Rejected";

    RoomConnection(Conference& conference, Timers& timers);
    ~RoomConnection();
    RoomConnection(const RoomConnection&) = delete;
    RoomConnection& operator=(const RoomConnection&) = delete;

    // A connect attempt; an attempt still pending is abandoned first.
    void connect(UserPtr user, const RoomRecord& room, const std::string& rtmpUrl, Attempt attempt);
    // The jump's reconnect runs on the first tick of the 0 ms update timer, after the current
    // event has been handled to the end; the timer stops on that tick.
    void scheduleJump(std::function<void()> tick);
    bool jumpScheduled() const { return m_updateTimer.running(); }

    // The current connection (held from its success until it is closed), or null.
    const std::shared_ptr<NetConnection>& connection() const { return m_connection; }
    bool connected() const { return m_connection && m_connection->connected(); }
    bool pending() const { return m_pending != nullptr; }
    // Closes and forgets the current connection without hearing about it again.
    void closeConnection();
    // Stops the jump timer, abandons a pending attempt and closes the current connection.
    void abandon();

    ConferenceCallbacks& callbacks() { return m_callbacks; }

    // The latest attempt succeeded: it is the current connection now, callbacks bound.
    std::function<void(Attempt attempt)> onComplete;
    // The latest attempt failed or was refused, or the current connection ended.
    std::function<void(const std::string& code, const std::string& description)> onCanceled;

private:
    struct Join {
        std::unique_ptr<QuilloRoomJoin> join;
        Subscriptions subscriptions;
        Attempt attempt { Attempt::First };
    };
    static void drop(std::unique_ptr<Join>& join);
    void completed(Join* join);
    void canceled(Join* join, const Value& payload);

    Conference& m_conference;
    Timer m_updateTimer;
    Subscription m_tick;
    std::function<void()> m_jumpTick;
    std::unique_ptr<Join> m_pending; // the attempt under way
    std::unique_ptr<Join> m_current; // the join of the current connection
    std::unique_ptr<Join> m_spent; // the last join that ended while it reported
    std::shared_ptr<NetConnection> m_connection;
    ConferenceCallbacks m_callbacks;
};

} // namespace quillo
