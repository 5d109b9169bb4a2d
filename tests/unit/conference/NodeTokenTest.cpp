// The pass between nodes: made and checked with the shared secret, short-lived, and never
// interchangeable with a client's session token.
#include "conference/cluster/NodeToken.h"

#include <gtest/gtest.h>

namespace quillo::conference {
namespace {

// Establishes when a pass from makeNodeToken is accepted by verifyNodeToken, which returns the
// node id on success and nothing otherwise. The secret and the time are fixed, so the expiry cases
// turn on exact seconds and not on the wall clock. One good token is altered into several refused
// ones, and both kinds of token are tried against the other kind's check.
const std::vector<unsigned char> kSecret(32, 0x5a);
const auto kNow = std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000));

TEST(NodeTokenTest, OnlyAFreshTokenOfTheSharedSecretPasses)
{
    const TokenKey key(kSecret);
    const TokenKey other(std::vector<unsigned char>(32, 0x5b));
    const std::string good = makeNodeToken(key, "n2", kNow);
    std::string tampered = good;
    // The prefix "qn1." fills indices 0 to 3, so index 5 is the second character of the encoded
    // id. Choosing between A and B guarantees that the character really changes.
    tampered[5] = tampered[5] == 'A' ? 'B' : 'A'; // inside the node id
    std::string badMac = good;
    badMac.back() = badMac.back() == 'A' ? 'B' : 'A';
    struct Case {
        std::string what;
        std::string token;
        std::chrono::sys_seconds at;
        std::optional<std::string> node;
    };
    // The end of the lifetime is exclusive: one second before it the token passes, at that very
    // second it fails.
    const std::vector<Case> cases {
        { "fresh", good, kNow, "n2" },
        { "just before expiry", good, kNow + kNodeTokenLifetime - std::chrono::seconds(1), "n2" },
        { "expired", good, kNow + kNodeTokenLifetime, std::nullopt },
        { "valid too far ahead (a clock set back)", good, kNow - std::chrono::minutes(5), std::nullopt },
        { "another secret", makeNodeToken(other, "n2", kNow), kNow, std::nullopt },
        { "node id changed", tampered, kNow, std::nullopt },
        { "MAC changed", badMac, kNow, std::nullopt },
        { "a client's session token", makeToken(key, "7", "anna", kNow + std::chrono::hours(1)), kNow, std::nullopt },
        { "empty", "", kNow, std::nullopt },
        { "prefix only", "qn1.", kNow, std::nullopt },
        { "no expiry", "qn1.bjI.", kNow, std::nullopt },
        { "too long", "qn1." + std::string(kMaxNodeTokenBytes, 'A'), kNow, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(verifyNodeToken(key, c.token, c.at), c.node) << c.what;
}

TEST(NodeTokenTest, ANodeTokenIsNoSessionToken)
{
    const TokenKey key(kSecret);
    const std::string token = makeNodeToken(key, "n2", kNow);
    EXPECT_TRUE(looksLikeNodeToken(token));
    // The same key made the token, so the refusal is due to its kind and not to a wrong secret.
    EXPECT_FALSE(verifyToken(key, token, kNow));
}

} // namespace
} // namespace quillo::conference
