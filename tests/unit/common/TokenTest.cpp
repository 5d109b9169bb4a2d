/*
 * Checks the signed tokens, the base64url text they are made of, and the file that keeps the
 * secret. makeToken() signs an id, a name and an expiry; verifyToken() takes the secret and the
 * present time and gives the claims back, or nothing. Because the time is handed in, the tests use
 * a fixed one and need no waiting. A TokenKey takes the place of the secret in both calls and has
 * to give the same tokens, and the file tests work in a temporary folder of their own.
 */
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/FormCodec.h"
#include "common/SecretFile.h"
#include "common/Token.h"

namespace quillo {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using std::chrono::sys_seconds;

const std::vector<unsigned char> kSecret(32, 0x42);
const sys_seconds kNow { seconds(1'800'000'000) };

TEST(Token, VerifiesWhatItMade)
{
    auto token = makeToken(kSecret, "42", "anna", kNow + hours(12));
    auto claims = verifyToken(kSecret, token, kNow);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->id, "42");
    EXPECT_EQ(claims->username, "anna");
    EXPECT_EQ(claims->expiry, kNow + hours(12));
}

TEST(Token, IsPrintableAndNeedsNoEscaping)
{
    auto token = makeToken(kSecret, "7", "Zoë \"Z\" & co=1%\n", kNow + hours(1));
    // The last part is the 32-byte MAC: 256 bits at 6 a character make 43 characters without
    // padding.
    EXPECT_TRUE(std::regex_match(token, std::regex("q1\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[0-9]+\\.[A-Za-z0-9_-]{43}")))
        << token;
    // The token comes out of form encoding unchanged, whatever the name holds, since quotes,
    // blanks and line ends are hidden in its base64url part.
    EXPECT_EQ(form::encodeComponent(token), token);
    EXPECT_EQ(verifyToken(kSecret, token, kNow)->username, "Zoë \"Z\" & co=1%\n");
}

TEST(Token, MatchesTheWrittenFormat)
{
    // q1.<b64url(id)>.<b64url(user)>.<expiry>.<b64url(HMAC-SHA256(secret, all before the last dot))>
    auto token = makeToken(kSecret, "42", "anna", sys_seconds(seconds(1700000000)));
    // Compares only the readable parts; the MAC depends on the secret and is left to the other
    // tests.
    EXPECT_TRUE(token.starts_with("q1.NDI.YW5uYQ.1700000000.")) << token;
}

TEST(Token, RefusesExpiredForgedTamperedAndMalformedTokens)
{
    const std::string good = makeToken(kSecret, "42", "anna", kNow + hours(1));
    const std::vector<unsigned char> otherSecret(32, 0x43);
    std::string flipped = good;
    // Position 5 is the last character of the encoded id, behind "q1.ND". The changed text still
    // decodes, from "42" to "40", so only the MAC can give it away.
    flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
    // A token whose expiry equals the present moment is already expired. The one with the missing
    // part keeps its MAC but has no expiry.
    const std::vector<std::pair<const char*, std::string>> bad {
        { "empty", "" },
        { "garbage", "not a token" },
        { "expired", makeToken(kSecret, "42", "anna", kNow) },
        { "long expired", makeToken(kSecret, "42", "anna", kNow - hours(13)) },
        { "other secret", makeToken(otherSecret, "42", "anna", kNow + hours(1)) },
        { "claims changed", flipped },
        { "mac cut", good.substr(0, good.size() - 1) },
        { "extra part", good + ".x" },
        { "missing part", "q1.NDI.YW5uYQ." + good.substr(good.rfind('.') + 1) },
        { "other version", "q2" + good.substr(2) },
        { "too long", std::string(kMaxTokenBytes + 1, 'a') },
    };
    for (const auto& [label, token] : bad)
        EXPECT_FALSE(verifyToken(kSecret, token, kNow)) << label;
    // An empty secret is treated differently on the two sides: verifying just refuses, while
    // making a token throws.
    EXPECT_FALSE(verifyToken({}, good, kNow)) << "no secret, no token";
    EXPECT_THROW(makeToken({}, "1", "a", kNow), std::invalid_argument);
}

TEST(TokenKey, KeyedOnceMacsLikeHmacSha256EveryTime)
{
    // RFC 4231, test case 2; the same key used again must not carry state from the last MAC.
    const std::string jefe = "Jefe";
    const TokenKey key(std::span(reinterpret_cast<const unsigned char*>(jefe.data()), jefe.size()));
    for (int i = 0; i < 3; ++i) {
        const std::string mac = key.mac("what do ya want for nothing?");
        std::string hex;
        // The MAC is raw bytes; as unsigned char, the shift and the mask give two digits from 0 to
        // 15.
        for (unsigned char c : mac)
            hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
        EXPECT_EQ(hex, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843") << "use " << i;
    }
    EXPECT_THROW(TokenKey(std::span<const unsigned char>()), std::invalid_argument);
}

TEST(TokenKey, AgreesWithTheSecretAndRefusesOtherKeys)
{
    const TokenKey key(kSecret);
    const TokenKey other(std::vector<unsigned char>(32, 0x43));
    const std::string token = makeToken(key, "42", "anna", kNow + hours(1));
    // The same secret and claims always give the same token, so a token made through a key is good
    // for a holder of the plain secret and the other way round.
    EXPECT_EQ(token, makeToken(kSecret, "42", "anna", kNow + hours(1)));
    ASSERT_TRUE(verifyToken(key, token, kNow));
    EXPECT_EQ(verifyToken(key, token, kNow)->username, "anna");
    EXPECT_FALSE(verifyToken(other, token, kNow));
    EXPECT_FALSE(verifyToken(key, token, kNow + hours(1))) << "expired";
    EXPECT_FALSE(verifyToken(key, makeToken(other, "42", "anna", kNow + hours(1)), kNow));
}

TEST(Token, ConstantTimeEqualComparesBytes)
{
    EXPECT_TRUE(constantTimeEqual("abc", "abc"));
    EXPECT_FALSE(constantTimeEqual("abc", "abd"));
    EXPECT_FALSE(constantTimeEqual("abc", "ab"));
    EXPECT_TRUE(constantTimeEqual("", ""));
}

TEST(Base64Url, RoundTripsAndRefusesNonCanonicalText)
{
    // The lengths from 0 to 6 go through each remainder of a division by 3, which decides how many
    // characters the last group has.
    for (std::string text : { "", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\x00\x01" }) {
        auto encoded = base64UrlEncode(text);
        EXPECT_EQ(base64UrlDecode(encoded), text);
    }
    EXPECT_EQ(base64UrlEncode("foobar"), "Zm9vYmFy");
    // These bytes give the values 62, 63 and 60, so both characters that differ from ordinary
    // base64 appear, and no padding follows.
    EXPECT_EQ(base64UrlEncode("\xfb\xff"), "-_8");
    EXPECT_FALSE(base64UrlDecode("Zm9vY")); // impossible length
    // Two characters carry 12 bits for one byte, so the last four must be zero. If they were
    // ignored, "Zg" and "Zh" would both decode to "f" and one token could be written in several
    // ways.
    EXPECT_FALSE(base64UrlDecode("Zh")); // unused bits set ("Zg" is canonical)
    EXPECT_FALSE(base64UrlDecode("Zm9v+A")); // not the URL alphabet
}

class SecretFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() fills in the six X in place, so the pattern has to be a writable string and
        // the folder's name is known only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "quillo-secret-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(SecretFileTest, CreatesThirtyTwoPrivateBytesOnceAndReadsThemAfterwards)
{
    // The folder "var" does not exist yet, so it has to be created along with the file.
    auto path = folder / "var" / "secret";
    auto first = loadOrCreateSecret(path);
    EXPECT_EQ(first.size(), kSecretBytes);
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second call on the same path reads the stored bytes, or tokens signed earlier would no
    // longer verify. Another path gets a secret of its own.
    EXPECT_EQ(loadOrCreateSecret(path), first);
    EXPECT_NE(loadOrCreateSecret(folder / "other"), first);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "var"), {}), 1) << "no temporary file left";
}

TEST_F(SecretFileTest, RefusesATooShortSecret)
{
    auto path = folder / "short";
    // The unnamed stream closes at the end of this statement, so the four bytes are in the file
    // before it is read. A file that is too short is refused and not replaced by a new secret.
    std::ofstream(path) << "tiny";
    EXPECT_THROW(loadOrCreateSecret(path), std::runtime_error);
}

} // namespace
} // namespace quillo
