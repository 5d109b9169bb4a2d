/*
 * Sorts the NAL units of an Annex-B stream by type: parameter sets go into the decoder
 * configuration record, and the units for a video packet are passed on without them. A separate
 * walk over a finished record checks each length against the bytes left.
 */
#include "media/AvcBitstream.h"

#include "rtmp/Flv.h"

namespace quillo::media::avc {

namespace {

NalType typeOf(rtmp::ByteSpan nal)
{
    // The type is the low five bits of the first byte, so 0x67 gives 7, Sps. The unit must not be
    // empty; callers check that first.
    return static_cast<NalType>(std::to_integer<int>(nal[0]) & 0x1F);
}
std::size_t at(rtmp::ByteSpan bytes, std::size_t i)
{
    return std::to_integer<std::size_t>(bytes[i]);
}

} // namespace

std::vector<rtmp::ByteSpan> packetUnits(rtmp::ByteSpan accessUnit)
{
    std::vector<rtmp::ByteSpan> units;
    for (rtmp::ByteSpan nal : rtmp::flv::splitAnnexB(accessUnit)) {
        if (nal.empty())
            continue;
        const NalType type = typeOf(nal);
        if (type != Sps && type != Pps && type != AccessUnitDelimiter)
            units.push_back(nal);
    }
    return units;
}

std::optional<rtmp::Bytes> configFromAnnexB(rtmp::ByteSpan headers)
{
    std::optional<rtmp::ByteSpan> sps;
    std::optional<rtmp::ByteSpan> pps;
    for (rtmp::ByteSpan nal : rtmp::flv::splitAnnexB(headers)) {
        if (nal.empty())
            continue;
        // The first usable set of each kind wins. The record repeats SPS bytes 1 to 3 (profile,
        // compatibility, level), hence at least 4 bytes.
        if (typeOf(nal) == Sps && !sps && nal.size() >= 4)
            sps = nal;
        else if (typeOf(nal) == Pps && !pps)
            pps = nal;
    }
    // The record stores each set's length in 16 bits.
    if (!sps || !pps || sps->size() > 0xFFFF || pps->size() > 0xFFFF)
        return std::nullopt;
    return rtmp::flv::makeAvcDecoderConfigurationRecord(*sps, *pps);
}

bool validConfig(rtmp::ByteSpan config)
{
    if (config.size() < 7 || at(config, 0) != 1 || (at(config, 4) & 0x03) != 3)
        return false;
    std::size_t i = 5;
    for (int set = 0; set < 2; ++set) { // the SPS list, then the PPS list
        if (i >= config.size())
            return false;
        // The SPS count shares its byte with three reserved bits; the PPS count has the whole
        // byte.
        const std::size_t count = set == 0 ? (at(config, i) & 0x1F) : at(config, i);
        ++i;
        if (count == 0)
            return false;
        for (std::size_t k = 0; k < count; ++k) {
            // i never passes config.size(), so the subtraction can't wrap.
            if (config.size() - i < 2)
                return false;
            const std::size_t length = (at(config, i) << 8) | at(config, i + 1);
            i += 2;
            if (length == 0 || length > config.size() - i)
                return false;
            i += length;
        }
    }
    // Bytes after the PPS list are accepted, as some profiles add fields there.
    return true;
}

} // namespace quillo::media::avc
