// Shared by the session fuzzers: input layout and piece sizes, the peer's handshake, and
// driving a session as its transport would.
//
// Byte 0: bit 0 set = feed the input raw (the handshake is fuzzed too); otherwise a valid
// handshake from the peer comes first and the rest of the input is the chunk stream.
// Byte 1: the size of the pieces the input is fed in (1-256).
#pragma once

#include "rtmp/Bytes.h"
#include "rtmp/Session.h"

#include <cstdint>

namespace quillo::rtmp::fuzz {

template <class Feed> void feedInPieces(const std::uint8_t* data, std::size_t size, const Bytes& prefix, Feed feed)
{
    if (size < 2)
        return;
    const bool raw = data[0] & 1;
    const std::size_t piece = 1 + data[1];
    // The valid handshake goes in whole (splitting it is the unit tests' business), the rest in pieces.
    if (!raw && !feed(ByteSpan(prefix)))
        return;
    const ByteSpan input(reinterpret_cast<const std::byte*>(data + 2), size - 2);
    for (std::size_t i = 0; i < input.size(); i += piece)
        if (!feed(input.subspan(i, std::min(piece, input.size() - i))))
            return;
}

// A valid handshake from the peer: version 3, then its two 1536-byte blocks.
inline const Bytes& peerHello()
{
    static const Bytes hello = [] {
        Bytes b(1 + 2 * 1536, std::byte { 0 });
        b[0] = std::byte { 3 };
        return b;
    }();
    return hello;
}

// Feeds the input to session as its transport would, collecting what it sends, until it asks
// to be closed; then the transport ends.
inline void drive(Session& session, const std::uint8_t* data, std::size_t size)
{
    feedInPieces(data, size, peerHello(), [&](ByteSpan piece) {
        session.receive(piece);
        (void)session.takeOutput();
        return !session.shouldClose();
    });
    session.transportClosed();
}

} // namespace quillo::rtmp::fuzz
