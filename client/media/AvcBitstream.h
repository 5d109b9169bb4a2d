#pragma once
// AvcBitstream: from what the H.264 encoder writes (Annex-B, with start codes) to what FLV
// carries (the configuration record and length-prefixed slices), and the check that a received
// configuration record is whole before a decoder sees it.

#include "rtmp/Bytes.h"

#include <optional>
#include <vector>

namespace quillo::media::avc {

enum NalType : std::uint8_t { NonIdrSlice = 1, IdrSlice = 5, Sei = 6, Sps = 7, Pps = 8, AccessUnitDelimiter = 9 };

// The NAL units of an Annex-B access unit that go into a video packet: slices and SEI. Parameter
// sets and delimiters are left out; the sequence header carries the parameter sets.
std::vector<rtmp::ByteSpan> packetUnits(rtmp::ByteSpan accessUnit);

// The AVCDecoderConfigurationRecord for the SPS and PPS in Annex-B bytes (an encoder's global
// header); nothing when either is missing.
std::optional<rtmp::Bytes> configFromAnnexB(rtmp::ByteSpan headers);

// Version 1, 4-byte lengths, at least one SPS and one PPS, every length inside the record.
bool validConfig(rtmp::ByteSpan config);

} // namespace quillo::media::avc
