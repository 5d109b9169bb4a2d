// The pass one node shows another when it pulls a stream from it: "qn1.<node>.<expiry>.<mac>",
// the node id in base64url, the expiry in seconds since the Unix epoch and the HMAC-SHA256 of
// everything before the last '.' under the secret file the nodes share. The MAC covers a text
// that starts with "qn1.", which no session token does, so neither kind passes for the other;
// a client, which never holds the secret, cannot make one.
#pragma once

#include "common/Token.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::conference {

inline constexpr std::chrono::seconds kNodeTokenLifetime { 60 };
inline constexpr std::size_t kMaxNodeTokenBytes = 256;

std::string makeNodeToken(const TokenKey& key, std::string_view node, std::chrono::sys_seconds now);
// The node id when the token is well formed, its MAC matches and it is valid at `now` (not
// expired, and not valid for longer than a token's lifetime from now).
std::optional<std::string> verifyNodeToken(const TokenKey& key, std::string_view token, std::chrono::sys_seconds now);
inline bool looksLikeNodeToken(std::string_view token) { return token.starts_with("qn1."); }

} // namespace quillo::conference
