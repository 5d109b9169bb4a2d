/*
 * Checks the fixed-width big- and little-endian helpers by reading a known pattern, writing
 * between guard bytes and appending to a growing buffer, so that a wrong order, a sign extension
 * or a stray write shows up.
 */
#include "rtmp/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>

namespace quillo::rtmp {
namespace {

// High bits set in every byte, so a sign extension or a swapped byte shows in the value.
constexpr std::array<std::uint8_t, 8> kPattern { 0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6, 0x97, 0x88 };

TEST(ByteOrder, ReadsEachWidthFromBothByteTypes)
{
    std::array<std::byte, 8> asBytes {};
    for (std::size_t i = 0; i < kPattern.size(); ++i)
        asBytes[i] = std::byte(kPattern[i]);
    // Generic over the pointer type, so the same expectations run on std::uint8_t and std::byte.
    const auto check = [](const auto* p) {
        EXPECT_EQ(readBe16(p), 0xF1E2u);
        EXPECT_EQ(readBe24(p), 0xF1E2D3u);
        EXPECT_EQ(readBe32(p), 0xF1E2D3C4u);
        EXPECT_EQ(readBe64(p), 0xF1E2D3C4B5A69788ull);
        EXPECT_EQ(readLe32(p), 0xC4D3E2F1u);
    };
    check(kPattern.data());
    check(asBytes.data());
}

TEST(ByteOrder, WritesWhatItReadsAndNoMore)
{
    // The 0x55 bytes are guards: a two-byte write at offset 1 may touch offsets 1 and 2, so 0 and
    // 3 must keep their value.
    std::array<std::uint8_t, 10> out {};
    out.fill(0x55);
    writeBe16(out.data() + 1, 0xF1E2);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(out[3], 0x55);
    EXPECT_EQ(readBe16(out.data() + 1), 0xF1E2u);

    out.fill(0x55);
    writeBe24(out.data() + 1, 0xFFF1E2D3); // only the low 24 bits are written
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(out[4], 0x55);
    EXPECT_EQ(readBe24(out.data() + 1), 0xF1E2D3u);

    std::array<std::byte, 8> wide {};
    writeBe32(wide.data(), 0xF1E2D3C4);
    EXPECT_EQ(wide[0], std::byte { 0xF1 });
    EXPECT_EQ(wide[3], std::byte { 0xC4 });
    writeLe32(wide.data() + 4, 0xF1E2D3C4);
    EXPECT_EQ(wide[4], std::byte { 0xC4 });
    EXPECT_EQ(wide[7], std::byte { 0xF1 });

    // Exact comparison is right here, as a round trip moves bits and does no arithmetic.
    for (double value : { 0.0, -1.5, 1e300, 3.141592653589793 }) {
        writeBeDouble(wide.data(), value);
        EXPECT_EQ(readBeDouble(wide.data()), value);
    }
    writeBeDouble(wide.data(), 1.0); // 0x3FF0000000000000: the sign and exponent come first
    EXPECT_EQ(wide[0], std::byte { 0x3F });
    EXPECT_EQ(wide[1], std::byte { 0xF0 });
    EXPECT_EQ(wide[7], std::byte { 0x00 });
}

TEST(ByteOrder, AppendsInNetworkOrder)
{
    // Starts with one byte to show that appending keeps what is there; the values then begin at 1,
    // 1 + 2 = 3 and 3 + 3 = 6.
    Bytes out { std::byte { 0x01 } };
    appendBe16(out, 0xF1E2);
    appendBe24(out, 0xA1B2C3);
    appendBe32(out, 0xD1E2F304);
    ASSERT_EQ(out.size(), 1u + 2 + 3 + 4);
    EXPECT_EQ(out[0], std::byte { 0x01 });
    EXPECT_EQ(readBe16(out.data() + 1), 0xF1E2u);
    EXPECT_EQ(readBe24(out.data() + 3), 0xA1B2C3u);
    EXPECT_EQ(readBe32(out.data() + 6), 0xD1E2F304u);
}

} // namespace
} // namespace quillo::rtmp
