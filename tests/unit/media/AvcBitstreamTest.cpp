/*
 * These tests check the H.264 helpers on hand-written Annex B streams, where a start code of 0, 0,
 * 1 or 0, 0, 0, 1 comes before each NAL unit. One splits a stream into the units that go into a
 * packet, one builds a configuration record from the parameter sets, and one breaks a good record
 * in one place at a time to see it rejected.
 */
#include "media/AvcBitstream.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillo::media {
namespace {

rtmp::Bytes bytes(std::initializer_list<int> values)
{
    rtmp::Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

TEST(AvcBitstream, PacketsCarrySlicesAndSeiButNotParameterSets)
{
    // The low five bits of the byte after a start code give the unit's type: 0x09 is type 9
    // (delimiter), 0x67 type 7 (SPS), 0x68 type 8 (PPS), 0x06 type 6 (SEI) and 0x65 type 5 (key
    // picture slice). Only the last two come back, in stream order and without start codes.
    const auto stream = bytes({ 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2, 0, 0, 1, 0x06, 5, 0, 0, 1, 0x65, 7, 8 });
    const auto units = avc::packetUnits(stream);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(rtmp::Bytes(units[0].begin(), units[0].end()), bytes({ 0x06, 5 }));
    EXPECT_EQ(rtmp::Bytes(units[1].begin(), units[1].end()), bytes({ 0x65, 7, 8 }));
}

TEST(AvcBitstream, ConfigurationRecordFromParameterSets)
{
    const auto headers = bytes({ 0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xAA, 0, 0, 0, 1, 0x68, 0xCE });
    const auto config = avc::configFromAnnexB(headers);
    ASSERT_TRUE(config);
    // Bytes 1 to 3 repeat the three that follow the SPS header. 0xFF ends in the bits 11, meaning
    // four-byte lengths, and 0xE1 counts one SPS; each set follows its two-byte length, here 5 and
    // 2.
    EXPECT_EQ(*config, bytes({ 1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 5, 0x67, 0x42, 0xC0, 0x1E, 0xAA, 1, 0, 2, 0x68, 0xCE }));
    EXPECT_TRUE(avc::validConfig(*config));
    EXPECT_FALSE(avc::configFromAnnexB(bytes({ 0, 0, 1, 0x68, 0xCE }))); // no SPS
    EXPECT_FALSE(avc::configFromAnnexB(bytes({ 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E }))); // no PPS
}

TEST(AvcBitstream, ConfigurationRecordChecks)
{
    const auto good = bytes({ 1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 1, 0x67, 1, 0, 1, 0x68 });
    EXPECT_TRUE(avc::validConfig(good));
    // Works on a copy, so the bad records each differ from the good one in a single byte. With one
    // SPS of one byte, offset 7 is the low byte of its length and offset 9 the PPS count.
    auto changed = [&](std::size_t at, int value) {
        auto copy = good;
        copy[at] = static_cast<std::byte>(value);
        return copy;
    };
    const std::vector<std::pair<const char*, rtmp::Bytes>> bad {
        { "empty", {} },
        { "short", bytes({ 1, 2, 3 }) },
        { "version 2", changed(0, 2) },
        { "2-byte lengths", changed(4, 0xFD) },
        { "no SPS", changed(5, 0xE0) },
        { "SPS past the end", changed(7, 50) },
        { "no PPS", changed(9, 0) },
        { "PPS cut short", rtmp::Bytes(good.begin(), good.end() - 1) },
    };
    for (const auto& [name, config] : bad)
        EXPECT_FALSE(avc::validConfig(config)) << name;
}

} // namespace
} // namespace quillo::media
