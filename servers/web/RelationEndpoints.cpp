/*
 * Answers the requests that add, remove and list an account's contacts or bans. The handlers read
 * the form fields, call storage through the member pointers of their RelationKind and write a
 * status with the other name or a counted list. The owner is the request's actor, which must be
 * set before the handlers that use it run.
 */
#include "web/RelationEndpoints.h"

#include "common/TextLimits.h"

namespace quillo::web {

namespace {

constexpr std::size_t kMaxContacts = 1000;
constexpr std::size_t kMaxBans = 1000;

// The line after the switch is reached only for a value outside the enumerators; without a
// default, compilers can warn when a new one is not handled.
const char* relationStatus(AddRelationResult result)
{
    switch (result) {
    case AddRelationResult::Added:
        return "ok";
    case AddRelationResult::AlreadyThere:
        return "exists";
    case AddRelationResult::NoSuchUser:
        return "nouser";
    case AddRelationResult::Self:
        return "self";
    }
    return "error";
}

} // namespace

// Listing needs a function of its own, as contacts and bans are different records: each lambda
// passes the name and device on as plain strings.
const RelationKind kContactRelation {
    .actorField = "user",
    .otherField = "friend",
    .missing = "nocontact",
    .maxListed = kMaxContacts,
    .add = &Storage::addContact,
    .remove = &Storage::deleteContact,
    .list =
        [](Storage& storage, std::int64_t owner, std::size_t limit,
            const std::function<void(const std::string&, const std::string&)>& row) {
            for (const auto& contact : storage.contacts(owner, limit))
                row(contact.name, contact.peerId);
        },
    .removeAll = &Storage::deleteContactsOf,
};

const RelationKind kBanRelation {
    .actorField = "pseudo",
    .otherField = "bannuser",
    .missing = "noban",
    .maxListed = kMaxBans,
    .add = &Storage::addBan,
    .remove = &Storage::deleteBan,
    .list =
        [](Storage& storage, std::int64_t owner, std::size_t limit,
            const std::function<void(const std::string&, const std::string&)>& row) {
            for (const auto& ban : storage.bansBy(owner, limit))
                row(ban.banned, ban.peerId);
        },
    .removeAll = nullptr,
};

Reply RelationEndpoints::add(Request& context)
{
    // The returned name is dropped. The row is written for context.actor->id, so this field cannot
    // choose another owner.
    context.text(m_kind.actorField, 40, TextKind::Name, true);
    auto other = context.text(m_kind.otherField.text(), 40, TextKind::Name, true);
    std::string body
        = status(relationStatus((m_services.storage.*m_kind.add)(context.actor->id, other, m_services.nowSeconds())));
    form::appendEncoded(body, m_kind.otherField.text(), other);
    return formReply(std::move(body));
}

Reply RelationEndpoints::remove(Request& context)
{
    context.text(m_kind.actorField, 40, TextKind::Name, true);
    auto other = context.text(m_kind.otherField.text(), 40, TextKind::Name);
    // Deleting what is not there is no HTTP error: the body just carries "nocontact" or "noban" as
    // its status.
    std::string body = status((m_services.storage.*m_kind.remove)(context.actor->id, other) ? "ok" : m_kind.missing);
    form::appendEncoded(body, m_kind.otherField.text(), other);
    return formReply(std::move(body));
}

Reply RelationEndpoints::list(Request& context)
{
    context.text("pseudo", 40, TextKind::Name, true);
    std::string body = status("ok");
    form::CountedListWriter list(body);
    m_kind.list(m_services.storage, context.actor->id, m_kind.maxListed, [&](const std::string& name, const std::string& peerId) {
        list.add(m_kind.otherField, name);
        list.add("PeerID", peerId);
        // Ends one entry; each pair of name and PeerID needs its own call.
        list.next();
    });
    list.finish();
    return formReply(std::move(body));
}

Reply RelationEndpoints::removeAll(Request& context)
{
    context.text(m_kind.actorField, 40, TextKind::Name, true);
    // Bans have a null pointer here, and calling through it would be undefined behaviour.
    if (!m_kind.removeAll)
        return httpError(405, "not offered");
    auto deleted = (m_services.storage.*m_kind.removeAll)(context.actor->id);
    std::string body = status("ok");
    form::appendEncoded(body, "deleted", std::to_string(deleted));
    return formReply(std::move(body));
}

Reply RelationEndpoints::bansConcerning(Request& context)
{
    context.text("pseudo", 40, TextKind::Name);
    auto peerId = context.text("PeerID", text_limits::kPeerIdChars, TextKind::Name);
    std::string body = status("ok");
    form::CountedListWriter list(body);
    // Without a PeerID storage is not asked, and the reply is an empty list with status "ok".
    if (!peerId.empty()) {
        for (const auto& relation : m_services.storage.bansConcerning(peerId, m_kind.maxListed)) {
            list.add("bannuser", relation.banned);
            list.add("banner", relation.banner);
            list.next();
        }
    }
    list.finish();
    return formReply(std::move(body));
}

} // namespace quillo::web
