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

#include "common/Clock.h"
#include "common/FormCodec.h"
#include "common/Token.h"
#include "web/AccountEndpoints.h"
#include "web/ConferenceEndpoints.h"
#include "web/ConfigDocument.h"
#include "web/Endpoints.h"
#include "web/Metrics.h"
#include "web/PasswordHasher.h"
#include "web/RateLimiter.h"
#include "web/RelationEndpoints.h"
#include "web/ReplyCache.h"
#include "web/Request.h"
#include "web/RoomEndpoints.h"
#include "web/Storage.h"
#include "web/Translator.h"
#include "web/WallEndpoints.h"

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
    // The wall clock for tokens and postings, the steady one for rate limits and the caches;
    // tests may replace it.
    quillo::Clock clock;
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
    // Rate limits for the requests from now on; thread-safe.
    void setLimits(const LoginLimits& login, const WriteLimits& writes);
    // A GET endpoint: configuration document, health, metrics.
    Reply document(Endpoint endpoint);

private:
    Reply process(Endpoint endpoint, std::string_view body, std::string_view address, bool cacheOnly);
    Reply dispatch(Endpoint endpoint, Request& context);

    std::optional<Account> authorize(const Request& context);
    // Asks the storage itself (no cache) whether the account still exists.
    bool actorStillExists(const Account& actor);

    Storage& m_storage;
    Metrics& m_metrics;
    WebServiceOptions m_options;
    TokenKey m_tokenKey;
    std::string m_configDocument;
    RateLimiter m_loginByName;
    RateLimiter m_loginByAddress;
    RateLimiter m_writesByAccount;
    ReplyCache<std::string> m_replies;
    ReplyCache<Account> m_accounts;
    EndpointServices m_services;
    AccountEndpoints m_accountEndpoints;
    RoomEndpoints m_roomEndpoints;
    WallEndpoints m_wallEndpoints;
    RelationEndpoints m_contacts;
    RelationEndpoints m_bans;
    ConferenceEndpoints m_conferenceEndpoints;
};

} // namespace quillo::web
