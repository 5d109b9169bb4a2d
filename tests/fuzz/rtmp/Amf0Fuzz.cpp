// AMF0 decoding of arbitrary bytes: never a crash; one value at a time agrees with the whole
// sequence at once; whatever decodes encodes back to a form that decodes to the same values.
#include "rtmp/Amf0.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillo::rtmp;
    const SharedBytes input = makeShared(ByteSpan(reinterpret_cast<const std::byte*>(data), size));
    AmfLimits limits;
    limits.maxDepth = 16;
    limits.maxElements = 1 << 16;
    // Value by value, as a session reads a message body after a marker byte.
    std::vector<AmfValue> values;
    bool failed = false;
    for (std::size_t at = 0; at < input->size();) {
        auto v = decode(input, limits, at);
        if (!v) {
            failed = true;
            break;
        }
        if (v->size() != 1 || v->consumed() == 0 || v->consumed() > input->size() - at)
            std::abort();
        values.push_back(v->root().toValue());
        (void)v->root().toDebugString();
        at += v->consumed();
    }
    auto all = decodeAll(input, limits);
    if (all.ok() == failed)
        std::abort();
    if (!all)
        return 0;
    if (toValues(*all) != values || all->consumed() != input->size())
        std::abort();
    Bytes again;
    encodeAll(values, again);
    auto back = decodeAll(again, limits);
    if (!back || toValues(*back) != values)
        std::abort();
    return 0;
}
