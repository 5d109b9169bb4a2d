// AMF0 decoding of arbitrary bytes: never a crash; decode() and AmfDocument agree; whatever
// decodes encodes back to a form that decodes to the same values.
#include "rtmp/Amf0.h"
#include "rtmp/AmfView.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillo::rtmp;
    const ByteSpan input(reinterpret_cast<const std::byte*>(data), size);
    AmfLimits limits;
    limits.maxDepth = 16;
    limits.maxElements = 1 << 16;
    // The zero-copy document agrees with decode() on the first value, error or not.
    auto first = decode(input, limits);
    auto doc = AmfDocument::parse(input, limits);
    if (first.ok() != doc.ok())
        std::abort();
    if (first.ok() && !(doc->root().toValue() == *first))
        std::abort();
    if (!first.ok() && first.error().code != doc.error().code)
        std::abort();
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
