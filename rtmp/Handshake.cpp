#include "rtmp/Handshake.h"

#include "rtmp/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace quillo::rtmp {

Handshake::Handshake(Role role, HandshakeSettings settings)
    : m_role(role)
    , m_settings(settings)
    , m_rng(settings.randomSeed ? settings.randomSeed : 0x9E3779B97F4A7C15ull)
{
    if (role == Role::Server)
        m_state = State::WaitPeer;
}

void Handshake::fillRandom(std::byte* out, std::size_t n)
{
    // xorshift64*: filler bytes only, no security rests on them.
    for (std::size_t i = 0; i < n; i += 8) {
        m_rng ^= m_rng >> 12;
        m_rng ^= m_rng << 25;
        m_rng ^= m_rng >> 27;
        std::uint64_t v = m_rng * 0x2545F4914F6CDD1Dull;
        for (std::size_t j = 0; j < 8 && i + j < n; ++j)
            out[i + j] = std::byte(v >> (8 * j));
    }
}

void Handshake::start(OutputBuffer& out)
{
    if (m_role != Role::Client || m_state != State::Start)
        return;
    sendVersionAndOwn1(out); // C0 + C1
    m_state = State::WaitPeer;
}

void Handshake::sendVersionAndOwn1(OutputBuffer& out)
{
    m_own1.assign(kHandshakeSize, std::byte { 0 });
    writeBe32(m_own1.data(), m_settings.epoch);
    // bytes 4-7 stay zero: the plain handshake
    fillRandom(m_own1.data() + 8, kHandshakeSize - 8);
    const std::byte version { 3 };
    out.append(&version, 1);
    out.append(m_own1);
}

std::size_t Handshake::feed(ByteSpan data, OutputBuffer& out)
{
    std::size_t used = 0;
    while (used < data.size() && (m_state == State::WaitPeer || m_state == State::WaitFinal)) {
        // WaitPeer: the server gathers C0+C1, the client S0+S1+S2. WaitFinal: the server gathers C2.
        std::size_t need;
        if (m_state == State::WaitPeer)
            need = m_role == Role::Server ? 1 + kHandshakeSize : 1 + 2 * kHandshakeSize;
        else
            need = kHandshakeSize;
        const std::size_t take = std::min(need - m_in.size(), data.size() - used);
        if (m_in.empty())
            m_in.reserve(need);
        m_in.insert(m_in.end(), data.begin() + static_cast<std::ptrdiff_t>(used),
            data.begin() + static_cast<std::ptrdiff_t>(used + take));
        used += take;
        // Check the version byte as soon as it arrives.
        if (m_state == State::WaitPeer && !m_in.empty() && m_in[0] != std::byte { 3 }) {
            m_state = State::Failed;
            m_error = Error(
                ErrorCode::HandshakeVersion, "RTMP version " + std::to_string(static_cast<unsigned>(m_in[0])) + ", expected 3");
            return used;
        }
        if (m_in.size() < need)
            break;

        if (m_state == State::WaitPeer) {
            const std::byte* peer1 = m_in.data() + 1;
            m_peerEpoch = readBe32(peer1);
            m_peerVersion = readBe32(peer1 + 4);
            if (m_role == Role::Server) {
                // S0 + S1 (time, zero, random) + S2 (echo of C1).
                sendVersionAndOwn1(out);
                out.append(ByteSpan(peer1, kHandshakeSize));
                m_in.clear();
                m_state = State::WaitFinal;
            } else {
                // C2: echo of S1. S2 is not checked: a digest server does not echo a plain C1.
                out.append(ByteSpan(peer1, kHandshakeSize));
                m_state = State::Done;
            }
        } else {
            m_state = State::Done; // C2 is not checked either (FFmpeg sends a digest C2 or an echo)
        }
    }
    if (m_state == State::Done) {
        Bytes().swap(m_in);
        Bytes().swap(m_own1);
    }
    return used;
}

} // namespace quillo::rtmp
