// The chunk stream reader on arbitrary bytes, fed in pieces whose sizes come from the input.
#include "rtmp/ChunkStream.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillo::rtmp;
    if (size < 1)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    ChunkLimits limits { 1 << 16, 1 << 18, 16, 8 };
    ChunkReader reader(limits);
    const ByteSpan input(reinterpret_cast<const std::byte*>(data + 1), size - 1);
    std::size_t total = 0;
    for (std::size_t i = 0; i < input.size(); i += piece) {
        const bool ok = reader.feed(input.subspan(i, std::min(piece, input.size() - i)), [&](Message&& m) {
            if (m.body().size() > limits.maxMessageSize)
                std::abort();
            total += m.body().size();
        });
        if (!ok)
            break;
        if (reader.bufferedBytes() > std::size_t(limits.maxMessageSize) * limits.maxPendingMessages)
            std::abort();
    }
    return 0;
}
