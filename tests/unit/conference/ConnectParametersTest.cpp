// The room of a connect address, and the bounds of the parameters.
#include "conference/ConnectParameters.h"

#include "common/TextLimits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillo::conference {
namespace {

// Each row pairs an address with the room id expected from it, or nullopt when it names none. The
// failure message prints the address, so a broken row can be found without counting.
TEST(ConnectParametersTest, RoomIsTheLastPathSegment)
{
    // The room is what follows "room" in the last path segment, once a query and a trailing slash
    // are set aside. A room earlier in the path does not count, nor does a host called room5,
    // since it is no path segment. Digits must follow the word, and a 65-digit id is refused.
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
    // Fourteen values in the order the parser expects, addressed by position. Index 7 carries room
    // "3", yet the second parse below yields "9": the room comes from the address and not from
    // this argument.
    const std::vector<rtmp::AmfValue> values { "7", "anna", "user", true, true, true, true, "3", "0", "n", "o", "d", "p",
        "token" };
    const rtmp::AmfDocument doc = rtmp::AmfDocument::of(values);
    const std::vector<rtmp::AmfView> args(doc.begin(), doc.end());
    std::string error;
    auto fromTcUrl = parseConnectParameters("rtmp://h/quillo/room3", "quillo/room9", args, 256, error);
    ASSERT_TRUE(fromTcUrl) << error;
    EXPECT_EQ(fromTcUrl->roomId, "3");
    auto fromApp = parseConnectParameters("rtmp://h/quillo", "quillo/room9", args, 256, error);
    ASSERT_TRUE(fromApp) << error;
    EXPECT_EQ(fromApp->roomId, "9");
    EXPECT_EQ(fromApp->token, "token");
    EXPECT_EQ(fromApp->profile.peerId, "p");
    EXPECT_TRUE(fromApp->profile.audioActive);
}

// A text of `n` characters, each `glyph`.
std::string repeated(std::string_view glyph, std::size_t n)
{
    // Appends whole glyphs, because std::string(n, c) can only repeat a single byte and these
    // glyphs take three or four.
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += glyph;
    return out;
}

TEST(ConnectParametersTest, WhatTheServiceStoresIsAcceptedHoweverLowTheGeneralBound)
{
    using namespace text_limits;
    struct Case {
        const char* what;
        // Position in the fourteen connect values that `value` replaces: 1 is the user name, 2 the
        // role, 7 the room id, 9 the room name, 10 the owner name and 11 the description.
        std::size_t index;
        std::string value;
        bool accepted;
    };
    const std::string cjk = "\u66f8"; // three bytes in UTF-8
    const std::string emoji = "\U0001F4DA"; // four
    // The general bound passed below is 256 bytes, while stored texts are bounded in characters.
    // So 86 CJK characters, 258 bytes, pass as a room name, but a role or room id of 257 bytes
    // does not.
    const std::vector<Case> cases {
        { "a description of 257 bytes", 11, std::string(257, 'd'), true },
        { "the longest description, in four-byte characters", 11, repeated(emoji, kRoomDescriptionChars), true },
        { "a description one character longer than stored", 11, repeated(emoji, kRoomDescriptionChars + 1), false },
        { "an 86-character CJK room name", 9, repeated(cjk, 86), true },
        { "the longest room name, in four-byte characters", 9, repeated(emoji, kRoomNameChars), true },
        { "a room name one character longer than stored", 9, repeated(emoji, kRoomNameChars + 1), false },
        { "the longest owner name", 10, repeated(emoji, kUserNameChars), true },
        { "the longest user name", 1, repeated(emoji, kUserNameChars), true },
        { "a user name longer than stored and than the bound", 1, std::string(300, 'u'), false },
        { "a role is no stored text: the general bound", 2, std::string(257, 'r'), false },
        { "a room id over the general bound", 7, std::string(257, '3'), false },
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that one replaced value does not leak into the next.
        std::vector<rtmp::AmfValue> values { "7", "anna", "user", true, true, true, true, "3", "0", "n", "o", "d", "p", "token" };
        values[c.index] = c.value;
        const rtmp::AmfDocument doc = rtmp::AmfDocument::of(values);
        const std::vector<rtmp::AmfView> args(doc.begin(), doc.end());
        std::string error;
        // The address names a valid room, so a refusal can only come from the replaced value. The
        // overlong id at index 7 is refused even though the address already decides the room.
        const auto parsed = parseConnectParameters("rtmp://h/quillo/room3", "", args, 256, error);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.what << ": " << error;
    }
}

} // namespace
} // namespace quillo::conference
