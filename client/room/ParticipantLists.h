#pragma once
// ParticipantLists: the controller's two lists — the participants of the current room and every
// user online on the conference server — and the two coalesced queries that fill them. It
// reads the replies into the lists and says what a room reply changed; what that means for the
// windows and the call is the controller's.
//
// Room reply: entries whose key is known refresh their record in place; new keys become new
// records; keys the reply lacks leave both lists. All-users reply: every entry replaces what
// the list held under its key, keys the reply lacks leave it. Anything but a record is no
// list (not "everyone left") and changes nothing.

#include "model/ParticipantMap.h"
#include "model/Value.h"
#include "room/ListQuery.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillo {

class NetConnection;
class Timers;

class ParticipantLists {
public:
    struct RoomChange {
        // ENTER_ROOM's record: the room members of the last entry read, and the count.
        Record room;
        bool changed { false }; // a join or a leave
        std::vector<UserPtr> joined; // new keys, in the reply's order
        std::vector<std::string> left; // the names of those gone and not listed again
    };
    using ReplyHandler = std::function<void(const Value& reply)>;

    ParticipantLists(Timers& timers, ReplyHandler onRoomReply, ReplyHandler onAllReply);

    // UPDATE_USER_LIST asks for both lists, UPDATE_ROOMUSER_LIST for the server's only.
    void requestBoth(const std::shared_ptr<NetConnection>& connection);
    void requestAll(const std::shared_ptr<NetConnection>& connection);

    std::optional<RoomChange> applyRoomReply(const Value& reply);
    bool applyAllReply(const Value& reply);

    const ParticipantMapPtr& room() const { return m_room; }
    const ParticipantMapPtr& all() const { return m_all; }
    // The room's participant of that name, or null (also for "").
    UserPtr byName(const std::string& username) const;
    const ListQuery& roomQuery() const { return m_roomQuery; }
    const ListQuery& allQuery() const { return m_allQuery; }

private:
    ParticipantMapPtr m_room { std::make_shared<ParticipantMap>() };
    ParticipantMapPtr m_all { std::make_shared<ParticipantMap>() };
    ListQuery m_roomQuery;
    ListQuery m_allQuery;
};

} // namespace quillo
