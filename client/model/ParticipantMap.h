#pragma once
// ParticipantMap: the conference server's participant entries, entry key → QuilloUser, in the
// order the server listed them. The participants controller owns and refreshes it; the map
// travels by reference in events, so its readers (chat board, menu bar, shell) see refreshes in
// place. A key that stays keeps its record object, so a reader holding a QuilloUser keeps
// seeing that participant's current values.

#include "model/QuilloUser.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

class ParticipantMap final : public Object {
public:
    struct Entry {
        std::string key;
        UserPtr user;
    };

    const std::vector<Entry>& entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    // Null where there is none.
    UserPtr at(std::string_view key) const;
    UserPtr byName(std::string_view username) const; // the first entry with that user name
    UserPtr byId(std::string_view id) const; // the first entry with that id

    // Puts `user` under `key`: a new key goes last, a known key keeps its place.
    void put(std::string key, UserPtr user);
    // False when there was no such key.
    bool erase(std::string_view key);
    void clear() { m_entries.clear(); }

private:
    std::vector<Entry> m_entries;
};

using ParticipantMapPtr = std::shared_ptr<ParticipantMap>;

} // namespace quillo
