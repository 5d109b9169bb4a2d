// The pass between nodes: made and checked with the shared secret, short-lived, bound to the
// node it is for and the stream it may play, good once, and never interchangeable with a
// client's session token.
#include "conference/cluster/NodeToken.h"

#include <gtest/gtest.h>

namespace quillo::conference {
namespace {

const std::vector<unsigned char> kSecret(32, 0x5a);
// A fixed clock: expiry is checked against the time passed in, so no case depends on when the test
// runs.
const auto kNow = std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000));

// Builds the claims a passing token must yield. The default expiry matches a token made at kNow,
// so only other times need the last argument.
NodeTokenClaims claims(std::string from, std::string target, std::string stream, std::string nonce,
    std::chrono::sys_seconds expiry = kNow + kNodeTokenLifetime)
{
    return { std::move(from), std::move(target), std::move(stream), std::move(nonce), expiry };
}

TEST(NodeTokenTest, OnlyAFreshTokenOfTheSharedSecretPasses)
{
    const TokenKey key(kSecret);
    const TokenKey other(std::vector<unsigned char>(32, 0x5b));
    const std::string good = makeNodeToken(key, "n2", "n1", "anna", kNow, "nonce1");
    std::string tampered = good;
    // The prefix "qn2." fills indexes 0 to 3, so index 5 is the second character of the encoded
    // node id. Choosing between 'A' and 'B' makes sure the character really changes.
    tampered[5] = tampered[5] == 'A' ? 'B' : 'A'; // inside the node id
    std::string badMac = good;
    badMac.back() = badMac.back() == 'A' ? 'B' : 'A';
    // The same token with another target or stream put in, under the old MAC.
    const auto withField = [&good](std::size_t index, const std::string& value) {
        // Each turn moves `begin` past one more dot, the first being the one after the prefix.
        // With "qn2.bjI.bjE.", index 0 stops at 4, the node id, and index 1 at 8, the target.
        std::size_t begin = 0;
        for (std::size_t i = 0; i <= index; ++i)
            begin = good.find('.', begin) + 1;
        // The field must be followed by another: for the last one find() gives npos and substr()
        // would throw.
        const std::size_t end = good.find('.', begin);
        return good.substr(0, begin) + value + good.substr(end);
    };
    const std::string retargeted = withField(1, base64UrlEncode("n3"));
    const std::string restreamed = withField(2, base64UrlEncode("carla"));
    // Were the new text equal to the old, the refusals expected below would prove nothing about
    // the MAC.
    ASSERT_NE(retargeted, good);
    ASSERT_NE(restreamed, good);
    struct Case {
        std::string what;
        std::string token;
        std::chrono::sys_seconds at;
        std::optional<NodeTokenClaims> claims;
    };
    // Expiry is exclusive: the token passes one second before it and fails at that very second.
    // Seen from a clock five minutes back, its expiry lies further ahead than a lifetime allows,
    // so it is refused too. The session token is signed with the same key, so the key alone does
    // not make a node token.
    const std::vector<Case> cases {
        { "fresh", good, kNow, claims("n2", "n1", "anna", "nonce1") },
        { "just before expiry", good, kNow + kNodeTokenLifetime - std::chrono::seconds(1), claims("n2", "n1", "anna", "nonce1") },
        { "expired", good, kNow + kNodeTokenLifetime, std::nullopt },
        { "valid too far ahead (a clock set back)", good, kNow - std::chrono::minutes(5), std::nullopt },
        { "another secret", makeNodeToken(other, "n2", "n1", "anna", kNow), kNow, std::nullopt },
        { "node id changed", tampered, kNow, std::nullopt },
        { "target changed", retargeted, kNow, std::nullopt },
        { "stream changed", restreamed, kNow, std::nullopt },
        { "MAC changed", badMac, kNow, std::nullopt },
        { "a client's session token", makeToken(key, "7", "anna", kNow + std::chrono::hours(1)), kNow, std::nullopt },
        { "empty", "", kNow, std::nullopt },
        { "prefix only", "qn2.", kNow, std::nullopt },
        { "too few fields", "qn2.bjI.bjE.", kNow, std::nullopt },
        { "the earlier form, without target or stream", "qn1.bjI.1800000060.AAAA", kNow, std::nullopt },
        { "too long", "qn2." + std::string(kMaxNodeTokenBytes, 'A'), kNow, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(verifyNodeToken(key, c.token, c.at), c.claims) << c.what;
}

TEST(NodeTokenTest, EveryTokenHasANonceOfItsOwn)
{
    // Both tokens are made from the same key, names and time, so only the generated nonce can tell
    // them apart.
    const TokenKey key(kSecret);
    const auto a = verifyNodeToken(key, makeNodeToken(key, "n2", "n1", "anna", kNow), kNow);
    const auto b = verifyNodeToken(key, makeNodeToken(key, "n2", "n1", "anna", kNow), kNow);
    ASSERT_TRUE(a && b);
    EXPECT_GE(a->nonce.size(), 20u);
    EXPECT_NE(a->nonce, b->nonce);
}

TEST(NodeTokenTest, ANodeTokenIsNoSessionToken)
{
    const TokenKey key(kSecret);
    const std::string token = makeNodeToken(key, "n2", "n1", "anna", kNow);
    EXPECT_TRUE(looksLikeNodeToken(token));
    // Checked at the moment of making, so the refusal cannot be put down to expiry.
    EXPECT_FALSE(verifyToken(key, token, kNow));
}

TEST(NodeTokenTest, ANonceIsAcceptedOnceUntilItsTokenExpires)
{
    NodeTokenNonces nonces;
    const auto expiry = kNow + kNodeTokenLifetime;
    EXPECT_TRUE(nonces.firstUse("a", expiry, kNow));
    EXPECT_FALSE(nonces.firstUse("a", expiry, kNow)) << "a replay";
    EXPECT_FALSE(nonces.firstUse("a", expiry, kNow + std::chrono::seconds(59))) << "a replay just before expiry";
    EXPECT_TRUE(nonces.firstUse("b", expiry, kNow)) << "another token";
    EXPECT_FALSE(nonces.firstUse("c", kNow, kNow)) << "already expired";
    // Once expired, the nonces are let go of (the token itself no longer passes).
    EXPECT_TRUE(nonces.firstUse("d", expiry + kNodeTokenLifetime, expiry));
    // Only "d" is left: "a" and "b" were dropped once the clock reached their expiry, and "c"
    // arrived expired and was not kept.
    EXPECT_EQ(nonces.size(), 1u);
}

} // namespace
} // namespace quillo::conference
