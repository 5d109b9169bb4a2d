// Relations of an account to other accounts by name: its contacts and its bans. Both are
// served the same way (add, delete, list, delete all), told apart by a RelationKind that names
// their fields, statuses and storage calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "web/Request.h"

namespace quillo::web {

struct RelationKind {
    std::string_view actorField; // names the acting user in writes
    form::EntryName otherField; // names the other account, in requests and in the list
    std::string_view missing; // the status of deleting what is not there
    std::size_t maxListed;
    AddRelationResult (Storage::*add)(std::int64_t owner, std::string_view other, std::int64_t now);
    bool (Storage::*remove)(std::int64_t owner, std::string_view other);
    // Calls `row` with (other's name, other's device) for each of the owner's relations.
    void (*list)(Storage& storage, std::int64_t owner, std::size_t limit,
        const std::function<void(const std::string& name, const std::string& peerId)>& row);
    std::int64_t (Storage::*removeAll)(std::int64_t owner); // nullptr: not offered
};

// Contacts: "friend" names the other, the writer is "user".
extern const RelationKind kContactRelation;
// Bans: "bannuser" names the banned account, the banner is "pseudo". The banned device is the
// server's own record, never what the client sends.
extern const RelationKind kBanRelation;

class RelationEndpoints : public EndpointGroup {
public:
    RelationEndpoints(EndpointServices& services, const RelationKind& kind)
        : EndpointGroup(services)
        , m_kind(kind)
    {
    }

    Reply add(Request& request);
    Reply remove(Request& request);
    Reply list(Request& request);
    Reply removeAll(Request& request);
    // Bans only: who banned the device `PeerID`, and whom.
    Reply bansConcerning(Request& request);

private:
    const RelationKind& m_kind;
};

} // namespace quillo::web
