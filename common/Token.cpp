/*
 * Makes and checks signed tokens. A TokenKey holds an HMAC context already keyed; makeToken builds
 * the payload, signs it and appends the MAC, and verifyToken takes the same text apart. The order
 * in verifyToken matters: split, check the prefix, compare the MAC, and only then decode the
 * claims. The overloads taking a raw secret key it for one call and pass on to the others. A bad
 * token gives nullopt, while an empty secret in the constructor and unusable claims in signing
 * throw.
 */
#include "common/Token.h"

#include <array>
#include <charconv>
#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace quillo {

namespace {

constexpr std::string_view kPrefix = "q1";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The inverse of kAlphabet, so the two must change together; '=', '+' and '/' give -1, which
// refuses padding and plain base64.
int alphabetIndex(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

// Id "42", user "ann" and expiry 3600 give q1.NDI.YW5u.3600. The dot is outside the base64url
// alphabet, so the fields cannot run into each other.
std::string payloadOf(std::string_view id, std::string_view username, std::chrono::sys_seconds expiry)
{
    std::string payload(kPrefix);
    payload += '.';
    payload += base64UrlEncode(id);
    payload += '.';
    payload += base64UrlEncode(username);
    payload += '.';
    payload += std::to_string(expiry.time_since_epoch().count());
    return payload;
}

} // namespace

// The keyed context is a template: every MAC works on a copy, so the template is only read.
struct TokenKey::Keyed {
    EVP_MAC* algorithm { nullptr };
    EVP_MAC_CTX* keyed { nullptr };
    // Also runs when the TokenKey constructor throws half way; both free functions accept null.
    ~Keyed()
    {
        EVP_MAC_CTX_free(keyed);
        EVP_MAC_free(algorithm);
    }
};

TokenKey::TokenKey(std::span<const unsigned char> secret)
    : m_keyed(std::make_unique<Keyed>())
{
    if (secret.empty())
        throw std::invalid_argument("token secret is empty");
    m_keyed->algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    m_keyed->keyed = m_keyed->algorithm ? EVP_MAC_CTX_new(m_keyed->algorithm) : nullptr;
    char digest[] = "SHA256";
    const OSSL_PARAM params[]
        = { OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end() };
    if (!m_keyed->keyed || !EVP_MAC_init(m_keyed->keyed, secret.data(), secret.size(), params))
        throw std::runtime_error("HMAC-SHA256 unavailable");
}

// Defaulted here, not in the header, because unique_ptr can delete a Keyed only where the type is
// complete.
TokenKey::~TokenKey() = default;
TokenKey::TokenKey(TokenKey&&) noexcept = default;
TokenKey& TokenKey::operator=(TokenKey&&) noexcept = default;

std::string TokenKey::mac(std::string_view message) const
{
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> work(EVP_MAC_CTX_dup(m_keyed->keyed), &EVP_MAC_CTX_free);
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac {};
    std::size_t macLength = 0;
    if (!work || !EVP_MAC_update(work.get(), reinterpret_cast<const unsigned char*>(message.data()), message.size())
        || !EVP_MAC_final(work.get(), mac.data(), &macLength, mac.size()))
        throw std::runtime_error("HMAC-SHA256 failed");
    return std::string(reinterpret_cast<const char*>(mac.data()), macLength);
}

std::string base64UrlEncode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    auto at = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte makes two characters and two make three; the missing low bits are zero,
    // which is what base64UrlDecode insists on.
    if (bytes.size() - i == 1) {
        unsigned v = at(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (bytes.size() - i == 2) {
        unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text)
{
    // A lone last character carries six bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = alphabetIndex(c);
        if (v < 0)
            return std::nullopt;
        // "NDI" runs 13, 3, 8: after D the buffer is 835 with 12 bits, giving 835 >> 4 = 52, '4';
        // after I, 10 bits give '2' and two zero bits stay. "NDJ" would leave 01 and be refused.
        // Older bits shift out of the top unused.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Canonical only: the unused low bits of the last character must be zero.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string makeToken(
    std::span<const unsigned char> secret, std::string_view id, std::string_view username, std::chrono::sys_seconds expiry)
{
    return makeToken(TokenKey(secret), id, username, expiry);
}

std::optional<TokenClaims> verifyToken(
    std::span<const unsigned char> secret, std::string_view token, std::chrono::sys_seconds now)
{
    // An empty secret is answered with nullopt here, where the TokenKey constructor would throw.
    if (secret.empty())
        return std::nullopt;
    return verifyToken(TokenKey(secret), token, now);
}

std::string makeToken(const TokenKey& key, std::string_view id, std::string_view username, std::chrono::sys_seconds expiry)
{
    if (expiry.time_since_epoch().count() < 0)
        throw std::invalid_argument("token expiry before the epoch");
    std::string token = payloadOf(id, username, expiry);
    token += '.';
    // The dot just added is cut off again, so the MAC covers the same bytes as signedPart in
    // verifyToken.
    token += base64UrlEncode(key.mac(std::string_view(token).substr(0, token.size() - 1)));
    // verifyToken refuses longer input, so such a token could not be used.
    if (token.size() > kMaxTokenBytes)
        throw std::invalid_argument("token claims too long");
    return token;
}

std::optional<TokenClaims> verifyToken(const TokenKey& key, std::string_view token, std::chrono::sys_seconds now)
{
    if (token.empty() || token.size() > kMaxTokenBytes)
        return std::nullopt;
    std::array<std::string_view, 5> parts;
    std::size_t start = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        std::size_t dot = token.find('.', start);
        // True on a mismatch: the first four parts must end in a dot and the fifth must not, so
        // exactly four dots pass.
        if ((dot == std::string_view::npos) != (k == parts.size() - 1))
            return std::nullopt;
        if (dot == std::string_view::npos)
            dot = token.size();
        parts[k] = token.substr(start, dot - start);
        start = dot + 1;
    }
    if (parts[0] != kPrefix)
        return std::nullopt;

    const std::string_view signedPart = token.substr(0, token.size() - parts[4].size() - 1);
    // Compared as text, so another spelling of the same MAC bytes fails as well.
    const std::string expected = base64UrlEncode(key.mac(signedPart));
    if (!constantTimeEqual(expected, parts[4]))
        return std::nullopt;

    // The MAC matched, so the claims are ours; still parse them strictly.
    auto id = base64UrlDecode(parts[1]);
    auto username = base64UrlDecode(parts[2]);
    const std::string_view expiryText = parts[3];
    if (!id || !username || expiryText.empty() || (expiryText.size() > 1 && expiryText[0] == '0'))
        return std::nullopt;
    std::int64_t seconds = 0;
    auto [end, ec] = std::from_chars(expiryText.data(), expiryText.data() + expiryText.size(), seconds);
    if (ec != std::errc() || end != expiryText.data() + expiryText.size() || seconds < 0)
        return std::nullopt;
    TokenClaims claims { std::move(*id), std::move(*username), std::chrono::sys_seconds(std::chrono::seconds(seconds)) };
    // With expiry 3600 the token holds at 3599 and is refused at 3600.
    if (!(now < claims.expiry))
        return std::nullopt;
    return claims;
}

} // namespace quillo
