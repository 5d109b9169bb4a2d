/*
 * Makes and verifies the short-lived passes between nodes. The MAC covers the text up to the last
 * dot; verification recomputes it over the received text and reads the expiry and node only once
 * it matches.
 */
#include "conference/cluster/NodeToken.h"

#include <charconv>

namespace quillo::conference {

namespace {
constexpr std::string_view kPrefix = "qn1.";
}

std::string makeNodeToken(const TokenKey& key, std::string_view node, std::chrono::sys_seconds now)
{
    const auto expiry = (now + kNodeTokenLifetime).time_since_epoch().count();
    const std::string body = std::string(kPrefix) + base64UrlEncode(node) + "." + std::to_string(expiry);
    return body + "." + base64UrlEncode(key.mac(body));
}

std::optional<std::string> verifyNodeToken(const TokenKey& key, std::string_view token, std::chrono::sys_seconds now)
{
    if (token.size() > kMaxNodeTokenBytes || !token.starts_with(kPrefix))
        return std::nullopt;
    const auto lastDot = token.rfind('.');
    const std::string_view body = token.substr(0, lastDot);
    const auto mac = base64UrlDecode(token.substr(lastDot + 1));
    if (!mac || !constantTimeEqual(*mac, key.mac(body)))
        return std::nullopt;
    const std::string_view fields = body.substr(kPrefix.size());
    const auto dot = fields.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view expiryText = fields.substr(dot + 1);
    long long expiry = 0;
    const auto [end, ec] = std::from_chars(expiryText.data(), expiryText.data() + expiryText.size(), expiry);
    // Characters left over after the number make the token invalid.
    if (ec != std::errc() || end != expiryText.data() + expiryText.size())
        return std::nullopt;
    const long long at = now.time_since_epoch().count();
    // With a lifetime of 60 and a clock at 1000, expiries 1001 to 1060 pass; 1000 has expired and
    // 1061 lies further ahead than makeNodeToken would set at that time.
    if (expiry <= at || expiry > at + kNodeTokenLifetime.count())
        return std::nullopt;
    auto node = base64UrlDecode(fields.substr(0, dot));
    if (!node || node->empty())
        return std::nullopt;
    return node;
}

} // namespace quillo::conference
