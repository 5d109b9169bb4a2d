/*
 * Makes and checks the signed pass for pulling one stream, and remembers which passes were used.
 * makeNodeToken joins the encoded fields with dots and appends the MAC of that text;
 * verifyNodeToken checks the MAC first, then splits and decodes the fields. Both keep no state, so
 * a caller must still compare the target and hand nonce and expiry to NodeTokenNonces::firstUse,
 * which refuses a second use.
 */
#include "conference/cluster/NodeToken.h"

#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace quillo::conference {

namespace {

constexpr std::string_view kPrefix = "qn2.";
constexpr std::size_t kFields = 5; // from, target, stream, nonce, expiry

std::string randomNonce()
{
    std::array<unsigned char, 16> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for a node token");
    return base64UrlEncode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

std::string makeNodeToken(const TokenKey& key, std::string_view from, std::string_view target, std::string_view stream,
    std::chrono::sys_seconds now, std::string nonce)
{
    // A nonce handed in is written as it stands, so it must hold no dot: that would make a sixth
    // field, which verifyNodeToken refuses.
    if (nonce.empty())
        nonce = randomNonce();
    const auto expiry = (now + kNodeTokenLifetime).time_since_epoch().count();
    const std::string body = std::string(kPrefix) + base64UrlEncode(from) + "." + base64UrlEncode(target) + "."
        + base64UrlEncode(stream) + "." + nonce + "." + std::to_string(expiry);
    return body + "." + base64UrlEncode(key.mac(body));
}

std::optional<NodeTokenClaims> verifyNodeToken(const TokenKey& key, std::string_view token, std::chrono::sys_seconds now)
{
    if (token.size() > kMaxNodeTokenBytes || !token.starts_with(kPrefix))
        return std::nullopt;
    const auto lastDot = token.rfind('.');
    const std::string_view body = token.substr(0, lastDot);
    const auto mac = base64UrlDecode(token.substr(lastDot + 1));
    // The MAC covers the text as received, so the parsing below only sees fields written by a
    // holder of the key.
    if (!mac || !constantTimeEqual(*mac, key.mac(body)))
        return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view rest = body.substr(kPrefix.size());
    for (;;) {
        const auto dot = rest.find('.');
        fields.push_back(rest.substr(0, dot));
        // Stopping at a sixth piece bounds the work on a text full of dots and still fails the
        // count below.
        if (dot == std::string_view::npos || fields.size() > kFields)
            break;
        rest.remove_prefix(dot + 1);
    }
    if (fields.size() != kFields)
        return std::nullopt;
    const std::string_view expiryText = fields[4];
    long long expiry = 0;
    const auto [end, ec] = std::from_chars(expiryText.data(), expiryText.data() + expiryText.size(), expiry);
    // The number must fill the whole field: "12x" stops at the x and is refused, as are an empty
    // field and an overflow.
    if (ec != std::errc() || end != expiryText.data() + expiryText.size())
        return std::nullopt;
    const long long at = now.time_since_epoch().count();
    // A token made at 1000 expires at 1060 and passes from 1000 to 1059; at 999 its expiry lies 61
    // seconds ahead, too far.
    if (expiry <= at || expiry > at + kNodeTokenLifetime.count())
        return std::nullopt;
    auto from = base64UrlDecode(fields[0]);
    auto target = base64UrlDecode(fields[1]);
    auto stream = base64UrlDecode(fields[2]);
    if (!from || from->empty() || !target || target->empty() || !stream || stream->empty() || fields[3].empty())
        return std::nullopt;
    return NodeTokenClaims { .from = std::move(*from),
        .target = std::move(*target),
        .stream = std::move(*stream),
        .nonce = std::string(fields[3]),
        .expiry = std::chrono::sys_seconds(std::chrono::seconds(expiry)) };
}

bool NodeTokenNonces::firstUse(const std::string& nonce, std::chrono::sys_seconds expiry, std::chrono::sys_seconds now)
{
    forgetExpired(now);
    if (expiry <= now || m_expiry.contains(nonce))
        return false;
    m_expiry.emplace(nonce, expiry);
    m_byExpiry.emplace(expiry, nonce);
    return true;
}

void NodeTokenNonces::forgetExpired(std::chrono::sys_seconds now)
{
    // A token past its expiry fails its check anyway: its nonce need not be kept.
    while (!m_byExpiry.empty() && m_byExpiry.begin()->first <= now) {
        // The nonce is read out of the m_byExpiry entry, so that entry must be erased second.
        m_expiry.erase(m_byExpiry.begin()->second);
        m_byExpiry.erase(m_byExpiry.begin());
    }
}

} // namespace quillo::conference
