// Fixed-width integers in network byte order (big-endian), the order of every multi-byte field in
// RTMP, AMF0 and FLV, and the one little-endian field RTMP has (the message stream id in a type 0
// chunk header). The pointer forms read or write exactly that many bytes and check nothing: the
// caller has made sure they are there. The append forms grow a Bytes.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "rtmp/Bytes.h"

namespace quillo::rtmp {

template <class T>
concept Octet = std::same_as<T, std::byte> || std::same_as<T, std::uint8_t>;

template <Octet B> constexpr std::uint16_t readBe16(const B* p)
{
    return static_cast<std::uint16_t>((std::uint32_t(p[0]) << 8) | std::uint32_t(p[1]));
}
template <Octet B> constexpr std::uint32_t readBe24(const B* p)
{
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | std::uint32_t(p[2]);
}
template <Octet B> constexpr std::uint32_t readBe32(const B* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
template <Octet B> constexpr std::uint64_t readBe64(const B* p)
{
    return (std::uint64_t(readBe32(p)) << 32) | readBe32(p + 4);
}
template <Octet B> constexpr double readBeDouble(const B* p)
{
    return std::bit_cast<double>(readBe64(p));
}
template <Octet B> constexpr std::uint32_t readLe32(const B* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

template <Octet B> constexpr void writeBe16(B* p, std::uint32_t v)
{
    p[0] = B(v >> 8 & 0xFF);
    p[1] = B(v & 0xFF);
}
template <Octet B> constexpr void writeBe24(B* p, std::uint32_t v)
{
    p[0] = B(v >> 16 & 0xFF);
    writeBe16(p + 1, v);
}
template <Octet B> constexpr void writeBe32(B* p, std::uint32_t v)
{
    p[0] = B(v >> 24 & 0xFF);
    writeBe24(p + 1, v);
}
template <Octet B> constexpr void writeBe64(B* p, std::uint64_t v)
{
    writeBe32(p, static_cast<std::uint32_t>(v >> 32));
    writeBe32(p + 4, static_cast<std::uint32_t>(v));
}
template <Octet B> constexpr void writeBeDouble(B* p, double d)
{
    writeBe64(p, std::bit_cast<std::uint64_t>(d));
}
template <Octet B> constexpr void writeLe32(B* p, std::uint32_t v)
{
    p[0] = B(v & 0xFF);
    p[1] = B(v >> 8 & 0xFF);
    p[2] = B(v >> 16 & 0xFF);
    p[3] = B(v >> 24 & 0xFF);
}

inline void appendBe16(Bytes& out, std::uint32_t v)
{
    out.push_back(std::byte(v >> 8 & 0xFF));
    out.push_back(std::byte(v & 0xFF));
}
inline void appendBe24(Bytes& out, std::uint32_t v)
{
    out.push_back(std::byte(v >> 16 & 0xFF));
    appendBe16(out, v);
}
inline void appendBe32(Bytes& out, std::uint32_t v)
{
    out.push_back(std::byte(v >> 24 & 0xFF));
    appendBe24(out, v);
}

} // namespace quillo::rtmp
