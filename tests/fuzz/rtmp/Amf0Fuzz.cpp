// AMF0 decoding of arbitrary bytes: never a crash; whatever decodes encodes back to a form that
// decodes to the same values.
#include "rtmp/Amf0.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillo::rtmp;
    const ByteSpan input(reinterpret_cast<const std::byte*>(data), size);
    AmfLimits limits;
    limits.maxDepth = 16;
    limits.maxElements = 1 << 16;
    auto values = decodeAll(input, limits);
    if (!values)
        return 0;
    Bytes again;
    encodeAll(*values, again);
    auto back = decodeAll(again, limits);
    if (!back || *back != *values)
        std::abort();
    for (const AmfValue& v : *values)
        (void)v.toDebugString();
    return 0;
}
