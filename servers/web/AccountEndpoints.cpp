/*
 * Answers account requests: the handlers read form fields from the Request and reply with a
 * form-encoded status, followed by data where there is some. login and registration run without an
 * actor, draw on the attempt limiter before anything costly and end with a token from issueToken.
 * profile, changeProfile and deleteAccount dereference context.actor, so it has to be set before
 * they run; searchUsers does not read it.
 */
#include "web/AccountEndpoints.h"

#include "common/TextLimits.h"

#include <spdlog/spdlog.h>

#include "web/Names.h"

namespace quillo::web {

namespace {

constexpr std::size_t kMaxSearchHits = 50;

} // namespace

Reply AccountEndpoints::login(Request& context)
{
    // One refusal for every reason: unknown name, wrong password, bad input, too many attempts.
    const Reply refused = statusReply("error");
    const std::string_view name = context.get("pseudo");
    const std::string_view password = context.get("pass");
    // Attempts are counted per address and per name from that address: a stranger's failures
    // spend the stranger's buckets only, never lock the owner of the name out. Keys stay short
    // whatever is sent, so the limiter's memory stays bounded.
    const std::string nameKey = foldName(name.substr(0, 64)) + '\n' + std::string(context.address);
    // Runs before the password is looked at, so successful logins spend an attempt too. When the
    // address has none left, the name's bucket is not touched.
    if (!m_services.loginByAddress.tryAcquire(context.address) || !m_services.loginByName.tryAcquire(nameKey)) {
        spdlog::warn("login: too many attempts from {}", context.address);
        return refused;
    }
    // Both limits count bytes. Malformed input skips the lookup and leaves account empty, so it
    // takes the same path as an unknown name.
    bool wellFormed = !name.empty() && name.size() <= 64 && isCleanUtf8(name) && !password.empty() && password.size() <= 256;
    auto account = wellFormed ? m_services.storage.accountByName(name) : std::nullopt;
    // The dummy check spends hashing work here as well; returning at once would show by the reply
    // time which names exist.
    if (!account || account->reserved) {
        m_services.hasher.verifyDummy(password);
        return refused;
    }
    if (!m_services.hasher.verify(account->passHash, password)) {
        spdlog::info("login: refused for an account from {}", context.address);
        return refused;
    }
    std::string_view peerId = context.get("peerID");
    // A missing or malformed peerID does not stop the login, and an unchanged one costs no write.
    if (isDeviceId(peerId) && peerId != account->peerId)
        m_services.storage.setPeerId(account->id, peerId);
    std::string body = status("ok");
    form::appendEncoded(body, "id", std::to_string(account->id));
    form::appendEncoded(body, "token", m_services.issueToken(*account));
    return formReply(std::move(body));
}

Reply AccountEndpoints::registration(Request& context)
{
    // The same address bucket as in login: registrations and logins from one address use up each
    // other's attempts.
    if (!m_services.loginByAddress.tryAcquire(context.address)) {
        spdlog::warn("register: too many attempts from {}", context.address);
        return statusReply("busy");
    }
    const std::string_view name = context.text("pseudo", text_limits::kUserNameChars, TextKind::Name, true);
    const std::string_view password = context.get("pass");
    // The length test comes first because front() and back() need a non-empty name. Names count in
    // code points, passwords in bytes: "Zoë" has 3 code points and is refused, though it takes 4
    // bytes.
    if (codePoints(name) < 4 || name.front() == ' ' || name.back() == ' ' || password.size() < 4 || password.size() > 256
        || !isAcceptableName(name) || !isSingleScriptName(name))
        return statusReply("invalid");
    const std::string_view peerId = context.get("peerID");
    NewAccount account { name, {}, isDeviceId(peerId) ? peerId : std::string_view(), context.text("realname", 200),
        context.text("tel", 64), context.text("adr", 200) };
    // Spares the costly hash when the name is already taken.
    if (m_services.storage.accountByName(name))
        return statusReply("exists");
    const std::string hash = m_services.hasher.hash(password);
    account.passHash = hash;
    auto id = m_services.storage.createAccount(account, m_services.nowSeconds());
    // Another request can take the name while the hash is computed, so an empty id gets the same
    // answer as the lookup above.
    if (!id)
        return statusReply("exists");
    spdlog::info("register: new account {} from {}", *id, context.address);
    // The account is not read back: issueToken sees just the id and the name here, while login
    // passes the stored record. A token that needs another field would find it empty.
    Account created { *id, std::string(name), {}, {}, {}, {}, {}, false };
    std::string body = status("ok");
    form::appendEncoded(body, "id", std::to_string(*id));
    form::appendEncoded(body, "token", m_services.issueToken(created));
    return formReply(std::move(body));
}

Reply AccountEndpoints::profile(Request& context)
{
    // The result is dropped: the profile shown is the actor's, whatever name was sent.
    context.text("pseudo", 40, TextKind::Name, true);
    const Account& account = *context.actor;
    std::string body = status("ok");
    form::appendEncoded(body, "pseudo", account.name);
    form::appendEncoded(body, "realname", account.realname);
    form::appendEncoded(body, "tel", account.tel);
    form::appendEncoded(body, "adr", account.adr);
    return formReply(std::move(body));
}

Reply AccountEndpoints::changeProfile(Request& context)
{
    context.text("pseudo", 40, TextKind::Name, true);
    const std::string_view password = context.get("pass");
    // An empty password means "keep the old one"; it reaches updateProfile as nullopt. The other
    // three fields have no such marker and are passed on with each call.
    if (!password.empty() && (password.size() < 4 || password.size() > 256))
        return statusReply("invalid");
    auto realname = context.text("realname", 200);
    auto tel = context.text("tel", 64);
    auto adr = context.text("adr", 200);
    std::optional<std::string> hash;
    if (!password.empty())
        hash = m_services.hasher.hash(password);
    bool changed = m_services.storage.updateProfile(
        context.actor->id, hash ? std::optional<std::string_view>(*hash) : std::nullopt, realname, tel, adr);
    return statusReply(changed ? "ok" : "nouser");
}

Reply AccountEndpoints::deleteAccount(Request& context)
{
    context.text("pseudo", 40, TextKind::Name, true);
    const std::int64_t now = m_services.nowSeconds();
    const auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(m_services.tokenLifetime).count();
    // The last argument lies one token lifetime back: with now = 1000000 and a lifetime of 3600
    // seconds it is 996400.
    bool deleted = m_services.storage.deleteAccount(context.actor->id, now, now - lifetime);
    if (deleted)
        spdlog::info("account {} deleted", context.actor->id);
    return statusReply(deleted ? "ok" : "nouser");
}

Reply AccountEndpoints::searchUsers(Request& context)
{
    auto word = context.text("searchword", 100);
    std::string body = status("ok");
    form::CountedListWriter list(body);
    // An empty word gives an empty list without asking storage; finish() still runs to complete
    // the reply.
    if (!word.empty()) {
        for (const auto& hit : m_services.storage.searchUsers(word, kMaxSearchHits)) {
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

} // namespace quillo::web
