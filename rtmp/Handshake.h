// The RTMP handshake (Adobe RTMP 1.0 document, section 5.2): C0 C1 / S0 S1 S2 / C2.
//
// Server: waits for C0+C1, answers S0+S1+S2 at once, then waits for C2. Its S1 carries zero in
// bytes 4-7, which tells FFmpeg and librtmp clients to take the plain (non-digest) handshake; S2
// echoes C1. A client's digest C1 is accepted without validation.
//
// Client: sends C0+C1 (plain: zero in bytes 4-7), waits for S0+S1+S2 and answers C2 = S1. It
// accepts a plain server as well as a digest one (e.g. nginx-rtmp, whose S1 carries a version
// and a digest): a plain C1 asks for no digest in return, so both answer with an echo.
//
// The filler bytes come from a small deterministic generator seeded by HandshakeSettings, so the
// class stays free of clocks and global state and tests are reproducible; a transport seeds it
// from std::random_device.
#pragma once

#include "rtmp/Bytes.h"
#include "rtmp/Error.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quillo::rtmp {

inline constexpr std::size_t kHandshakeSize = 1536;

struct HandshakeSettings {
    std::uint32_t epoch = 0; // the time field of C1/S1
    std::uint64_t randomSeed = 0x5157494c4c4f31ull;
};

class Handshake {
public:
    enum class Role : std::uint8_t { Client, Server };
    enum class State : std::uint8_t { Start, WaitPeer, WaitFinal, Done, Failed };

    Handshake(Role role, HandshakeSettings settings = {});
    Role role() const { return m_role; }

    // Client only: appends C0+C1 to out. Call once before feeding.
    void start(OutputBuffer& out);

    // Consumes handshake bytes from data and appends any reply to out. Returns the number of
    // bytes consumed: once done() the rest of data belongs to the chunk stream. On a bad
    // version byte the handshake fails (error() is set, fatal).
    std::size_t feed(ByteSpan data, OutputBuffer& out);

    bool done() const { return m_state == State::Done; }
    State state() const { return m_state; }
    const std::optional<Error>& error() const { return m_error; }
    // True when the peer's C1/S1 carried a non-zero version in bytes 4-7 (a digest peer).
    bool peerSentVersion() const { return m_peerVersion != 0; }
    std::uint32_t peerVersion() const { return m_peerVersion; }
    std::uint32_t peerEpoch() const { return m_peerEpoch; }

private:
    // The version byte and our C1 or S1 (time, zero, random), kept in m_own1.
    void sendVersionAndOwn1(OutputBuffer& out);
    void fillRandom(std::byte* out, std::size_t n);

    Role m_role;
    HandshakeSettings m_settings;
    State m_state = State::Start;
    std::optional<Error> m_error;
    Bytes m_in; // bytes gathered for the current step
    Bytes m_own1; // our C1 or S1, to compare with the echo
    std::uint32_t m_peerVersion = 0;
    std::uint32_t m_peerEpoch = 0;
    std::uint64_t m_rng;
};

} // namespace quillo::rtmp
