// The room of a connect address.
#include "conference/ConnectParameters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillo::conference {
namespace {

// Checks how a room id is cut out of a connect address, and which address supplies it when a
// client connects. The table test gives roomFromAddress one address at a time. The second test
// goes through parseConnectParameters with a full argument list, so that the room, token and
// profile come out of the same call.
TEST(ConnectParametersTest, RoomIsTheLastPathSegment)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "rtmp://127.0.0.1:1935/quillo/room12", "12" },
        { "rtmp://host/room7", "7" },
        { "quillo/room12", "12" },
        { "room1", "1" },
        { "rtmp://host/quillo/room12/", "12" },
        { "rtmp://host/quillo/room12?x=1", "12" },
        { "rtmp://host/room1/quillo", std::nullopt },
        { "rtmp://host/quillo", std::nullopt },
        { "rtmp://room5", std::nullopt },
        { "rtmp://host/quillo/room", std::nullopt },
        { "rtmp://host/quillo/room1%2F..", std::nullopt },
        { "rtmp://host/quillo/room" + std::string(65, '1'), std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [address, room] : cases)
        EXPECT_EQ(roomFromAddress(address), room) << address;
}

TEST(ConnectParametersTest, TcUrlDecidesAndAppIsTheFallback)
{
    // The arguments are positional: the thirteenth value, "p", becomes the peer id and the
    // fourteenth the token.
    const std::vector<rtmp::AmfValue> values { "7", "anna", "user", true, true, true, true, "3", "0", "n", "o", "d", "p", "token" };
    const rtmp::AmfDocument doc = rtmp::AmfDocument::of(values);
    const std::vector<rtmp::AmfView> args(doc.begin(), doc.end());
    std::string error;
    auto fromTcUrl = parseConnectParameters("rtmp://h/quillo/room3", "quillo/room9", args, 256, error);
    ASSERT_TRUE(fromTcUrl) << error;
    EXPECT_EQ(fromTcUrl->roomId, "3");
    // This tcUrl ends in "quillo" and names no room, so room9 of the app is used.
    auto fromApp = parseConnectParameters("rtmp://h/quillo", "quillo/room9", args, 256, error);
    ASSERT_TRUE(fromApp) << error;
    EXPECT_EQ(fromApp->roomId, "9");
    EXPECT_EQ(fromApp->token, "token");
    EXPECT_EQ(fromApp->profile.peerId, "p");
    EXPECT_TRUE(fromApp->profile.audioActive);
}

} // namespace
} // namespace quillo::conference
