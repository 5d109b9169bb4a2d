// The pass one node shows another when it pulls a stream from it:
//   "qn2.<from>.<target>.<stream>.<nonce>.<expiry>.<mac>"
// the pulling node's id, the id of the node it is meant for and the name of the one stream it
// may play, each in base64url, a random nonce, the expiry in seconds since the Unix epoch, and
// the HMAC-SHA256 of everything before the last '.' under the secret file the nodes share. The
// MAC covers a text that starts with "qn2.", which no session token does, so neither kind passes
// for the other; a client, which never holds the secret, cannot make one.
//
// A token captured on its way is worth nothing elsewhere: another node refuses it (not its
// target), the target refuses it a second time (NodeTokenNonces keeps every nonce it accepted
// until the token expires), and it plays no other stream.
#pragma once

#include "common/Token.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillo::conference {

inline constexpr std::chrono::seconds kNodeTokenLifetime { 60 };
inline constexpr std::size_t kMaxNodeTokenBytes = 1024;

struct NodeTokenClaims {
    std::string from; // the node that pulls
    std::string target; // the node it may connect to
    std::string stream; // the one stream it may play there
    std::string nonce;
    std::chrono::sys_seconds expiry {};
    bool operator==(const NodeTokenClaims&) const = default;
};

// `nonce`: random text (base64url); empty: 16 random bytes are drawn.
std::string makeNodeToken(const TokenKey& key, std::string_view from, std::string_view target, std::string_view stream,
    std::chrono::sys_seconds now, std::string nonce = {});
// The claims when the token is well formed, its MAC matches and it is valid at `now` (not
// expired, and not valid for longer than a token's lifetime from now). Whether it is meant for
// this node, and used for the first time, is the caller's check.
std::optional<NodeTokenClaims> verifyNodeToken(const TokenKey& key, std::string_view token, std::chrono::sys_seconds now);
// Also true for the earlier form ("qn1."), which names no target and is refused.
inline bool looksLikeNodeToken(std::string_view token)
{
    return token.starts_with("qn2.") || token.starts_with("qn1.");
}

// The nonces of the node tokens a node accepted, each until its token expires.
class NodeTokenNonces {
public:
    // True the first time a nonce is offered before `expiry`; false for a replay.
    bool firstUse(const std::string& nonce, std::chrono::sys_seconds expiry, std::chrono::sys_seconds now);
    std::size_t size() const { return m_expiry.size(); }

private:
    void forgetExpired(std::chrono::sys_seconds now);

    std::unordered_map<std::string, std::chrono::sys_seconds> m_expiry;
    std::multimap<std::chrono::sys_seconds, std::string> m_byExpiry;
};

} // namespace quillo::conference
