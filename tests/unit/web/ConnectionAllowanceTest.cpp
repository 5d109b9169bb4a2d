// Which connections count as one client address, and how many one address may hold.
#include "common/ConnectionAllowance.h"

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

namespace quillo {
namespace {

// make_address throws on malformed text, so a mistyped address fails the test and does not compare
// as some default.
AddressKey key(const char* text)
{
    return addressKey(boost::asio::ip::make_address(text));
}

TEST(ConnectionAllowanceTest, AnAddressIsAnIpv4AddressOrAnIpv6Slash64)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        { "203.0.113.7", "203.0.113.7", true },
        { "203.0.113.7", "203.0.113.8", false },
        { "2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true }, // one /64
        { "2001:db8:1:2::1", "2001:db8:1:3::1", false },
        { "::ffff:203.0.113.7", "203.0.113.7", true }, // an IPv4 client on a dual-stack listener
        { "::cb00:7107", "203.0.113.7", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(key(c.a) == key(c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(key("2001:db8:1:2::1").text(), "2001:db8:1:2::/64");
    EXPECT_EQ(key("::ffff:203.0.113.7").text(), "203.0.113.7");
}

TEST(ConnectionAllowanceTest, OneAddressNeverTakesTheLastTenthOfTheSlots)
{
    struct Case {
        std::size_t perAddress;
        std::size_t total;
        std::size_t cap;
    };
    // The cap is the smaller of the setting and what remains after the held-back tenth: 20 slots
    // leave 18, fewer than 1000, while 256 is far below 9000. A setting of 0 leaves just the tenth
    // rule, 90 of 100. With 3 slots one is still held back, but the cap does not fall below 1.
    for (const Case& c :
        { Case { 256, 10000, 256 }, Case { 1000, 20, 18 }, Case { 0, 100, 90 }, Case { 5, 3, 2 }, Case { 5, 1, 1 } })
        EXPECT_EQ(ConnectionAllowance(c.perAddress, c.total).perAddressCap(), c.cap) << c.perAddress << " of " << c.total;
}

TEST(ConnectionAllowanceTest, TakesUpToTheCapAndGivesBack)
{
    ConnectionAllowance allowance(2, 100);
    const AddressKey hog = key("198.51.100.1");
    const AddressKey other = key("198.51.100.2");
    EXPECT_TRUE(allowance.take(hog));
    EXPECT_TRUE(allowance.take(hog));
    // A refused take holds nothing, so heldBy stays at 2 and just the successful takes are given
    // back below.
    EXPECT_FALSE(allowance.take(hog));
    EXPECT_TRUE(allowance.take(other));
    EXPECT_EQ(allowance.heldBy(hog), 2u);
    EXPECT_EQ(allowance.refused(), 1u);
    allowance.give(hog);
    EXPECT_TRUE(allowance.take(hog));
    allowance.give(hog);
    allowance.give(hog);
    allowance.give(other);
    EXPECT_EQ(allowance.addresses(), 0u) << "nothing kept for addresses that left";

    const auto now = std::chrono::steady_clock::now();
    // The first two takes succeed, so && goes on to the third, which is refused. With the refusal
    // above that makes the 2 in the report.
    EXPECT_FALSE(allowance.take(hog) && allowance.take(hog) && allowance.take(hog));
    const auto first = allowance.report(now);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->refused, 2u);
    EXPECT_EQ(first->lastAddress, "198.51.100.1");
    EXPECT_FALSE(allowance.take(hog));
    // The time is passed in, so the test need not sleep. The silent call keeps its count: the
    // report at 11 seconds gives the 1 refusal since the first report, not the total of 3.
    EXPECT_FALSE(allowance.report(now + std::chrono::seconds(1))) << "at most one line per ten seconds";
    EXPECT_EQ(allowance.report(now + std::chrono::seconds(11))->refused, 1u);
}

} // namespace
} // namespace quillo
