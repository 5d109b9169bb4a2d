/*
 * Builds and takes apart the bodies of FLV audio, video and metadata tags, and reads and writes
 * the FLV file framing around them. The builders return new byte buffers, while the parsers and
 * splitters return spans into the caller's bytes, which must outlive the results. For H.264, Annex
 * B input is split into NAL units, the SPS and PPS go into a configuration record wrapped as a
 * sequence header, and frames are packed with length prefixes. Parsing failures come back as
 * warnings, so a bad tag body need not end a session.
 */
#include "rtmp/Flv.h"

#include "rtmp/ByteOrder.h"

#include <cstring>

namespace quillo::rtmp::flv {

namespace {
std::uint8_t u8(ByteSpan b, std::size_t i)
{
    return static_cast<std::uint8_t>(b[i]);
}
void push(Bytes& out, std::uint8_t v)
{
    out.push_back(std::byte { v });
}
void pushBytes(Bytes& out, ByteSpan b)
{
    out.insert(out.end(), b.begin(), b.end());
}
} // namespace

Bytes makeAvcDecoderConfigurationRecord(ByteSpan sps, ByteSpan pps)
{
    Bytes out;
    // Bytes 1 to 3 of the SPS are read below, so a shorter one yields an empty result that callers
    // have to check for.
    if (sps.size() < 4)
        return out;
    push(out, 1); // configurationVersion
    // Byte 0 of the SPS is its NAL unit header, so the profile starts at index 1.
    push(out, u8(sps, 1)); // AVCProfileIndication
    push(out, u8(sps, 2)); // profile_compatibility
    push(out, u8(sps, 3)); // AVCLevelIndication
    // The stored value is the length size minus one: 3 means 4-byte lengths, matching
    // makeAvcNaluPacket and the default of splitNalUnits.
    push(out, 0xFF); // 6 reserved bits + lengthSizeMinusOne = 3
    push(out, 0xE1); // 3 reserved bits + one SPS
    appendBe16(out, static_cast<std::uint32_t>(sps.size()));
    pushBytes(out, sps);
    push(out, 1); // one PPS
    appendBe16(out, static_cast<std::uint32_t>(pps.size()));
    pushBytes(out, pps);
    return out;
}

Bytes makeAvcSequenceHeader(ByteSpan record)
{
    Bytes out;
    out.reserve(5 + record.size());
    push(out, (kFrameKey << 4) | kCodecH264);
    push(out, kAvcSequenceHeader);
    // A sequence header carries no picture, so its composition time is zero.
    appendBe24(out, 0);
    pushBytes(out, record);
    return out;
}

Bytes makeAvcNaluPacket(bool keyframe, std::int32_t compositionTime, std::span<const ByteSpan> nalUnits)
{
    // Five bytes of tag header come first, then 4 bytes of length before each unit, so out is
    // allocated once.
    std::size_t size = 5;
    for (ByteSpan n : nalUnits)
        size += 4 + n.size();
    Bytes out;
    out.reserve(size);
    // The frame type fills the high four bits and the codec the low four: 0x17 for a key frame,
    // 0x27 for an inter frame.
    push(out, static_cast<std::uint8_t>(((keyframe ? kFrameKey : kFrameInter) << 4) | kCodecH264));
    push(out, kAvcNalu);
    // The mask keeps the low 24 bits of the two's complement value: -40 becomes FF FF D8, which
    // parseVideo turns back into -40.
    appendBe24(out, static_cast<std::uint32_t>(compositionTime) & 0xFFFFFF);
    for (ByteSpan n : nalUnits) {
        appendBe32(out, static_cast<std::uint32_t>(n.size()));
        pushBytes(out, n);
    }
    return out;
}

std::vector<ByteSpan> splitAnnexB(ByteSpan bytes)
{
    std::vector<ByteSpan> units;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // npos means that no start code has been seen yet, so flush drops any bytes before the first
    // one.
    std::size_t start = std::string::npos;
    auto flush = [&](std::size_t end) {
        if (start == std::string::npos)
            return;
        // Trailing zero bytes belong to the next start code.
        while (end > start && bytes[end - 1] == std::byte { 0 })
            --end;
        // Two start codes in a row leave nothing between them, and no empty unit is stored.
        if (end > start)
            units.push_back(bytes.subspan(start, end - start));
    };
    while (i + 2 < n) {
        // Matching only the 3-byte form covers the 4-byte form too, as its extra leading zero is
        // trimmed from the unit before it. In 00 00 00 01 67 AA 00 00 00 01 68 the second match is
        // at index 7, flush cuts the end back to 6, and the unit is 67 AA.
        if (bytes[i] == std::byte { 0 } && bytes[i + 1] == std::byte { 0 } && bytes[i + 2] == std::byte { 1 }) {
            flush(i);
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    // The last unit has no start code after it, so the end of the input closes it.
    flush(n);
    return units;
}

Result<VideoTag> parseVideo(ByteSpan body)
{
    if (body.empty())
        return Error(ErrorCode::ProtocolViolation, Severity::Warning, "empty video tag");
    VideoTag tag;
    tag.frameType = u8(body, 0) >> 4;
    tag.codec = u8(body, 0) & 0x0F;
    // Only H.264 has the packet type and composition time after the first byte; for other codecs
    // the data starts at byte 1 and those fields stay 0.
    if (tag.codec == kCodecH264) {
        if (body.size() < 5)
            return Error(ErrorCode::ProtocolViolation, Severity::Warning, "short AVC video tag");
        tag.avcPacketType = u8(body, 1);
        std::uint32_t ct = readBe24(body.data() + 2);
        if (ct & 0x800000)
            ct |= 0xFF000000u; // sign-extend the 24-bit value
        tag.compositionTime = static_cast<std::int32_t>(ct);
        tag.data = body.subspan(5);
    } else {
        tag.data = body.subspan(1);
    }
    return tag;
}

Result<std::vector<ByteSpan>> splitNalUnits(ByteSpan data, unsigned lengthSize)
{
    if (lengthSize < 1 || lengthSize > 4)
        return Error(ErrorCode::ProtocolViolation, Severity::Warning, "NAL length size");
    std::vector<ByteSpan> units;
    std::size_t i = 0;
    while (i < data.size()) {
        // i never passes data.size(), so this subtraction cannot wrap around.
        if (data.size() - i < lengthSize)
            return Error(ErrorCode::ProtocolViolation, Severity::Warning, "truncated NAL length");
        std::size_t len = 0;
        for (unsigned k = 0; k < lengthSize; ++k)
            len = (len << 8) | u8(data, i + k);
        i += lengthSize;
        // Compared with the bytes left rather than as i + len, so a huge length cannot overflow
        // the check. A length of 0 passes and gives an empty unit.
        if (len > data.size() - i)
            return Error(ErrorCode::ProtocolViolation, Severity::Warning, "NAL unit past the end");
        units.push_back(data.subspan(i, len));
        i += len;
    }
    return units;
}

bool isKeyframe(ByteSpan videoBody)
{
    return !videoBody.empty() && (u8(videoBody, 0) >> 4) == kFrameKey;
}

bool isAvcSequenceHeader(ByteSpan videoBody)
{
    // The frame type is not looked at, only the codec and the packet type.
    return videoBody.size() >= 2 && (u8(videoBody, 0) & 0x0F) == kCodecH264 && u8(videoBody, 1) == kAvcSequenceHeader;
}

Bytes makeSpeexPacket(ByteSpan frames)
{
    Bytes out;
    out.reserve(1 + frames.size());
    push(out, kSpeexFlags);
    pushBytes(out, frames);
    return out;
}

Result<AudioTag> parseAudio(ByteSpan body)
{
    if (body.empty())
        return Error(ErrorCode::ProtocolViolation, Severity::Warning, "empty audio tag");
    AudioTag tag;
    const std::uint8_t b = u8(body, 0);
    tag.codec = b >> 4;
    // For a first byte of 0xB6 the fields come out as codec 11, rate code 1, 16-bit true and
    // stereo false.
    tag.rateCode = (b >> 2) & 3;
    tag.sixteenBit = (b >> 1) & 1;
    tag.stereo = b & 1;
    // AAC puts a packet type byte before its data, so the data starts one byte later than for
    // other codecs.
    if (tag.codec == 10) {
        if (body.size() < 2)
            return Error(ErrorCode::ProtocolViolation, Severity::Warning, "short AAC audio tag");
        tag.aacPacketType = u8(body, 1);
        tag.data = body.subspan(2);
    } else {
        tag.data = body.subspan(1);
    }
    return tag;
}

bool isAacSequenceHeader(ByteSpan audioBody)
{
    return audioBody.size() >= 2 && (u8(audioBody, 0) >> 4) == 10 && u8(audioBody, 1) == 0;
}

Bytes makeMetaData(const AmfObject& metadata)
{
    Bytes out;
    // encode appends to out, so the order of the calls is the order on the wire: the name, then
    // its values.
    encode(AmfValue("onMetaData"), out);
    encode(AmfValue::makeEcmaArray(metadata), out);
    return out;
}

Bytes makeSetDataFrame(const AmfObject& metadata)
{
    Bytes out;
    encode(AmfValue("@setDataFrame"), out);
    encode(AmfValue("onMetaData"), out);
    encode(AmfValue::makeEcmaArray(metadata), out);
    return out;
}

AmfObject h264SpeexMetaData(double width, double height, double frameRate)
{
    return AmfObject { { "width", AmfValue(width) }, { "height", AmfValue(height) }, { "framerate", AmfValue(frameRate) },
        { "videocodecid", AmfValue(static_cast<double>(kCodecH264)) },
        { "audiocodecid", AmfValue(static_cast<double>(kCodecSpeex)) }, { "audiosamplerate", AmfValue(16000.0) },
        { "audiosamplesize", AmfValue(16.0) }, { "stereo", AmfValue(false) } };
}

std::optional<Bytes> metaDataForPlayers(const AmfDocument& values)
{
    // i is the index of the "onMetaData" name: 1 after a leading "@setDataFrame", otherwise 0. The
    // metadata follows it directly.
    std::size_t i = 0;
    if (values[i].asString() == "@setDataFrame")
        ++i;
    const AmfView metadata = values[i + 1];
    if (values[i].asString() != "onMetaData" || !metadata.isObject())
        return std::nullopt;
    Bytes out;
    encode(AmfValue("onMetaData"), out);
    // Players expect an ECMA array, whatever the publisher sent.
    encode(AmfValue::makeEcmaArray(std::move(metadata.toValue().object())), out);
    return out;
}

FileReader::FileReader(ByteSpan file)
    : m_file(file)
{
    // A file that fails these checks leaves m_valid false, and next() then returns nothing.
    if (file.size() >= 9 && u8(file, 0) == 'F' && u8(file, 1) == 'L' && u8(file, 2) == 'V') {
        m_flags = u8(file, 4);
        const std::uint32_t headerSize = readBe32(file.data() + 5);
        // The header size is read from the file, so a longer header is skipped correctly; with the
        // usual 9 the first tag is at offset 13.
        if (headerSize >= 9 && headerSize <= file.size()) {
            m_valid = true;
            m_offset = headerSize + 4; // + PreviousTagSize0
        }
    }
}

std::optional<FileTag> FileReader::next()
{
    // A tag header takes 11 bytes: type, 3 of size, 4 of timestamp and 3 of stream id.
    if (!m_valid || m_offset + 11 > m_file.size())
        return std::nullopt;
    FileTag tag;
    // The upper three bits are not part of the type and are masked off.
    tag.type = u8(m_file, m_offset) & 0x1F;
    const std::uint32_t size = readBe24(m_file.data() + m_offset + 1);
    // The low 24 bits of the timestamp come first and the top 8 follow in a byte of their own: 02
    // 03 04 01 reads as 0x01020304.
    tag.timestamp = readBe24(m_file.data() + m_offset + 4) | (std::uint32_t(u8(m_file, m_offset + 7)) << 24);
    // On a truncated body m_offset stays put, so later calls return nullopt as well.
    if (m_offset + 11 + size > m_file.size())
        return std::nullopt;
    tag.body = m_file.subspan(m_offset + 11, size);
    // The extra 4 skips the size field behind the tag, whose value is not compared with the tag.
    m_offset += 11 + size + 4;
    return tag;
}

Bytes fileHeader(bool audio, bool video)
{
    Bytes out { std::byte { 'F' }, std::byte { 'L' }, std::byte { 'V' }, std::byte { 1 } };
    // Audio sets bit 4 and video bit 1, the bits that hasAudio() and hasVideo() test; both
    // together give 5.
    push(out, static_cast<std::uint8_t>((audio ? 4 : 0) | (video ? 1 : 0)));
    appendBe32(out, 9);
    appendBe32(out, 0);
    return out;
}

void appendFileTag(Bytes& out, std::uint8_t type, std::uint32_t timestamp, ByteSpan body)
{
    push(out, type);
    appendBe24(out, static_cast<std::uint32_t>(body.size()));
    appendBe24(out, timestamp & 0xFFFFFF);
    push(out, static_cast<std::uint8_t>(timestamp >> 24));
    appendBe24(out, 0);
    pushBytes(out, body);
    // The trailing size counts the 11 header bytes but not itself: a 20-byte body gives 31.
    appendBe32(out, static_cast<std::uint32_t>(11 + body.size()));
}

} // namespace quillo::rtmp::flv
