// Any bytes as search words: the words are bounded in number and length, hold no character that
// either database's query syntax gives a meaning to, and their FTS5 form is exactly one quoted
// string per word; the marks of the words found in the same bytes lie inside them, in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/SearchWords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillo::web;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto words = searchWords(input);
    if (words.size() > kMaxSearchWords)
        __builtin_trap();
    for (const std::string& word : words) {
        // Case folding may grow a word a little (ß → ss), never without bound.
        if (word.empty() || word.size() > 3 * kMaxSearchWordBytes)
            __builtin_trap();
        for (char c : word) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x80 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
                __builtin_trap(); // quotes, operators, stars, colons, blanks, controls
        }
    }
    const std::string fts = fts5Query(words);
    std::size_t quotes = 0;
    for (char c : fts)
        quotes += c == '"';
    if (quotes != 2 * words.size())
        __builtin_trap();
    const std::string plain = plainQuery(words);
    if (plain.find_first_of("&|!():*'\"<>\\") != std::string::npos)
        __builtin_trap();
    std::size_t end = 0;
    for (const auto& [offset, length] : markWords(input, words)) {
        if (offset < end || length == 0 || offset + length > input.size())
            __builtin_trap();
        end = offset + length;
    }
    return 0;
}
