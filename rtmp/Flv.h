// FLV tag bodies as RTMP audio, video and data messages carry them (Adobe's FLV and F4V file
// format document, version 10, annex E.4): H.264 video (codec 7), Speex audio (codec 11) and
// onMetaData. Plus a reader for FLV files, for tools and tests.
#pragma once

#include "rtmp/Amf0.h"
#include "rtmp/Bytes.h"
#include "rtmp/Error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillo::rtmp::flv {

inline constexpr std::uint8_t kCodecH264 = 7;
inline constexpr std::uint8_t kCodecSpeex = 11;
inline constexpr std::uint8_t kFrameKey = 1;
inline constexpr std::uint8_t kFrameInter = 2;
inline constexpr std::uint8_t kAvcSequenceHeader = 0;
inline constexpr std::uint8_t kAvcNalu = 1;
inline constexpr std::uint8_t kAvcEndOfSequence = 2;
// Speex in FLV is always 16 kHz mono; the byte says codec 11, "11 kHz" (ignored), 16-bit, mono.
inline constexpr std::uint8_t kSpeexFlags = 0xB6;

// --- H.264 -------------------------------------------------------------------------------------

// An AVCDecoderConfigurationRecord (ISO/IEC 14496-15, 5.2.4.1) from one SPS and one PPS, with
// 4-byte NAL unit lengths. The SPS must be at least 4 bytes (profile, compatibility, level).
Bytes makeAvcDecoderConfigurationRecord(ByteSpan sps, ByteSpan pps);
// Video tag body: 0x17 0x00 000000 + the configuration record.
Bytes makeAvcSequenceHeader(ByteSpan decoderConfigurationRecord);
// Video tag body of NAL units (without start codes) as one access unit, each prefixed with its
// 4-byte length. compositionTime is the signed 24-bit PTS - DTS offset in milliseconds.
Bytes makeAvcNaluPacket(bool keyframe, std::int32_t compositionTime, std::span<const ByteSpan> nalUnits);
// Splits Annex B bytes (00 00 01 / 00 00 00 01 start codes) into NAL units.
std::vector<ByteSpan> splitAnnexB(ByteSpan bytes);

struct VideoTag {
    std::uint8_t frameType = 0; // 1 key, 2 inter, ...
    std::uint8_t codec = 0; // 7 = H.264
    std::uint8_t avcPacketType = 0; // H.264 only: 0 sequence header, 1 NAL units, 2 end
    std::int32_t compositionTime = 0; // H.264 only
    ByteSpan data; // the configuration record, or the length-prefixed NAL units
};
Result<VideoTag> parseVideo(ByteSpan body);
// The NAL units of a NAL-unit packet's data (4-byte lengths); an error on a length past the end.
Result<std::vector<ByteSpan>> splitNalUnits(ByteSpan data, unsigned lengthSize = 4);
bool isKeyframe(ByteSpan videoBody);
// An H.264 sequence header (players need it before any frame).
bool isAvcSequenceHeader(ByteSpan videoBody);

// --- Speex ---------------------------------------------------------------------------------------

// Audio tag body: 0xB6 + one or more Speex frames.
Bytes makeSpeexPacket(ByteSpan speexFrames);

struct AudioTag {
    std::uint8_t codec = 0; // 11 = Speex
    std::uint8_t rateCode = 0; // 0..3 (5.5, 11, 22, 44 kHz); Speex says 1 and means 16 kHz
    bool sixteenBit = false;
    bool stereo = false;
    std::uint8_t aacPacketType = 0; // AAC (codec 10) only
    ByteSpan data;
};
Result<AudioTag> parseAudio(ByteSpan body);
// An AAC sequence header (for relays that cache codec headers of any publisher).
bool isAacSequenceHeader(ByteSpan audioBody);

// --- Metadata ------------------------------------------------------------------------------------

// "onMetaData" + ECMA array of metadata, as a data message body that players receive.
Bytes makeMetaData(const AmfObject& metadata);
// "@setDataFrame" "onMetaData" + ECMA array, as publishers send it.
Bytes makeSetDataFrame(const AmfObject& metadata);
// Metadata for H.264 + Speex: width, height, framerate, videocodecid 7, audiocodecid 11,
// audiosamplerate 16000, audiosamplesize 16, stereo false.
AmfObject h264SpeexMetaData(double width, double height, double frameRate);
// Given a publisher's data message values, the onMetaData body to send to players, or nullopt if
// the message is not metadata ("@setDataFrame" is taken off).
std::optional<Bytes> metaDataForPlayers(const AmfDocument& values);

// --- FLV files -----------------------------------------------------------------------------------

struct FileTag {
    std::uint8_t type = 0; // 8 audio, 9 video, 18 script data
    std::uint32_t timestamp = 0;
    ByteSpan body;
};
// Reads tags from a whole FLV file in memory (header "FLV", version 1).
class FileReader {
public:
    explicit FileReader(ByteSpan file);
    bool valid() const { return m_valid; }
    bool hasAudio() const { return m_flags & 4; }
    bool hasVideo() const { return m_flags & 1; }
    // The next tag, or nullopt at the end or on a truncated tag.
    std::optional<FileTag> next();

private:
    ByteSpan m_file;
    std::size_t m_offset = 0;
    bool m_valid = false;
    std::uint8_t m_flags = 0;
};
// Writes an FLV file header (+ first PreviousTagSize) and tags.
Bytes fileHeader(bool audio, bool video);
void appendFileTag(Bytes& out, std::uint8_t type, std::uint32_t timestamp, ByteSpan body);

} // namespace quillo::rtmp::flv
