// The form decoder takes any bytes: it either fails with an error value or yields fields that
// encode and decode back to themselves. The counted-list reader stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/FormCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quillo::form;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    const Limits limits { 1 << 16, 64, 128, 4096 };
    auto decoded = decode(body, limits);
    if (!decoded.ok()) {
        if (!decoded.fields.empty() || decoded.errorOffset > size + limits.maxBodyBytes)
            std::abort();
        return 0;
    }
    auto again = decode(encode(decoded.fields), Limits { 1 << 20, 64, 128, 4096 });
    if (!again.ok() || again.fields != decoded.fields)
        std::abort();
    auto rows = readCountedList(decoded.fields, { "roomname", "owner", "id" }, 1000);
    if (rows.size() > 1000)
        std::abort();
    return 0;
}
