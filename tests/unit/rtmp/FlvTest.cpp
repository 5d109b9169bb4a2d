/*
 * Checks the FLV helpers by building tags from tiny hand-made inputs, comparing them with the
 * expected bytes in hex and parsing them back. Video, audio and metadata bodies are tested on
 * their own first, then a small file is assembled in memory and read tag by tag. Damaged or
 * unsuitable input is expected to give an error or an empty result.
 */
#include "GoldenFile.h"

#include "rtmp/Flv.h"

#include <gtest/gtest.h>

namespace quillo::rtmp {
namespace {

Bytes bytes(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v)
        b.push_back(std::byte(x));
    return b;
}

TEST(Flv, H264SequenceHeader)
{
    const Bytes sps = bytes({ 0x67, 0x42, 0xC0, 0x1E, 0xAB });
    const Bytes pps = bytes({ 0x68, 0xCE, 0x3C, 0x80 });
    const Bytes record = flv::makeAvcDecoderConfigurationRecord(sps, pps);
    // The bytes 42 c0 1e after the version are copied from positions 1 to 3 of the SPS. The low
    // bits of ff stand for 4-byte unit lengths, e1 for one SPS, and 0005 is its length.
    EXPECT_EQ(test::hex(record),
        "0142c01effe10005"
        "6742c01eab"
        "010004"
        "68ce3c80");
    const Bytes tag = flv::makeAvcSequenceHeader(record);
    // The first byte joins frame type 1 (keyframe) with codec 7; packet type 0 and a zero
    // composition time of three bytes follow.
    EXPECT_EQ(test::hex(ByteSpan(tag).first(5)), "1700000000");
    EXPECT_TRUE(flv::isAvcSequenceHeader(tag));
    EXPECT_TRUE(flv::isKeyframe(tag));
    auto parsed = flv::parseVideo(tag);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->codec, flv::kCodecH264);
    EXPECT_EQ(parsed->avcPacketType, flv::kAvcSequenceHeader);
    EXPECT_TRUE(std::ranges::equal(parsed->data, record));
}

TEST(Flv, H264NalUnitsWithCompositionTime)
{
    const Bytes idr = bytes({ 0x65, 0x88, 0x84 });
    const Bytes sei = bytes({ 0x06, 0x05 });
    const ByteSpan units[] = { sei, idr };
    const Bytes key = flv::makeAvcNaluPacket(true, 80, units);
    EXPECT_EQ(test::hex(key),
        "1701000050"
        "00000002"
        "0605"
        "00000003"
        "658884");
    // A negative offset is stored in 24 bits, -40 as FF FFD8, so the parser has to extend the sign
    // to get it back.
    const Bytes inter = flv::makeAvcNaluPacket(false, -40, units);
    EXPECT_FALSE(flv::isKeyframe(inter));
    auto parsed = flv::parseVideo(inter);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->frameType, flv::kFrameInter);
    EXPECT_EQ(parsed->compositionTime, -40);
    auto nals = flv::splitNalUnits(parsed->data);
    ASSERT_TRUE(nals.ok());
    ASSERT_EQ(nals->size(), 2u);
    EXPECT_TRUE(std::ranges::equal((*nals)[1], idr));
    // The last unit still announces 3 bytes but only 2 are left, so splitting must fail and not
    // return a short unit.
    Bytes cut = inter;
    cut.pop_back();
    EXPECT_FALSE(flv::splitNalUnits(flv::parseVideo(cut)->data).ok());
}

TEST(Flv, AnnexBSplitting)
{
    // Mixes start codes of four and three bytes. The zeros in front of a start code, and the one
    // at the very end, must not become part of a unit.
    const Bytes stream = bytes({ 0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x11, 0x00 });
    auto units = flv::splitAnnexB(stream);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(test::hex(units[0]), "6742");
    EXPECT_EQ(test::hex(units[1]), "68ce");
    EXPECT_EQ(test::hex(units[2]), "6511");
}

TEST(Flv, SpeexAudio)
{
    const Bytes frame = bytes({ 0x1F, 0x2E });
    const Bytes tag = flv::makeSpeexPacket(frame);
    // 0xB6 is codec 11 in the upper four bits; below it come rate 1, the bit for 16-bit samples,
    // and 0 for mono.
    EXPECT_EQ(test::hex(tag), "b61f2e");
    auto parsed = flv::parseAudio(tag);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->codec, flv::kCodecSpeex);
    EXPECT_TRUE(parsed->sixteenBit);
    EXPECT_FALSE(parsed->stereo);
    EXPECT_FALSE(flv::isAacSequenceHeader(tag));
    EXPECT_FALSE(flv::parseAudio({}).ok());
}

TEST(Flv, MetaData)
{
    const AmfObject meta = flv::h264SpeexMetaData(320, 240, 12);
    EXPECT_EQ(meta.getNumber("videocodecid"), 7);
    EXPECT_EQ(meta.getNumber("audiocodecid"), 11);
    auto published = decodeAll(flv::makeSetDataFrame(meta));
    ASSERT_TRUE(published.ok());
    // The published form carries "@setDataFrame" in front. Dropping it must give exactly the bytes
    // that makeMetaData() produces directly.
    auto forPlayers = flv::metaDataForPlayers(*published);
    ASSERT_TRUE(forPlayers.has_value());
    EXPECT_EQ(*forPlayers, flv::makeMetaData(meta));
    auto values = decodeAll(*forPlayers);
    ASSERT_TRUE(values.ok());
    EXPECT_EQ((*values)[0].asString(), "onMetaData");
    EXPECT_EQ((*values)[1].type(), AmfType::EcmaArray);
    // Each list misses one condition: the right name, an object after the name, or having enough
    // values at all.
    const std::vector<AmfValue> notMetaData[] = {
        { AmfValue("onCuePoint"), AmfValue::makeObject() },
        { AmfValue("@setDataFrame"), AmfValue("onMetaData") },
        { AmfValue("@setDataFrame") },
        { AmfValue("onMetaData"), AmfValue("not an object") },
        {},
    };
    for (const auto& values : notMetaData)
        EXPECT_FALSE(flv::metaDataForPlayers(AmfDocument::of(values)).has_value()) << values.size();
}

TEST(Flv, FileRoundTrip)
{
    Bytes file = flv::fileHeader(true, true);
    const Bytes a = bytes({ 0xB6, 1, 2 });
    const Bytes v = bytes({ 0x17, 1, 0, 0, 0, 9 });
    flv::appendFileTag(file, 8, 0, a);
    // The timestamp needs more than 24 bits, so its top byte 01 goes into the tag's separate
    // extension byte.
    flv::appendFileTag(file, 9, 0x01020304, v);
    flv::FileReader reader(file);
    ASSERT_TRUE(reader.valid());
    EXPECT_TRUE(reader.hasAudio());
    EXPECT_TRUE(reader.hasVideo());
    auto t1 = reader.next();
    auto t2 = reader.next();
    ASSERT_TRUE(t1 && t2);
    EXPECT_EQ(t1->type, 8);
    EXPECT_TRUE(std::ranges::equal(t1->body, a));
    EXPECT_EQ(t2->timestamp, 0x01020304u);
    EXPECT_FALSE(reader.next().has_value());
    // Six bytes are the 4-byte tag size at the end plus the last two bytes of the video body. The
    // first tag stays readable, while the second must be refused as incomplete.
    file.resize(file.size() - 6);
    flv::FileReader truncated(file);
    EXPECT_TRUE(truncated.next().has_value());
    EXPECT_FALSE(truncated.next().has_value());
}

} // namespace
} // namespace quillo::rtmp
