#include "model/ParticipantMap.h"

#include <algorithm>

namespace quillo {

namespace {

template <typename Entries, typename Match> UserPtr findUser(const Entries& entries, Match match)
{
    auto it = std::find_if(entries.begin(), entries.end(), match);
    return it == entries.end() ? nullptr : it->user;
}

} // namespace

UserPtr ParticipantMap::at(std::string_view key) const
{
    return findUser(m_entries, [&](const Entry& entry) { return entry.key == key; });
}

UserPtr ParticipantMap::byName(std::string_view username) const
{
    // An entry may hold a null user, so the pointer is tested before its name is read.
    return findUser(m_entries, [&](const Entry& entry) { return entry.user && entry.user->username == username; });
}

UserPtr ParticipantMap::byId(std::string_view id) const
{
    return findUser(m_entries, [&](const Entry& entry) { return entry.user && entry.user->id == id; });
}

void ParticipantMap::put(std::string key, UserPtr user)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.key == key; });
    // Swaps the pointer, not the record's contents: a reader holding the earlier UserPtr keeps the
    // earlier record.
    if (it != m_entries.end())
        it->user = std::move(user);
    else
        m_entries.push_back(Entry { std::move(key), std::move(user) });
}

bool ParticipantMap::erase(std::string_view key)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.key == key; });
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

} // namespace quillo
