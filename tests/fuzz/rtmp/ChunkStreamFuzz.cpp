// The chunk stream reader on arbitrary bytes, fed in pieces whose sizes come from the input,
// drawing on a shared budget for its partial messages.
#include "rtmp/ChunkStream.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace quillo::rtmp;

void readAll(ByteSpan input, std::size_t piece, const ChunkLimits& limits, const std::shared_ptr<BufferBudget>& budget)
{
    ChunkReader reader(limits, budget);
    for (std::size_t i = 0; i < input.size(); i += piece) {
        const bool ok = reader.feed(input.subspan(i, std::min(piece, input.size() - i)), [&](Message&& m) {
            if (m.body().size() > limits.maxMessageSize)
                std::abort();
        });
        if (!ok)
            break;
        if (reader.bufferedBytes() > std::size_t(limits.maxMessageSize) * limits.maxPendingMessages)
            std::abort();
        if (budget->used() > budget->capacity() || budget->used() > reader.bufferedBytes())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const ChunkLimits limits { 1 << 16, 1 << 18, 16, 8 };
    // Smaller than what the limits let one reader hold.
    const auto budget = std::make_shared<BufferBudget>(1 << 18);
    readAll(ByteSpan(reinterpret_cast<const std::byte*>(data + 1), size - 1), piece, limits, budget);
    if (budget->used() != 0)
        std::abort(); // a reader gives back all it took
    return 0;
}
