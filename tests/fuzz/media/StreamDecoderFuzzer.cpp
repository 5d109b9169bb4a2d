// Fuzzes what a played stream takes from the network: FLV audio and video tag bodies (H.264
// sequence headers and packets, Speex packets) in any order, through the stream decoder.
//
// Input: records of [kind: 1 byte, low two bits 0 audio / 1 video / 2 data][length: 2 bytes,
// big-endian][body], until the bytes run out.
#include "media/ProblemLog.h"
#include "media/StreamDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quillo::media;
    ProblemLog log([](const std::string&) {});
    StreamDecoder decoder(log);
    std::size_t i = 0;
    std::uint32_t timestamp = 0;
    while (size - i >= 3) {
        static constexpr FlvTag::Kind kinds[]
            = { FlvTag::Kind::Audio, FlvTag::Kind::Video, FlvTag::Kind::Data, FlvTag::Kind::Video };
        FlvTag tag;
        tag.kind = kinds[data[i] & 3];
        const std::size_t length = std::min<std::size_t>((std::size_t(data[i + 1]) << 8) | data[i + 2], size - i - 3);
        i += 3;
        const auto* body = reinterpret_cast<const std::byte*>(data + i);
        tag.body.assign(body, body + length);
        tag.timestampMs = timestamp += 40;
        i += length;
        auto out = decoder.decode(tag);
        if (out.picture && out.picture->pixels.size() != std::size_t(out.picture->width) * out.picture->height * 4)
            __builtin_trap();
    }
    return 0;
}
