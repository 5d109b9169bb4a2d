// What the translation path reads from outside: a chain's output stream (reformat), mode files
// (parseMode), the configuration document's pair list on the client (parsePairs), and the cutting
// of a long chat text into pieces (splitText). Each takes any bytes within its bounds; plain text
// survives the stream form unchanged, and the pieces joined with their blanks are the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/TranslationPipeline.h"
#include "web/Translator.h"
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

    constexpr std::size_t kPieceLimit = 16;
    const quillo::web::TextPieces split = quillo::web::splitText(input, kPieceLimit);
    if (split.pieces.size() != split.separators.size())
        __builtin_trap();
    std::string joined(split.lead);
    for (std::size_t i = 0; i < split.pieces.size(); ++i) {
        std::size_t points = 0;
        for (char c : split.pieces[i])
            points += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        if (split.pieces[i].empty() || points > kPieceLimit + 1)
            __builtin_trap();
        joined.append(split.pieces[i]).append(split.separators[i]);
    }
    if (joined != input)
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
