// The --redis address: host and port, and a password (with a user, for Redis 6 ACLs) that the
// node sends with AUTH; percent-escapes let a password hold any character.
#include "conference/cluster/RedisConnection.h"

#include <gtest/gtest.h>

namespace quillo::conference {
namespace {

TEST(RedisUrlTest, HostPortUserAndPassword)
{
    struct Case {
        std::string url;
        std::optional<std::tuple<std::string, int, std::string, std::string>> parsed; // host, port, user, password
    };
    const std::vector<Case> cases {
        { "redis://127.0.0.1:6380", std::tuple { "127.0.0.1", 6380, "", "" } },
        { "redis://localhost", std::tuple { "127.0.0.1", 6379, "", "" } },
        { "redis://:s3cret@10.0.0.5:6379", std::tuple { "10.0.0.5", 6379, "", "s3cret" } },
        { "redis://quillo:s3cret@10.0.0.5:6379/", std::tuple { "10.0.0.5", 6379, "quillo", "s3cret" } },
        { "redis://:p%40ss%3Aw%25rd@h:1", std::tuple { "h", 1, "", "p@ss:w%rd" } },
        { "redis://:with@at@h:1", std::tuple { "h", 1, "", "with@at" } }, // the last '@' ends the password
        { "redis://user@h:1", std::nullopt }, // a user without a password
        { "redis://:@h:1", std::nullopt }, // an empty password
        { "redis://:bad%4@h:1", std::nullopt }, // a broken escape
        { "redis://:bad%zz@h:1", std::nullopt },
        { "redis://:pw@:1", std::nullopt },
        { "http://h:1", std::nullopt },
        { "redis://h:99999", std::nullopt },
    };
    for (const Case& c : cases) {
        const auto address = parseRedisUrl(c.url);
        ASSERT_EQ(address.has_value(), c.parsed.has_value()) << c.url;
        if (!address)
            continue;
        const auto& [host, port, user, password] = *c.parsed;
        EXPECT_EQ(address->host, host) << c.url;
        EXPECT_EQ(address->port, port) << c.url;
        EXPECT_EQ(address->user, user) << c.url;
        EXPECT_EQ(address->password, password) << c.url;
        EXPECT_EQ(address->shown().find(password.empty() ? "\x01" : password), std::string::npos) << "logs show no password";
    }
}

} // namespace
} // namespace quillo::conference
