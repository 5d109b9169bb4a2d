/*
 * Drives the handshake without a network: client and server objects exchange bytes through output
 * buffers, or a hand-made answer or single version byte plays the peer. feed returns how many
 * bytes it used, and that count matters because what follows the handshake belongs to the chunk
 * stream. take empties a buffer between steps, so a later check sees only new output.
 */
#include "rtmp/Handshake.h"

#include <gtest/gtest.h>

namespace quillo::rtmp {
namespace {

Bytes take(OutputBuffer& out)
{
    Bytes b = out.flatten();
    out.clear();
    return b;
}

TEST(Handshake, ClientAndServerCompleteAndLeaveTheRest)
{
    Handshake client(Handshake::Role::Client, { 11, 1 });
    Handshake server(Handshake::Role::Server, { 22, 2 });
    OutputBuffer out;
    client.start(out);
    const Bytes c0c1 = take(out);
    ASSERT_EQ(c0c1.size(), 1 + kHandshakeSize);
    EXPECT_EQ(c0c1[0], std::byte { 3 });

    EXPECT_EQ(server.feed(c0c1, out), c0c1.size());
    const Bytes s012 = take(out);
    // S0 is at index 0, S1 starts at 1 and S2 at 1 + kHandshakeSize, so bytes 4-7 of S1 are at 5
    // to 8.
    ASSERT_EQ(s012.size(), 1 + 2 * kHandshakeSize);
    // S1 has zero in bytes 4-7 so that FFmpeg and librtmp take the plain handshake.
    for (int i = 5; i < 9; ++i)
        EXPECT_EQ(s012[i], std::byte { 0 });
    // S2 echoes C1.
    EXPECT_TRUE(std::equal(s012.begin() + 1 + kHandshakeSize, s012.end(), c0c1.begin() + 1));

    // The server's answer arrives with the first chunk bytes behind it.
    Bytes fromServer = s012;
    fromServer.push_back(std::byte { 0x03 });
    EXPECT_EQ(client.feed(fromServer, out), s012.size());
    EXPECT_TRUE(client.done());
    const Bytes c2 = take(out);
    EXPECT_TRUE(std::equal(c2.begin(), c2.end(), s012.begin() + 1)); // C2 echoes S1

    Bytes toServer = c2;
    // Again one byte too many: feed must stop at the end of C2 and leave 0x42 to the caller.
    toServer.push_back(std::byte { 0x42 });
    EXPECT_EQ(server.feed(toServer, out), c2.size());
    EXPECT_TRUE(server.done());
    EXPECT_TRUE(take(out).empty());
}

TEST(Handshake, ByteAtATime)
{
    Handshake client(Handshake::Role::Client);
    Handshake server(Handshake::Role::Server);
    OutputBuffer toServer, toClient;
    client.start(toServer);
    // Two rounds are enough: C0+C1 and the answer, then C2. The limit ends the loop if a side
    // never finishes.
    for (int round = 0; round < 3 && !(client.done() && server.done()); ++round) {
        for (std::byte b : take(toServer))
            ASSERT_EQ(server.feed(ByteSpan(&b, 1), toClient), 1u);
        for (std::byte b : take(toClient))
            ASSERT_EQ(client.feed(ByteSpan(&b, 1), toServer), 1u);
    }
    EXPECT_TRUE(client.done());
    EXPECT_TRUE(server.done());
}

TEST(Handshake, ClientAcceptsADigestServer)
{
    // A server like nginx-rtmp: S1 carries a version and a digest, S2 is not an echo of C1.
    Handshake client(Handshake::Role::Client);
    OutputBuffer out;
    client.start(out);
    take(out);
    Bytes s012(1 + 2 * kHandshakeSize, std::byte { 0x5A });
    s012[0] = std::byte { 3 };
    // Indexes 5 to 8 hold S1's version, most significant byte first, which peerVersion must give
    // as 0x0D0E0A0D.
    s012[5] = std::byte { 0x0D };
    s012[6] = std::byte { 0x0E };
    s012[7] = std::byte { 0x0A };
    s012[8] = std::byte { 0x0D };
    EXPECT_EQ(client.feed(s012, out), s012.size());
    EXPECT_TRUE(client.done());
    EXPECT_TRUE(client.peerSentVersion());
    EXPECT_EQ(client.peerVersion(), 0x0D0E0A0Du);
    EXPECT_EQ(take(out).size(), kHandshakeSize);
}

TEST(Handshake, WrongVersionFails)
{
    // The first byte alone must bring the error, with nothing written in reply.
    for (std::uint8_t version : { 0, 6, 0x16, 0x47 }) { // 6 = encrypted RTMPE, 0x16 = TLS, 'G' = HTTP
        Handshake server(Handshake::Role::Server);
        OutputBuffer out;
        const std::byte b { version };
        server.feed(ByteSpan(&b, 1), out);
        ASSERT_TRUE(server.error().has_value());
        EXPECT_EQ(server.error()->code, ErrorCode::HandshakeVersion);
        EXPECT_TRUE(server.error()->fatal());
        EXPECT_TRUE(out.empty());
    }
}

} // namespace
} // namespace quillo::rtmp
