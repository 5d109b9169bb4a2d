/*
 * Sends the two list queries and merges their replies into two keyed maps. A reply goes first to
 * the handler given at construction; the maps change only when applyRoomReply or applyAllReply is
 * called with it. Both work alike: they take in the valid entries while noting their keys, then
 * erase the keys that were not noted. A room reply also reaches into the all-users map, but only
 * to remove people.
 */
#include "room/ParticipantLists.h"

#include "common/ConferenceNames.h"
#include "platform/Conference.h"
#include "room/ParticipantEntry.h"

#include <algorithm>
#include <unordered_set>

namespace quillo {

using participant_entry::isEntry;
using participant_entry::text;

ParticipantLists::ParticipantLists(Timers& timers, ReplyHandler onRoomReply, ReplyHandler onAllReply)
    : m_roomQuery(std::string(conference::call::getUserList), timers, std::move(onRoomReply))
    , m_allQuery(std::string(conference::call::getAllUserList), timers, std::move(onAllReply))
{
}

void ParticipantLists::requestBoth(const std::shared_ptr<NetConnection>& connection)
{
    m_roomQuery.request(connection);
    m_allQuery.request(connection);
}

void ParticipantLists::requestAll(const std::shared_ptr<NetConnection>& connection)
{
    m_allQuery.request(connection);
}

UserPtr ParticipantLists::byName(const std::string& username) const
{
    return username.empty() ? nullptr : m_room->byName(username);
}

std::optional<ParticipantLists::RoomChange> ParticipantLists::applyRoomReply(const Value& reply)
{
    // An empty record does pass this test and empties the room; only a reply that is no record
    // leaves the lists alone.
    if (!reply.isRecord())
        return std::nullopt;
    RoomChange change;
    int count = 0;
    std::unordered_set<std::string> listed;
    for (const auto& [key, entry] : reply.asRecord()) {
        // A skipped entry is not noted in `listed` either, so a known key whose entry has lost its
        // `pseudo` is treated as gone below.
        if (!isEntry(entry))
            continue;
        ++count;
        // Overwritten on each pass, so the last valid entry decides the room's members and
        // `totalRoomUser` ends as the full count. With no valid entry the record stays empty.
        change.room.set("id", text(entry["room"]));
        change.room.set("roomtype", text(entry["roomtype"]));
        change.room.set("roomname", text(entry["roomname"]));
        change.room.set("roomowner", text(entry["roomowner"]));
        change.room.set("roomdescription", text(entry["roomdescription"]));
        change.room.set("totalRoomUser", count);
        listed.insert(key);
        if (auto known = m_room->at(key)) {
            // A refresh alone does not set `changed`, even when a flag or the role differs.
            participant_entry::refresh(*known, entry);
            continue;
        }
        auto user = participant_entry::makeUser(entry);
        m_room->put(key, user);
        change.joined.push_back(user);
        change.changed = true;
    }

    // Collected first because erasing would disturb the loop over the map. The copies also keep
    // each user alive, so the name can still be read after the erase.
    std::vector<ParticipantMap::Entry> gone;
    for (const auto& entry : m_room->entries())
        if (!listed.count(entry.key))
            gone.push_back(entry);
    for (const auto& [key, user] : gone) {
        m_room->erase(key);
        m_all->erase(key);
        change.changed = true;
    }
    for (const auto& [key, user] : gone) {
        // A user listed again under a new key (a reconnect, the own entry after a jump) keeps
        // the one window of that name.
        const std::string& name = user->username;
        // Runs once all joins and erasures are done. If "ann" moves from key 4 to key 9, byName
        // finds her under 9 and she is not reported as left; two vanished keys with one name
        // report it once.
        if (!m_room->byName(name) && std::find(change.left.begin(), change.left.end(), name) == change.left.end())
            change.left.push_back(name);
    }
    return change;
}

bool ParticipantLists::applyAllReply(const Value& reply)
{
    if (!reply.isRecord())
        return false;
    std::unordered_set<std::string> listed;
    for (const auto& [key, entry] : reply.asRecord()) {
        if (!isEntry(entry))
            continue;
        listed.insert(key);
        // Always a fresh record, unlike in the room list: a pointer taken from this map earlier
        // keeps the old values.
        m_all->put(key, participant_entry::makeUser(entry));
    }
    std::vector<std::string> gone;
    for (const auto& entry : m_all->entries())
        if (!listed.count(entry.key))
            gone.push_back(entry.key);
    for (const auto& key : gone)
        m_all->erase(key);
    return true;
}

} // namespace quillo
