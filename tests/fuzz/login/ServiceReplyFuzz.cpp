// The web service's bytes as the client reads them: as the configuration document (XML root
// attributes and child counts) and as a form reply with counted lists. Both must take any
// input without crashing and within their bounds.

#include "platform/PugiXml.h"
#include "webservice/FormPoster.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);

    quillo::PugiXml xml;
    if (auto root = xml.parseRoot(input)) {
        for (const auto& [name, value] : root->attributes)
            (void)root->attribute(name);
    }

    if (auto reply = quillo::FormPoster::decodeReply(input)) {
        auto entries = quillo::FormPoster::countedList(*reply, { { "id", "id" }, { "roomname", "roomname" } });
        if (entries.size() > quillo::FormPoster::kMaxListEntries)
            __builtin_trap();
    }
    return 0;
}
