#include "web/WebService.h"

#include <array>
#include <charconv>
#include <cstring>
#include <ctime>

#include <spdlog/spdlog.h>

#include "common/Text.h"
#include "common/Token.h"

namespace quillo::web {

namespace {

constexpr std::size_t kMaxRooms = 1000;
constexpr std::size_t kMaxWallMessages = 500;
constexpr std::size_t kMaxContacts = 1000;
constexpr std::size_t kMaxSearchHits = 50;
constexpr std::size_t kMaxBans = 1000;

// What the texts of a form may hold. Names are what people see and type: no control characters.
enum class TextKind { Name, Free };

struct InvalidRequest { };
struct CacheMiss { }; // thrown on the cache-only path where storage would be needed

std::size_t codePoints(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

bool hasControl(std::string_view text)
{
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

std::optional<std::int64_t> parseId(std::string_view text)
{
    std::int64_t value = 0;
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

std::string status(std::string_view value)
{
    std::string body;
    form::appendEncoded(body, "status", value);
    return body;
}

Reply formReply(std::string body) { return Reply { 200, Reply {}.contentType, std::move(body), nullptr }; }
Reply formReply(std::shared_ptr<const std::string> body) { return Reply { 200, Reply {}.contentType, {}, std::move(body) }; }
Reply statusReply(std::string_view value) { return formReply(status(value)); }

Reply httpError(unsigned code, std::string_view reason)
{
    return Reply { code, "text/plain; charset=utf-8", std::string(reason) + "\n" };
}

const char* relationStatus(AddRelationResult result)
{
    switch (result) {
    case AddRelationResult::Added: return "ok";
    case AddRelationResult::AlreadyThere: return "exists";
    case AddRelationResult::NoSuchUser: return "nouser";
    case AddRelationResult::Self: return "self";
    }
    return "error";
}

// The endpoints that change what others see or what is stored.
bool isWrite(Endpoint endpoint)
{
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

bool isCleanUtf8(std::string_view text)
{
    return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}

bool isDeviceId(std::string_view text)
{
    if (text.empty() || text.size() > 64)
        return false;
    for (char c : text) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '-'
            || c == '.' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

std::string wallTimeText(std::int64_t unixSeconds)
{
    // localtime_r takes the C library's time-zone lock on every call, and a wall shows hundreds
    // of times: each thread keeps the texts of the seconds it converted last.
    struct Converted {
        std::int64_t seconds { -1 };
        char text[20] {};
    };
    thread_local std::array<Converted, 512> recent;
    Converted& slot = recent[static_cast<std::uint64_t>(unixSeconds) % recent.size()];
    if (slot.seconds == unixSeconds && unixSeconds >= 0)
        return slot.text;
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local {};
    localtime_r(&t, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    if (unixSeconds >= 0 && length > 0 && length < sizeof slot.text) {
        slot.seconds = unixSeconds;
        std::memcpy(slot.text, text, length + 1);
    }
    return text;
}

// One request's decoded fields, with the checks every handler uses.
struct WebService::Context {
    form::Fields fields;
    std::string_view address;
    std::optional<Account> actor; // the token's account, for Access::Token endpoints
    bool cacheOnly { false };

    std::string_view get(std::string_view name) const { return form::find(fields, name).value_or(std::string_view()); }

    // The field's text, checked: clean UTF-8, at most `maxChars` characters, no control
    // characters in names, and present when `required`. A failed check answers "invalid".
    std::string_view text(std::string_view name, std::size_t maxChars, TextKind kind = TextKind::Free, bool required = false) const
    {
        std::string_view value = get(name);
        if ((required && value.empty()) || !isCleanUtf8(value) || codePoints(value) > maxChars
            || (kind == TextKind::Name && hasControl(value)))
            throw InvalidRequest {};
        return value;
    }

    std::int64_t id(std::string_view name) const
    {
        auto value = parseId(get(name));
        if (!value)
            throw InvalidRequest {};
        return *value;
    }

    std::optional<std::int64_t> optionalId(std::string_view name) const
    {
        if (get(name).empty())
            return std::nullopt;
        return id(name);
    }
};

WebService::WebService(Storage& storage, PasswordHasher& hasher, Metrics& metrics, WebServiceOptions options)
    : m_storage(storage)
    , m_hasher(hasher)
    , m_metrics(metrics)
    , m_options(std::move(options))
    , m_tokenKey(m_options.secret)
    , m_configDocument(makeConfigDocument(m_options.config))
    , m_loginByName(m_options.loginLimits.burstPerName, m_options.loginLimits.refillPerName)
    , m_loginByAddress(m_options.loginLimits.burstPerAddress, m_options.loginLimits.refillPerAddress)
    , m_writesByAccount(m_options.writeLimits.burst, m_options.writeLimits.refill)
    , m_replies(m_options.cacheTtl, 4096)
    , m_accounts(m_options.accountCacheTtl, 65536)
{
    if (m_options.secret.size() < 16)
        throw std::invalid_argument("token secret too short");
}

std::int64_t WebService::nowSeconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(m_options.clock().time_since_epoch()).count();
}

Reply WebService::document(Endpoint endpoint)
{
    switch (endpoint) {
    case Endpoint::ConfigDocument:
        return Reply { 200, "application/xml; charset=utf-8", m_configDocument };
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

Reply WebService::handle(Endpoint endpoint, std::string_view body, std::string_view address)
{
    return process(endpoint, body, address, false);
}

bool WebService::answersOnLoop(Endpoint endpoint) const
{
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
        return true;
    default:
        return false;
    }
}

std::optional<Reply> WebService::handleFromCache(Endpoint endpoint, std::string_view body, std::string_view address)
{
    if (!m_replies.enabled()
        || (endpoint != Endpoint::Rooms && endpoint != Endpoint::RoomDirectory && endpoint != Endpoint::LoadWall
            && endpoint != Endpoint::LoadRoom))
        return std::nullopt;
    try {
        return process(endpoint, body, address, true);
    } catch (const CacheMiss&) {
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
        for (std::size_t k = i + 1; k < decoded.fields.size(); ++k) {
            if (decoded.fields[i].name == decoded.fields[k].name)
                return statusReply("invalid");
        }
    }
    Context context { std::move(decoded.fields), address, std::nullopt, cacheOnly };
    try {
        if (endpointInfo.access == Access::Token) {
            context.actor = authorize(context);
            if (!context.actor)
                return statusReply("denied");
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

std::optional<Account> WebService::authorize(const Context& context)
{
    const form::Fields& fields = context.fields;
    auto token = form::find(fields, "token");
    if (!token)
        return std::nullopt;
    auto claims = verifyToken(m_tokenKey, *token,
        std::chrono::time_point_cast<std::chrono::seconds>(m_options.clock()));
    if (!claims)
        return std::nullopt;
    auto id = parseId(claims->id);
    if (!id)
        return std::nullopt;
    // The account must still exist under that name: a deleted account's tokens die with it.
    const std::string key = "a" + claims->id;
    const auto generation = m_storage.generation();
    auto cached = m_accounts.find(key, generation);
    std::optional<Account> account;
    if (cached) {
        account = *cached;
    } else {
        if (context.cacheOnly)
            throw CacheMiss {};
        account = m_storage.accountById(*id);
        if (account)
            m_accounts.store(key, generation, std::make_shared<const Account>(*account));
    }
    if (!account || account->reserved || account->name != claims->username)
        return std::nullopt;
    // Every field that names the acting user must name the token's user.
    for (std::string_view field : { "owner", "user", "pseudo", "username" }) {
        auto value = form::find(fields, field);
        if (value && !value->empty() && *value != account->name)
            return std::nullopt;
    }
    return account;
}

std::string WebService::issueToken(const Account& account)
{
    auto expiry = std::chrono::time_point_cast<std::chrono::seconds>(m_options.clock()) + m_options.tokenLifetime;
    return makeToken(m_tokenKey, std::to_string(account.id), account.name, expiry);
}

template <class Make>
std::shared_ptr<const std::string> WebService::cachedBody(const Context& context, const std::string& key, Make&& make)
{
    if (!m_replies.enabled())
        return std::make_shared<const std::string>(make());
    const auto generation = m_storage.generation();
    if (auto cached = m_replies.find(key, generation))
        return cached;
    if (context.cacheOnly)
        throw CacheMiss {};
    auto body = std::make_shared<const std::string>(make());
    m_replies.store(key, generation, body);
    return body;
}

Reply WebService::dispatch(Endpoint endpoint, Context& context)
{
    switch (endpoint) {
    case Endpoint::LoadRoom: return loadRoom(context);
    case Endpoint::Login: return login(context);
    case Endpoint::Register: return registration(context);
    case Endpoint::Rooms:
    case Endpoint::RoomDirectory: return rooms(context);
    case Endpoint::CreateRoom: return createRoom(context);
    case Endpoint::UpdateRoom: return updateRoom(context);
    case Endpoint::DeleteRoom: return deleteRoom(context);
    case Endpoint::DeleteAllRooms: return deleteAllRooms(context);
    case Endpoint::SearchUsers: return searchUsers(context);
    case Endpoint::Profile: return profile(context);
    case Endpoint::ChangeProfile: return changeProfile(context);
    case Endpoint::AddContact: return addContact(context);
    case Endpoint::DeleteContact: return deleteContact(context);
    case Endpoint::Contacts: return contacts(context);
    case Endpoint::DeleteAccount: return deleteAccount(context);
    case Endpoint::DeleteAllContacts: return deleteAllContacts(context);
    case Endpoint::AddWall: return addWall(context);
    case Endpoint::DeleteWall: return deleteWall(context);
    case Endpoint::LoadWall: return loadWall(context);
    case Endpoint::AddBan: return addBan(context);
    case Endpoint::DeleteBan: return deleteBan(context);
    case Endpoint::LoadBans: return loadBans(context);
    case Endpoint::CheckBans: return checkBans(context);
    case Endpoint::Translate: return formReply(translateReplyBody(m_options.translator.get(), context.fields, std::to_string(context.actor->id)));
    case Endpoint::ConferenceAdmit: return conferenceAdmit(context);
    case Endpoint::RevokedAccounts: return revokedAccounts(context);
    default: return httpError(405, "use GET");
    }
}

// ---- Room record and accounts ------------------------------------------------------------

Reply WebService::loadRoom(Context& context)
{
    const std::int64_t id = context.id("roomid");
    return formReply(cachedBody(context, "room" + std::to_string(id), [&] {
        auto room = m_storage.room(id);
        if (!room)
            return status("noroom");
        std::string body = status("ok");
        form::appendEncoded(body, "id", std::to_string(room->id));
        form::appendEncoded(body, "type", room->type);
        form::appendEncoded(body, "privacy", room->privacy);
        form::appendEncoded(body, "owner", room->owner);
        form::appendEncoded(body, "roomname", room->roomname);
        form::appendEncoded(body, "description", room->description);
        return body;
    }));
}

Reply WebService::login(Context& context)
{
    // One refusal for every reason: unknown name, wrong password, bad input, too many attempts.
    const Reply refused = statusReply("error");
    const std::string_view name = context.get("pseudo");
    const std::string_view password = context.get("pass");
    // Attempts are counted per address and per name from that address: a stranger's failures
    // spend the stranger's buckets only, never lock the owner of the name out. Keys stay short
    // whatever is sent, so the limiter's memory stays bounded.
    const std::string nameKey = foldName(name.substr(0, 64)) + '\n' + std::string(context.address);
    if (!m_loginByAddress.tryAcquire(context.address) || !m_loginByName.tryAcquire(nameKey)) {
        spdlog::warn("login: too many attempts from {}", context.address);
        return refused;
    }
    bool wellFormed = !name.empty() && name.size() <= 64 && isCleanUtf8(name) && !password.empty() && password.size() <= 256;
    auto account = wellFormed ? m_storage.accountByName(name) : std::nullopt;
    if (!account || account->reserved) {
        m_hasher.verifyDummy(password);
        return refused;
    }
    if (!m_hasher.verify(account->passHash, password)) {
        spdlog::info("login: refused for an account from {}", context.address);
        return refused;
    }
    std::string_view peerId = context.get("peerID");
    if (isDeviceId(peerId) && peerId != account->peerId)
        m_storage.setPeerId(account->id, peerId);
    std::string body = status("ok");
    form::appendEncoded(body, "id", std::to_string(account->id));
    form::appendEncoded(body, "token", issueToken(*account));
    return formReply(std::move(body));
}

Reply WebService::registration(Context& context)
{
    if (!m_loginByAddress.tryAcquire(context.address)) {
        spdlog::warn("register: too many attempts from {}", context.address);
        return statusReply("busy");
    }
    const std::string_view name = context.text("pseudo", 40, TextKind::Name, true);
    const std::string_view password = context.get("pass");
    if (codePoints(name) < 4 || name.front() == ' ' || name.back() == ' ' || password.size() < 4 || password.size() > 256
        || !isAcceptableName(name) || !isSingleScriptName(name))
        return statusReply("invalid");
    const std::string_view peerId = context.get("peerID");
    NewAccount account { name, {}, isDeviceId(peerId) ? peerId : std::string_view(), context.text("realname", 200),
        context.text("tel", 64), context.text("adr", 200) };
    if (m_storage.accountByName(name))
        return statusReply("exists");
    const std::string hash = m_hasher.hash(password);
    account.passHash = hash;
    auto id = m_storage.createAccount(account, nowSeconds());
    if (!id)
        return statusReply("exists");
    spdlog::info("register: new account {} from {}", *id, context.address);
    Account created { *id, std::string(name), {}, {}, {}, {}, {}, false };
    std::string body = status("ok");
    form::appendEncoded(body, "id", std::to_string(*id));
    form::appendEncoded(body, "token", issueToken(created));
    return formReply(std::move(body));
}

Reply WebService::profile(Context& context)
{
    context.text("pseudo", 40, TextKind::Name, true);
    const Account& account = *context.actor;
    std::string body = status("ok");
    form::appendEncoded(body, "pseudo", account.name);
    form::appendEncoded(body, "realname", account.realname);
    form::appendEncoded(body, "tel", account.tel);
    form::appendEncoded(body, "adr", account.adr);
    return formReply(std::move(body));
}

Reply WebService::changeProfile(Context& context)
{
    context.text("pseudo", 40, TextKind::Name, true);
    const std::string_view password = context.get("pass");
    if (!password.empty() && (password.size() < 4 || password.size() > 256))
        return statusReply("invalid");
    auto realname = context.text("realname", 200);
    auto tel = context.text("tel", 64);
    auto adr = context.text("adr", 200);
    std::optional<std::string> hash;
    if (!password.empty())
        hash = m_hasher.hash(password);
    bool changed = m_storage.updateProfile(context.actor->id, hash ? std::optional<std::string_view>(*hash) : std::nullopt,
        realname, tel, adr);
    return statusReply(changed ? "ok" : "nouser");
}

Reply WebService::deleteAccount(Context& context)
{
    context.text("pseudo", 40, TextKind::Name, true);
    const std::int64_t now = nowSeconds();
    const auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(m_options.tokenLifetime).count();
    bool deleted = m_storage.deleteAccount(context.actor->id, now, now - lifetime);
    if (deleted)
        spdlog::info("account {} deleted", context.actor->id);
    return statusReply(deleted ? "ok" : "nouser");
}

Reply WebService::searchUsers(Context& context)
{
    auto word = context.text("searchword", 100);
    std::string body = status("ok");
    form::CountedListWriter list(body);
    if (!word.empty()) {
        for (const auto& hit : m_storage.searchUsers(word, kMaxSearchHits)) {
            list.add("pseudo", hit.name);
            list.add("realname", hit.realname);
            list.add("adr", hit.adr);
            list.add("PeerID", hit.peerId);
            list.next();
        }
    }
    list.finish();
    return formReply(std::move(body));
}

// ---- Rooms -------------------------------------------------------------------------------

Reply WebService::rooms(Context& context)
{
    auto owner = context.text("owner", 40, TextKind::Name);
    auto word = context.text("searchword", 100);
    enum class Kind { All, Owner, Search };
    const Kind kind = !word.empty() ? Kind::Search : !owner.empty() ? Kind::Owner : Kind::All;
    const std::string key = kind == Kind::All ? std::string("rooms")
        : kind == Kind::Owner                 ? "rooms-of" + std::to_string(context.actor->id)
                                              : "rooms-like" + foldName(word);
    return formReply(cachedBody(context, key, [&] {
        std::string body = status("ok");
        body.reserve(16 * 1024);
        form::CountedListWriter list(body);
        auto add = [&list](const RoomView& room) {
            list.addNumber("id", room.id);
            list.add("type", room.type);
            list.add("privacy", room.privacy);
            list.add("owner", room.owner);
            list.add("description", room.description);
            list.add("roomname", room.roomname);
            list.next();
        };
        if (kind == Kind::Search)
            m_storage.searchRooms(word, kMaxRooms, add);
        else if (kind == Kind::Owner)
            m_storage.roomsOf(context.actor->id, kMaxRooms, add);
        else
            m_storage.allRooms(kMaxRooms, add);
        list.finish();
        return body;
    }));
}

Reply WebService::createRoom(Context& context)
{
    context.text("owner", 40, TextKind::Name, true);
    NewRoom room { context.text("roomname", 100, TextKind::Name, true), context.text("type", 32, TextKind::Name),
        context.text("privacy", 32, TextKind::Name), context.text("description", 1000) };
    if (!isAcceptableName(room.roomname))
        return statusReply("invalid");
    const char* result = "ok";
    switch (m_storage.createRoom(context.actor->id, room, nowSeconds())) {
    case CreateRoomResult::Created: result = "ok"; break;
    case CreateRoomResult::QuotaReached: result = "ko"; break;
    case CreateRoomResult::NameTaken: result = "roomda"; break;
    case CreateRoomResult::NoOwner: return statusReply("denied");
    }
    std::string body = status(result);
    form::appendEncoded(body, "roomname", room.roomname);
    return formReply(std::move(body));
}

Reply WebService::updateRoom(Context& context)
{
    context.text("owner", 40, TextKind::Name, true);
    NewRoom room { context.text("roomname", 100, TextKind::Name, true), context.text("type", 32, TextKind::Name),
        context.text("privacy", 32, TextKind::Name), context.text("description", 1000) };
    std::string body = status(m_storage.updateRoom(context.actor->id, room) ? "ok" : "noroom");
    form::appendEncoded(body, "roomname", room.roomname);
    return formReply(std::move(body));
}

Reply WebService::deleteRoom(Context& context)
{
    context.text("owner", 40, TextKind::Name, true);
    auto roomname = context.text("roomname", 100, TextKind::Name, true);
    std::string body = status(m_storage.deleteRoom(context.actor->id, roomname) ? "ok" : "noroom");
    form::appendEncoded(body, "roomname", roomname);
    return formReply(std::move(body));
}

Reply WebService::deleteAllRooms(Context& context)
{
    context.text("owner", 40, TextKind::Name, true);
    auto deleted = m_storage.deleteRoomsOf(context.actor->id);
    std::string body = status("ok");
    form::appendEncoded(body, "deleted", std::to_string(deleted));
    return formReply(std::move(body));
}

// ---- Wall --------------------------------------------------------------------------------

Reply WebService::loadWall(Context& context)
{
    const std::int64_t roomId = context.id("roomID");
    const auto postingId = context.optionalId("nachrichtID");
    context.text("searchword", 100);
    const std::string key = "wall" + std::to_string(roomId) + "/" + (postingId ? std::to_string(*postingId) : std::string());
    return formReply(cachedBody(context, key, [&] {
        std::string body = status("ok");
        body.reserve(32 * 1024);
        form::CountedListWriter list(body);
        auto add = [&list](const WallMessageView& message) {
            list.addNumber("nachrichtID", message.id);
            list.add("user", message.author);
            list.addNumber("roomID", message.roomId);
            list.add("roomname", message.roomname);
            list.add("roomowner", message.roomowner);
            list.add("nachricht", message.text);
            list.add("time", wallTimeText(message.created));
            list.add("messageart", message.comment ? "1" : "0");
            list.addNumber("totalcomments", message.totalComments);
            list.next();
        };
        if (postingId)
            m_storage.comments(roomId, *postingId, kMaxWallMessages, add);
        else
            m_storage.postings(roomId, kMaxWallMessages, add);
        list.finish();
        return body;
    }));
}

Reply WebService::addWall(Context& context)
{
    context.text("user", 40, TextKind::Name, true);
    const std::int64_t roomId = context.id("roomID");
    const auto postingId = context.optionalId("nachrichtID");
    auto text = context.text("nachricht", 4000, TextKind::Free, true);
    switch (m_storage.addWallMessage(roomId, postingId, context.actor->id, text, nowSeconds())) {
    case AddWallResult::Added: return statusReply("ok");
    case AddWallResult::NoSuchRoom: return statusReply("noroom");
    case AddWallResult::NoSuchPosting: return statusReply("nomessage");
    }
    return statusReply("error");
}

Reply WebService::deleteWall(Context& context)
{
    const auto roomId = context.optionalId("roomID");
    const std::int64_t messageId = context.id("nachrichtID");
    switch (m_storage.deleteWallMessage(messageId, roomId, context.actor->id)) {
    case DeleteWallResult::Deleted: return statusReply("ok");
    case DeleteWallResult::NoSuchMessage: return statusReply("nomessage");
    case DeleteWallResult::NotAllowed: return statusReply("denied");
    }
    return statusReply("error");
}

// ---- Contacts ----------------------------------------------------------------------------

Reply WebService::contacts(Context& context)
{
    context.text("pseudo", 40, TextKind::Name, true);
    std::string body = status("ok");
    form::CountedListWriter list(body);
    for (const auto& contact : m_storage.contacts(context.actor->id, kMaxContacts)) {
        list.add("friend", contact.name);
        list.add("PeerID", contact.peerId);
        list.next();
    }
    list.finish();
    return formReply(std::move(body));
}

Reply WebService::addContact(Context& context)
{
    context.text("user", 40, TextKind::Name, true);
    auto friendName = context.text("friend", 40, TextKind::Name, true);
    std::string body = status(relationStatus(m_storage.addContact(context.actor->id, friendName, nowSeconds())));
    form::appendEncoded(body, "friend", friendName);
    return formReply(std::move(body));
}

Reply WebService::deleteContact(Context& context)
{
    context.text("user", 40, TextKind::Name, true);
    auto friendName = context.text("friend", 40, TextKind::Name);
    std::string body = status(m_storage.deleteContact(context.actor->id, friendName) ? "ok" : "nocontact");
    form::appendEncoded(body, "friend", friendName);
    return formReply(std::move(body));
}

Reply WebService::deleteAllContacts(Context& context)
{
    context.text("user", 40, TextKind::Name, true);
    auto deleted = m_storage.deleteContactsOf(context.actor->id);
    std::string body = status("ok");
    form::appendEncoded(body, "deleted", std::to_string(deleted));
    return formReply(std::move(body));
}

// ---- Bans --------------------------------------------------------------------------------

Reply WebService::addBan(Context& context)
{
    context.text("pseudo", 40, TextKind::Name, true);
    auto banned = context.text("bannuser", 40, TextKind::Name, true);
    // The client's `PeerID` is not taken: the banned device is the server's own record.
    std::string body = status(relationStatus(m_storage.addBan(context.actor->id, banned, nowSeconds())));
    form::appendEncoded(body, "bannuser", banned);
    return formReply(std::move(body));
}

Reply WebService::deleteBan(Context& context)
{
    context.text("pseudo", 40, TextKind::Name, true);
    auto banned = context.text("bannuser", 40, TextKind::Name);
    std::string body = status(m_storage.deleteBan(context.actor->id, banned) ? "ok" : "noban");
    form::appendEncoded(body, "bannuser", banned);
    return formReply(std::move(body));
}

Reply WebService::loadBans(Context& context)
{
    context.text("pseudo", 40, TextKind::Name, true);
    std::string body = status("ok");
    form::CountedListWriter list(body);
    for (const auto& ban : m_storage.bansBy(context.actor->id, kMaxBans)) {
        list.add("bannuser", ban.banned);
        list.add("PeerID", ban.peerId);
        list.next();
    }
    list.finish();
    return formReply(std::move(body));
}

Reply WebService::checkBans(Context& context)
{
    context.text("pseudo", 40, TextKind::Name);
    auto peerId = context.text("PeerID", 128, TextKind::Name);
    std::string body = status("ok");
    form::CountedListWriter list(body);
    if (!peerId.empty()) {
        for (const auto& relation : m_storage.bansConcerning(peerId, kMaxBans)) {
            list.add("bannuser", relation.banned);
            list.add("banner", relation.banner);
            list.next();
        }
    }
    list.finish();
    return formReply(std::move(body));
}

// ---- Conference servers ------------------------------------------------------------------

// May the token's account enter room `roomid`? "ok" with what the conference should know of it:
// the role ("admin" for the room's owner), the room record and the device the account last
// logged in from; else "noroom", "banned" (by the room's owner) or, from the token check,
// "denied" (also when the account was deleted).
Reply WebService::conferenceAdmit(Context& context)
{
    const std::int64_t roomId = context.id("roomid");
    const Account& account = *context.actor;
    auto room = m_storage.room(roomId);
    if (!room)
        return statusReply("noroom");
    if (m_storage.bannedByRoomOwner(roomId, account.id))
        return statusReply("banned");
    std::string body = status("ok");
    form::appendEncoded(body, "id", std::to_string(account.id));
    form::appendEncoded(body, "pseudo", account.name);
    form::appendEncoded(body, "role", room->owner == account.name ? "admin" : "user");
    form::appendEncoded(body, "room", std::to_string(room->id));
    form::appendEncoded(body, "roomtype", room->type);
    form::appendEncoded(body, "roomname", room->roomname);
    form::appendEncoded(body, "roomowner", room->owner);
    form::appendEncoded(body, "roomdescription", room->description);
    form::appendEncoded(body, "PeerID", account.peerId);
    return formReply(std::move(body));
}

// The accounts deleted after sequence number `after`, oldest first, at most kMaxRevoked:
// `last` is the sequence number to ask after next time. Without `after`, only `last`.
Reply WebService::revokedAccounts(Context& context)
{
    constexpr std::size_t kMaxRevoked = 1000;
    // Which accounts were deleted is for the conference servers alone: they sign the question
    // with the secret both servers share.
    const auto token = form::find(context.fields, "token");
    const auto claims = token ? verifyToken(m_tokenKey, *token, std::chrono::time_point_cast<std::chrono::seconds>(m_options.clock()))
                              : std::nullopt;
    if (!claims || claims->id != kServiceTokenId)
        return statusReply("denied");
    std::string body = status("ok");
    if (context.get("after").empty()) {
        form::appendEncoded(body, "last", std::to_string(m_storage.lastRevocation()));
        form::CountedListWriter(body).finish();
        return formReply(std::move(body));
    }
    const std::string_view afterText = context.get("after");
    std::int64_t after = 0;
    if (afterText != "0")
        after = context.id("after");
    const auto revoked = m_storage.revokedAfter(after, kMaxRevoked);
    form::appendEncoded(body, "last", std::to_string(revoked.empty() ? after : revoked.back().first));
    form::CountedListWriter list(body);
    for (const auto& [sequence, accountId] : revoked) {
        list.add("id", std::to_string(accountId));
        list.next();
    }
    list.finish();
    return formReply(std::move(body));
}

} // namespace quillo::web
