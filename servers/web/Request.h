// One request as the endpoints see it: its decoded fields with the checks every handler uses,
// the reply they build, and the parts of the service they reach (EndpointServices). The request
// pipeline (WebService) decodes, authorizes and routes; the endpoint groups (AccountEndpoints,
// RoomEndpoints, WallEndpoints, RelationEndpoints, ConferenceEndpoints) answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "common/FormCodec.h"
#include "common/Text.h"
#include "common/Token.h"
#include "web/PasswordHasher.h"
#include "web/RateLimiter.h"
#include "web/ReplyCache.h"
#include "web/Storage.h"

namespace quillo::web {

struct Reply {
    unsigned status { 200 };
    std::string_view contentType { "application/x-www-form-urlencoded; charset=utf-8" }; // a literal
    std::string body;
    // Set instead of `body` when the bytes are the reply cache's: they are sent, not copied.
    std::shared_ptr<const std::string> sharedBody {};

    std::string_view bytes() const { return sharedBody ? std::string_view(*sharedBody) : std::string_view(body); }
};

// True when `text` is well-formed UTF-8 without NUL.
bool isCleanUtf8(std::string_view text);

// A device id as clients send it: a hardware address such as "a4:5e:60:d1:22:0f" (1 to 64 letters,
// digits, ':', '-', '.', '_'). Anything else is not stored.
bool isDeviceId(std::string_view text);

// What the texts of a form may hold. Names are what people see and type: no control characters
// (C0, DEL, C1: common/Text's Line rule). Free text is UTF-8 without NUL.
enum class TextKind { Name, Free };

// Thrown by a check of Request: the answer is "invalid".
struct InvalidRequest { };
// Thrown on the cache-only path where storage would be needed.
struct CacheMiss { };

// A positive decimal id without leading zeros, as ids are sent.
std::optional<std::int64_t> parseId(std::string_view text);

// Form replies: `status=<value>` and what follows it.
std::string status(std::string_view value);
Reply formReply(std::string body);
Reply formReply(std::shared_ptr<const std::string> body);
Reply statusReply(std::string_view value);
Reply httpError(unsigned code, std::string_view reason);

// One request's decoded fields, with the checks every handler uses.
struct Request {
    form::Fields fields;
    std::string_view address;
    std::optional<Account> actor; // the token's account, for Access::Token endpoints
    bool cacheOnly { false };

    std::string_view get(std::string_view name) const { return form::find(fields, name).value_or(std::string_view()); }

    // The field's text, checked: clean UTF-8, at most `maxChars` characters, no control
    // characters in names, and present when `required`. A failed check answers "invalid".
    std::string_view text(
        std::string_view name, std::size_t maxChars, TextKind kind = TextKind::Free, bool required = false) const;
    // The field as an id; "invalid" when it is not one.
    std::int64_t id(std::string_view name) const;
    // The field as an id, or none when it is empty.
    std::optional<std::int64_t> optionalId(std::string_view name) const;
};

// What the endpoints reach of the service; the service owns every part and outlives them.
struct EndpointServices {
    Storage& storage;
    PasswordHasher& hasher;
    const TokenKey& tokenKey;
    std::chrono::seconds tokenLifetime;
    // Its wall clock stamps tokens and postings.
    quillo::Clock clock;
    RateLimiter& loginByName;
    RateLimiter& loginByAddress;
    ReplyCache<std::string>& replies;
    // How long public chat lines are kept (0: none).
    std::int64_t historyDays { 30 };

    std::int64_t nowSeconds() const;
    std::string issueToken(const Account& account) const;

    // The cached reply body under `key`, or the one `make` builds (and caches).
    template <class Make>
    std::shared_ptr<const std::string> cachedBody(const Request& request, const std::string& key, Make&& make)
    {
        if (!replies.enabled())
            return std::make_shared<const std::string>(make());
        const auto generation = storage.generation();
        if (auto cached = replies.find(key, generation))
            return cached;
        if (request.cacheOnly)
            throw CacheMiss {};
        auto body = std::make_shared<const std::string>(make());
        replies.store(key, generation, body);
        return body;
    }

    // A counted list reply ("status=ok" and the entries `fill` writes), cached under `key`;
    // `reserve`: the bytes a long one takes, grown ahead once.
    template <class Fill> Reply cachedList(const Request& request, const std::string& key, std::size_t reserve, Fill&& fill)
    {
        return formReply(cachedBody(request, key, [&] {
            std::string body = status("ok");
            body.reserve(reserve);
            form::CountedListWriter list(body);
            fill(list);
            list.finish();
            return body;
        }));
    }
};

// An endpoint group (AccountEndpoints, RoomEndpoints, …): the handlers of one resource, with
// the parts of the service they reach.
class EndpointGroup {
public:
    explicit EndpointGroup(EndpointServices& services)
        : m_services(services)
    {
    }

protected:
    EndpointServices& m_services;
};

} // namespace quillo::web
