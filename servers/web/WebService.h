// The meaning of every endpoint: form fields in, form reply out. No sockets here: HttpServer
// moves the bytes and calls handle() on a worker thread (or on its event loop, for the reads
// that answersOnLoop() names); tests may call it directly.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/FormCodec.h"
#include "common/Token.h"
#include "web/ConfigDocument.h"
#include "web/Endpoints.h"
#include "web/Metrics.h"
#include "web/PasswordHasher.h"
#include "web/RateLimiter.h"
#include "web/ReplyCache.h"
#include "web/Storage.h"
#include "web/Translator.h"

namespace quillo::web {

// Login attempts: per user name from one address, and per address.
struct LoginLimits {
    double burstPerName { 10 };
    std::chrono::duration<double> refillPerName { 30.0 }; // seconds for one more attempt
    double burstPerAddress { 50 };
    std::chrono::duration<double> refillPerAddress { 2.0 };
};

// Writes per account (wall, rooms, contacts, bans, profile): beyond them the answer is "busy".
struct WriteLimits {
    double burst { 30 };
    std::chrono::duration<double> refill { 2.0 }; // seconds for one more write
};

struct WebServiceOptions {
    std::vector<unsigned char> secret;
    ConfigDocumentValues config;
    LoginLimits loginLimits;
    WriteLimits writeLimits;
    std::chrono::seconds tokenLifetime { std::chrono::hours(12) };
    // How long read results may be reused (0: never); see ReplyCache.h.
    std::chrono::milliseconds cacheTtl { 1000 };
    // How long the account behind a token may be reused (0: never). Separate from cacheTtl: a
    // node serving fresh reads still need not look the caller up on every request.
    std::chrono::milliseconds accountCacheTtl { 1000 };
    // Chat translation (api/translate); without one every pair is missing.
    std::shared_ptr<Translator> translator;
    // The wall clock for tokens and postings; tests may replace it.
    std::function<std::chrono::system_clock::time_point()> clock { [] { return std::chrono::system_clock::now(); } };
};

struct Reply {
    unsigned status { 200 };
    std::string_view contentType { "application/x-www-form-urlencoded; charset=utf-8" }; // a literal
    std::string body;
    // Set instead of `body` when the bytes are the reply cache's: they are sent, not copied.
    std::shared_ptr<const std::string> sharedBody {};

    std::string_view bytes() const { return sharedBody ? std::string_view(*sharedBody) : std::string_view(body); }
};

// Bounds on what a request may carry; the HTTP layer refuses larger bodies before decoding.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
inline constexpr form::Limits kFormLimits { kMaxBodyBytes, 32, 64, 16 * 1024 };

class WebService {
public:
    WebService(Storage& storage, PasswordHasher& hasher, Metrics& metrics, WebServiceOptions options);

    // A POST endpoint with its body; `address` is the client's, for rate limits.
    Reply handle(Endpoint endpoint, std::string_view body, std::string_view address);
    // The same reply as handle() when it can be made from cached results alone (no storage
    // access), for the I/O thread to answer popular reads without a trip through the worker pool.
    std::optional<Reply> handleFromCache(Endpoint endpoint, std::string_view body, std::string_view address);
    // Whether handle() for `endpoint` only reads, and reads without waiting (Database::reader()),
    // so that an event loop may run it on its own thread instead of handing it to a pool.
    bool answersOnLoop(Endpoint endpoint) const;
    // A GET endpoint: configuration document, health, metrics.
    Reply document(Endpoint endpoint);

private:
    struct Context;
    Reply process(Endpoint endpoint, std::string_view body, std::string_view address, bool cacheOnly);
    Reply dispatch(Endpoint endpoint, Context& context);

    Reply loadRoom(Context& context);
    Reply login(Context& context);
    Reply registration(Context& context);
    Reply rooms(Context& context);
    Reply createRoom(Context& context);
    Reply updateRoom(Context& context);
    Reply deleteRoom(Context& context);
    Reply deleteAllRooms(Context& context);
    Reply searchUsers(Context& context);
    Reply profile(Context& context);
    Reply changeProfile(Context& context);
    Reply addContact(Context& context);
    Reply deleteContact(Context& context);
    Reply contacts(Context& context);
    Reply deleteAccount(Context& context);
    Reply deleteAllContacts(Context& context);
    Reply addWall(Context& context);
    Reply deleteWall(Context& context);
    Reply loadWall(Context& context);
    Reply addBan(Context& context);
    Reply deleteBan(Context& context);
    Reply loadBans(Context& context);
    Reply checkBans(Context& context);
    Reply conferenceAdmit(Context& context);
    Reply revokedAccounts(Context& context);

    std::optional<Account> authorize(const Context& context);
    // Asks the storage itself (no cache) whether the account still exists.
    bool actorStillExists(const Account& actor);
    std::string issueToken(const Account& account);
    // The cached reply body under `key`, or the one `make` builds (and caches).
    template <class Make>
    std::shared_ptr<const std::string> cachedBody(const Context& context, const std::string& key, Make&& make);
    std::int64_t nowSeconds() const;

    Storage& m_storage;
    PasswordHasher& m_hasher;
    Metrics& m_metrics;
    WebServiceOptions m_options;
    TokenKey m_tokenKey;
    std::string m_configDocument;
    RateLimiter m_loginByName;
    RateLimiter m_loginByAddress;
    RateLimiter m_writesByAccount;
    ReplyCache<std::string> m_replies;
    ReplyCache<Account> m_accounts;
};

// True when `text` is well-formed UTF-8 without NUL.
bool isCleanUtf8(std::string_view text);

// A device id as clients send it: a hardware address such as "a4:5e:60:d1:22:0f" (1 to 64 letters,
// digits, ':', '-', '.', '_'). Anything else is not stored.
bool isDeviceId(std::string_view text);

// The posting time as the wall shows it: the server's local clock, "YYYY-MM-DD HH:MM".
std::string wallTimeText(std::int64_t unixSeconds);

} // namespace quillo::web
