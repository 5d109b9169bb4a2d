/*
 * Checks the decoded form fields of a request and builds the replies the handlers return. The
 * Request checks read through get, so a missing field looks the same as an empty one, and a failed
 * check leaves by throwing InvalidRequest instead of returning a reply. Lists, single records and
 * plain status answers all start from the body that status() makes.
 */
#include "web/Request.h"

#include <charconv>

#include "common/Text.h"

namespace quillo::web {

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

std::optional<std::int64_t> parseId(std::string_view text)
{
    std::int64_t value = 0;
    // At most 18 digits stay below the int64 limit of about 9.2e18, so the conversion cannot
    // overflow. "007" is refused here, while a lone "0" is refused by the value check further
    // down.
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing characters, as in "12a", where parsing stops after 12. The
    // sign test is needed because from_chars accepts "-5".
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

Reply formReply(std::string body)
{
    return Reply { 200, Reply {}.contentType, std::move(body), nullptr };
}
Reply formReply(std::shared_ptr<const std::string> body)
{
    return Reply { 200, Reply {}.contentType, {}, std::move(body) };
}
Reply statusReply(std::string_view value)
{
    return formReply(status(value));
}

Reply httpError(unsigned code, std::string_view reason)
{
    return Reply { code, "text/plain; charset=utf-8", std::string(reason) + "\n" };
}

std::string_view Request::text(std::string_view name, std::size_t maxChars, TextKind kind, bool required) const
{
    std::string_view value = get(name);
    // Encoding is checked before codePoints counts, so the limit applies to characters of
    // well-formed text, not to bytes.
    if ((required && value.empty()) || !isCleanUtf8(value) || codePoints(value) > maxChars
        || (kind == TextKind::Name && !isCleanText(value, TextRule::Line)))
        throw InvalidRequest {};
    return value;
}

std::int64_t Request::id(std::string_view name) const
{
    auto value = parseId(get(name));
    if (!value)
        throw InvalidRequest {};
    return *value;
}

std::optional<std::int64_t> Request::optionalId(std::string_view name) const
{
    if (get(name).empty())
        return std::nullopt;
    return id(name);
}

std::int64_t EndpointServices::nowSeconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(clock.wall().time_since_epoch()).count();
}

std::string EndpointServices::issueToken(const Account& account) const
{
    // The wall clock is cut to whole seconds before the lifetime is added.
    auto expiry = std::chrono::time_point_cast<std::chrono::seconds>(clock.wall()) + tokenLifetime;
    return makeToken(tokenKey, std::to_string(account.id), account.name, expiry);
}

} // namespace quillo::web
