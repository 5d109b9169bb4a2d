/*
 * Turns a form body into a reply. handle() and handleFromCache() share process(), which decodes
 * the fields, checks the token where the endpoint asks for one, charges writes to the account's
 * rate and lets dispatch() pick the endpoint group. The cached variant sets cacheOnly, so that a
 * step needing the storage throws CacheMiss instead. The endpoint groups share the hasher, token
 * key, login limiters and reply cache through m_services. GET documents bypass all this in
 * document().
 */
#include "web/WebService.h"

#include <spdlog/spdlog.h>

#include "common/Token.h"

namespace quillo::web {

namespace {

// The endpoints that change what others see or what is stored.
bool isWrite(Endpoint endpoint)
{
    // process() charges just these endpoints to the account's write rate. A new endpoint falls to
    // the default and goes uncounted until it is listed here.
    switch (endpoint) {
    case Endpoint::CreateRoom:
    case Endpoint::UpdateRoom:
    case Endpoint::DeleteRoom:
    case Endpoint::DeleteAllRooms:
    case Endpoint::ChangeProfile:
    case Endpoint::AddContact:
    case Endpoint::DeleteContact:
    case Endpoint::DeleteAllContacts:
    case Endpoint::AddWall:
    case Endpoint::DeleteWall:
    case Endpoint::AddBan:
    case Endpoint::DeleteBan:
        return true;
    default:
        return false;
    }
}

} // namespace

// Members initialize in the order the class declares them, and that order matters: `options` is
// moved from first, so everything after reads m_options, and m_services must follow the limiters
// and the cache it is given but precede the endpoint groups that take it.
WebService::WebService(Storage& storage, PasswordHasher& hasher, Metrics& metrics, WebServiceOptions options)
    : m_storage(storage)
    , m_metrics(metrics)
    , m_options(std::move(options))
    , m_tokenKey(m_options.secret)
    , m_configDocument(makeConfigDocument(m_options.config))
    , m_loginByName(m_options.loginLimits.burstPerName, m_options.loginLimits.refillPerName, 100000, m_options.clock)
    , m_loginByAddress(m_options.loginLimits.burstPerAddress, m_options.loginLimits.refillPerAddress, 100000, m_options.clock)
    , m_writesByAccount(m_options.writeLimits.burst, m_options.writeLimits.refill, 100000, m_options.clock)
    , m_replies(m_options.cacheTtl, 4096, m_options.clock)
    , m_accounts(m_options.accountCacheTtl, 65536, m_options.clock)
    , m_services { m_storage, hasher, m_tokenKey, m_options.tokenLifetime, m_options.clock, m_loginByName, m_loginByAddress,
        m_replies }
    , m_accountEndpoints(m_services)
    , m_roomEndpoints(m_services)
    , m_wallEndpoints(m_services)
    , m_contacts(m_services, kContactRelation)
    , m_bans(m_services, kBanRelation)
    , m_conferenceEndpoints(m_services)
{
    // Checked after all members are built; the throw abandons the half-made service. 16 bytes
    // pass, 15 do not.
    if (m_options.secret.size() < 16)
        throw std::invalid_argument("token secret too short");
}

Reply WebService::document(Endpoint endpoint)
{
    switch (endpoint) {
    case Endpoint::ConfigDocument:
        return Reply { 200, "application/xml; charset=utf-8", m_configDocument };
    // Each call asks the storage anew, and the status code alone tells the outcome: 200 when it
    // answers, 503 when it does not.
    case Endpoint::Health:
        if (m_storage.ping())
            return Reply { 200, "text/plain; charset=utf-8", "ok\n" };
        return Reply { 503, "text/plain; charset=utf-8", "database unavailable\n" };
    case Endpoint::Metrics:
        return Reply { 200, "text/plain; version=0.0.4; charset=utf-8", m_metrics.render() };
    default:
        return httpError(405, "use POST");
    }
}

// The limiters change one after another, so a request in between may meet new login limits and the
// old write limit. m_options keeps the starting values.
void WebService::setLimits(const LoginLimits& login, const WriteLimits& writes)
{
    m_loginByName.setLimits(login.burstPerName, login.refillPerName);
    m_loginByAddress.setLimits(login.burstPerAddress, login.refillPerAddress);
    m_writesByAccount.setLimits(writes.burst, writes.refill);
}

Reply WebService::handle(Endpoint endpoint, std::string_view body, std::string_view address)
{
    return process(endpoint, body, address, false);
}

bool WebService::answersOnLoop(Endpoint endpoint) const
{
    // If reads may wait, one slow read would hold up everything else on the loop, so no endpoint
    // qualifies.
    if (!m_storage.database().readsWithoutWaiting())
        return false;
    // Reads of one indexed statement or a few; searches (they scan), translation (a child
    // process) and everything that writes or hashes stay on the pools.
    switch (endpoint) {
    case Endpoint::LoadRoom:
    case Endpoint::Rooms:
    case Endpoint::RoomDirectory:
    case Endpoint::LoadWall:
    case Endpoint::Profile:
    case Endpoint::Contacts:
    case Endpoint::LoadBans:
    case Endpoint::ConferenceAdmit:
    case Endpoint::RevokedAccounts:
    case Endpoint::RoomChanges:
        return true;
    // An endpoint not listed goes to a pool, the slower but harmless choice for one that might
    // block.
    default:
        return false;
    }
}

// An empty result means "ask handle()", not a failure. Refusals found on the way, such as a
// malformed body or a repeated field, are final replies and are returned as they are.
std::optional<Reply> WebService::handleFromCache(Endpoint endpoint, std::string_view body, std::string_view address)
{
    if (!m_replies.enabled()
        || (endpoint != Endpoint::Rooms && endpoint != Endpoint::RoomDirectory && endpoint != Endpoint::LoadWall
            && endpoint != Endpoint::LoadRoom))
        return std::nullopt;
    try {
        return process(endpoint, body, address, true);
    } catch (const CacheMiss&) {
        // process() has no handler for CacheMiss, so it unwinds to here from authorize() or an
        // endpoint alike.
        return std::nullopt;
    }
}

Reply WebService::process(Endpoint endpoint, std::string_view body, std::string_view address, bool cacheOnly)
{
    const EndpointInfo& endpointInfo = info(endpoint);
    if (endpointInfo.get)
        return httpError(405, "use GET");
    auto decoded = form::decode(body, kFormLimits);
    if (!decoded.ok()) {
        unsigned code = decoded.error == form::DecodeError::BodyTooLarge ? 413 : 400;
        return httpError(code, form::describe(decoded.error));
    }
    // A name given twice is ambiguous (which one did the token check see?): refuse it.
    for (std::size_t i = 0; i < decoded.fields.size(); ++i) {
        // Compares each pair of names once: with user, token, user the match comes at i = 0, k =
        // 2. The cost is quadratic, but decode() has already applied kFormLimits.
        for (std::size_t k = i + 1; k < decoded.fields.size(); ++k) {
            if (decoded.fields[i].name == decoded.fields[k].name)
                return statusReply("invalid");
        }
    }
    // Declared outside the try block so that the DatabaseError handler can still see which actor
    // was set.
    Request context { std::move(decoded.fields), address, std::nullopt, cacheOnly };
    try {
        if (endpointInfo.access == Access::Token) {
            context.actor = authorize(context);
            if (!context.actor)
                return statusReply("denied");
            // isWrite() comes first, so reads take nothing from the limiter. The charge falls
            // before dispatch, so a write later refused as invalid still counts. With the default
            // burst of 30, a 31st write straight after the others gets "busy".
            if (isWrite(endpoint) && !m_writesByAccount.tryAcquire(std::to_string(context.actor->id))) {
                spdlog::warn("{}: account {} writes too fast", endpointInfo.label, context.actor->id);
                return statusReply("busy");
            }
        }
        return dispatch(endpoint, context);
    } catch (const InvalidRequest&) {
        return statusReply("invalid");
    } catch (const DatabaseError& error) {
        // Another node may have deleted the acting account after this node's check (the write
        // then breaks a reference to it): that is a refusal, not an outage.
        if (context.actor && !actorStillExists(*context.actor))
            return statusReply("denied");
        // Requests without an actor, such as those on endpoints that take no token, also end here.
        spdlog::error("{}: database error: {}", endpointInfo.label, error.what());
        return httpError(503, "storage unavailable, try again");
    }
}

bool WebService::actorStillExists(const Account& actor)
{
    try {
        return m_storage.accountById(actor.id).has_value();
    } catch (const DatabaseError&) {
        return true; // the storage is down: the outage is the answer
    }
}

std::optional<Account> WebService::authorize(const Request& context)
{
    const form::Fields& fields = context.fields;
    auto token = form::find(fields, "token");
    if (!token)
        return std::nullopt;
    auto claims = verifyToken(m_tokenKey, *token, std::chrono::time_point_cast<std::chrono::seconds>(m_options.clock.wall()));
    if (!claims)
        return std::nullopt;
    auto id = parseId(claims->id);
    if (!id)
        return std::nullopt;
    // The account must still exist under that name: a deleted account's tokens die with it.
    const std::string key = "a" + claims->id;
    // Read before the account is fetched: if a write moves the generation meanwhile, the entry is
    // filed under the older one and old data does not pass as current.
    const auto generation = m_storage.generation();
    auto cached = m_accounts.find(key, generation);
    std::optional<Account> account;
    if (cached) {
        account = *cached;
    } else {
        // Thrown before the storage is touched, which keeps the cache-only path free of database
        // access.
        if (context.cacheOnly)
            throw CacheMiss {};
        account = m_storage.accountById(*id);
        // A missing account is not remembered, so a token for a deleted id asks the storage each
        // time.
        if (account)
            m_accounts.store(key, generation, std::make_shared<const Account>(*account));
    }
    // Applied to cached accounts too. A token issued under an earlier name fails here even though
    // its id still matches.
    if (!account || account->reserved || account->name != claims->username)
        return std::nullopt;
    // Every field that names the acting user must name the token's user.
    for (std::string_view field : { "owner", "user", "pseudo", "username" }) {
        // Absent or empty fields pass. For a token of "anna", user=ben is denied and owner= is
        // not. An endpoint that must name somebody else therefore needs a field outside this list.
        auto value = form::find(fields, field);
        if (value && !value->empty() && *value != account->name)
            return std::nullopt;
    }
    return account;
}

Reply WebService::dispatch(Endpoint endpoint, Request& context)
{
    switch (endpoint) {
    case Endpoint::LoadRoom:
        return m_roomEndpoints.loadRoom(context);
    case Endpoint::Login:
        return m_accountEndpoints.login(context);
    case Endpoint::Register:
        return m_accountEndpoints.registration(context);
    case Endpoint::Rooms:
    // The handler is not told which of the two endpoints was called, so both get the same
    // treatment.
    case Endpoint::RoomDirectory:
        return m_roomEndpoints.rooms(context);
    case Endpoint::CreateRoom:
        return m_roomEndpoints.createRoom(context);
    case Endpoint::UpdateRoom:
        return m_roomEndpoints.updateRoom(context);
    case Endpoint::DeleteRoom:
        return m_roomEndpoints.deleteRoom(context);
    case Endpoint::DeleteAllRooms:
        return m_roomEndpoints.deleteAllRooms(context);
    case Endpoint::RoomVideo:
        return m_roomEndpoints.roomVideo(context);
    case Endpoint::SearchUsers:
        return m_accountEndpoints.searchUsers(context);
    case Endpoint::Profile:
        return m_accountEndpoints.profile(context);
    case Endpoint::ChangeProfile:
        return m_accountEndpoints.changeProfile(context);
    case Endpoint::AddContact:
        return m_contacts.add(context);
    case Endpoint::DeleteContact:
        return m_contacts.remove(context);
    case Endpoint::Contacts:
        return m_contacts.list(context);
    case Endpoint::DeleteAccount:
        return m_accountEndpoints.deleteAccount(context);
    case Endpoint::DeleteAllContacts:
        return m_contacts.removeAll(context);
    case Endpoint::AddWall:
        return m_wallEndpoints.addWall(context);
    case Endpoint::DeleteWall:
        return m_wallEndpoints.deleteWall(context);
    case Endpoint::LoadWall:
        return m_wallEndpoints.loadWall(context);
    case Endpoint::AddBan:
        return m_bans.add(context);
    case Endpoint::DeleteBan:
        return m_bans.remove(context);
    case Endpoint::LoadBans:
        return m_bans.list(context);
    case Endpoint::CheckBans:
        return m_bans.bansConcerning(context);
    case Endpoint::Translate:
        // Dereferences the actor, so this endpoint must be declared with Access::Token. A null
        // translator is allowed and makes every pair missing; the account id as text is what the
        // translator counts requests by.
        return formReply(translateReplyBody(m_options.translator.get(), context.fields, std::to_string(context.actor->id)));
    case Endpoint::ConferenceAdmit:
        return m_conferenceEndpoints.conferenceAdmit(context);
    case Endpoint::RevokedAccounts:
        return m_conferenceEndpoints.revokedAccounts(context);
    case Endpoint::RoomChanges:
        return m_conferenceEndpoints.roomChanges(context);
    // process() has already turned GET endpoints away; this covers a value that has no case above.
    default:
        return httpError(405, "use GET");
    }
}

} // namespace quillo::web
