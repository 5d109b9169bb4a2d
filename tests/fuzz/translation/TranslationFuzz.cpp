// What the translation path reads from outside: a chain's output stream (reformat), mode files
// (parseMode), and the configuration document's pair list on the client (parsePairs). Each
// takes any bytes within its bounds; plain text survives the stream form unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/TranslationPipeline.h"
#include "webservice/QuilloTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using quillo::web::TranslationPipeline;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (TranslationPipeline::reformat(input).size() > input.size())
        __builtin_trap();

    std::string plain(input);
    for (char& c : plain) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
    }
    if (TranslationPipeline::reformat(TranslationPipeline::deformat(input)) != plain)
        __builtin_trap();

    std::size_t words = 0;
    for (const auto& command : TranslationPipeline::parseMode(input)) {
        if (command.size() < 2 || command[1] != "-z")
            __builtin_trap();
        words += command.size() - 1;
    }
    if (words > size + 1)
        __builtin_trap();

    auto pairs = quillo::QuilloTranslator::parsePairs(input);
    if (pairs.size() > size / 4 + 1 || pairs.size() > quillo::QuilloTranslator::kMaxPairs)
        __builtin_trap();
    for (const auto& [from, to] : pairs) {
        if (from.empty() || to.empty() || from.find(',') != std::string::npos || to.find(',') != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
