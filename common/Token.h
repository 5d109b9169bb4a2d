// Session tokens: the web service issues them at login and registration, both servers check them.
//
// Format (printable ASCII, only [A-Za-z0-9_.-], so it is safe unescaped in a form field, an AMF
// string and a log-free header):
//
//     q1.<id>.<user>.<expiry>.<mac>
//
//   q1      format version
//   id      base64url (RFC 4648 §5, no padding) of the account id text, e.g. "42" -> "NDI"
//   user    base64url (no padding) of the user name's UTF-8 bytes
//   expiry  expiry time, seconds since the Unix epoch, decimal, no sign, no leading zeros
//   mac     base64url (no padding) of HMAC-SHA256(secret, "q1.<id>.<user>.<expiry>"), i.e. of
//           everything before the last '.', with the secret file's raw bytes as the key
//
// A token is valid at time `now` when it parses exactly as above (canonical encodings only),
// its MAC matches in constant time, and now < expiry. Tokens are at most kMaxTokenBytes long.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillo {

struct TokenClaims {
    std::string id;
    std::string username;
    std::chrono::sys_seconds expiry;
    bool operator==(const TokenClaims&) const = default;
};

inline constexpr std::size_t kMaxTokenBytes = 1024;
// The id of the tokens servers sign for one another (never an account's: those are numbers).
inline constexpr std::string_view kServiceTokenId = "service";
inline constexpr std::chrono::hours kTokenLifetime { 12 };

// A secret keyed once for HMAC-SHA256, so that a server checking a token on every request does
// not set the key up (and look the algorithm up) each time. Immutable after construction: one
// key may sign and check from any number of threads at once.
class TokenKey {
public:
    // Throws std::invalid_argument when the secret is empty.
    explicit TokenKey(std::span<const unsigned char> secret);
    ~TokenKey();
    TokenKey(TokenKey&&) noexcept;
    TokenKey& operator=(TokenKey&&) noexcept;

    std::string mac(std::string_view message) const; // the raw 32 bytes

private:
    struct Keyed;
    std::unique_ptr<Keyed> m_keyed;
};

std::string makeToken(const TokenKey& key, std::string_view id, std::string_view username, std::chrono::sys_seconds expiry);
std::optional<TokenClaims> verifyToken(const TokenKey& key, std::string_view token, std::chrono::sys_seconds now);

// The same with a secret keyed for this one call.
// Throws std::invalid_argument when the secret is empty or the claims do not fit kMaxTokenBytes.
std::string makeToken(
    std::span<const unsigned char> secret, std::string_view id, std::string_view username, std::chrono::sys_seconds expiry);

std::optional<TokenClaims> verifyToken(
    std::span<const unsigned char> secret, std::string_view token, std::chrono::sys_seconds now);

// Constant-time comparison of two byte strings (the lengths are not secret).
bool constantTimeEqual(std::string_view a, std::string_view b);

// base64url without padding, as used inside tokens.
std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text); // canonical input only

} // namespace quillo
