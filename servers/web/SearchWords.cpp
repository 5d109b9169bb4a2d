/*
 * Splits text into words and turns them into database queries or highlight positions. eachWord
 * walks the text with decode and isWordCodePoint and reports each run of word characters.
 * searchWords folds, shortens and deduplicates those runs, and its result feeds fts5Query,
 * plainQuery and markWords. Searching and marking share the same splitter, so they agree on where
 * a word begins and ends.
 */
#include "web/SearchWords.h"

#include <algorithm>
#include <cstdint>

#include <unicode/unistr.h>

namespace quillo::web {

namespace {

// One code point at `at`: its value and length, or length 1 and value -1 for a malformed byte.
std::pair<std::int32_t, std::size_t> decode(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return { lead, 1 };
    std::size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || at + length > text.size())
        return { -1, 1 };
    // The mask keeps the payload bits of the lead byte, and each further byte adds six. The bytes
    // E2 82 AC give 0x2, then 0x82, then 0x20AC.
    std::int32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return { -1, 1 };
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Refuses values written in more bytes than they need, such as E0 80 AF for 0x2F, as well as
    // surrogates and values past the Unicode range.
    const std::int32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
        return { -1, 1 };
    return { value, length };
}

bool isWordCodePoint(std::int32_t c)
{
    if (c < 0)
        return false;
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Latin-1 signs and spaces, general punctuation, symbols and arrows, CJK and fullwidth
    // punctuation, specials: separators, as both databases' word splitters read them.
    if (c <= 0xBF || c == 0xD7 || c == 0xF7)
        return false;
    // The gap from 0xFF10 to 0xFF19 holds the fullwidth digits, which stay word characters.
    if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFFF0 && c <= 0xFFFF))
        return false;
    return true;
}

// Calls `word(offset, length)` for each word of `text`.
template <class Word> void eachWord(std::string_view text, Word&& word)
{
    // The start of the open run, or npos between words. For "a, bc" the callback gets (0, 1) at
    // the comma and (3, 2) after the loop, as the last word has no separator behind it.
    std::size_t start = std::string_view::npos;
    std::size_t at = 0;
    while (at < text.size()) {
        auto [value, length] = decode(text, at);
        if (isWordCodePoint(value)) {
            if (start == std::string_view::npos)
                start = at;
        } else if (start != std::string_view::npos) {
            // A callback that returns false ends the walk early.
            if (!word(start, at - start))
                return;
            start = std::string_view::npos;
        }
        at += length;
    }
    if (start != std::string_view::npos)
        word(start, text.size() - start);
}

// Case-folded, as both databases compare words.
std::string folded(std::string_view word)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<std::int32_t>(word.size())))
        .foldCase()
        .toUTF8String(out);
    return out;
}

// The longest prefix of `word` of at most `bytes` that ends on a character boundary.
std::string_view cut(std::string_view word, std::size_t bytes)
{
    if (word.size() <= bytes)
        return word;
    std::size_t end = bytes;
    // word[end] is the first byte left out; while it is a continuation byte the cut would split a
    // character. With 63 ASCII letters, a two-byte letter and a limit of 64, the end moves back to
    // 63.
    while (end > 0 && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80)
        --end;
    return word.substr(0, end);
}

} // namespace

std::vector<std::string> searchWords(std::string_view input)
{
    std::vector<std::string> words;
    eachWord(input, [&](std::size_t offset, std::size_t length) {
        // Shortening comes before the duplicate check, so long words that agree up to the cut
        // count as one.
        std::string word = folded(cut(input.substr(offset, length), kMaxSearchWordBytes));
        if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(std::move(word));
        // Duplicates do not use up the limit, because the number of stored words is what counts.
        return words.size() < kMaxSearchWords;
    });
    return words;
}

// The words ab and cd become "ab" "cd", each in its own quotes. An empty list gives an empty
// query.
std::string fts5Query(const std::vector<std::string>& words)
{
    std::string query;
    for (const std::string& word : words) {
        if (!query.empty())
            query += ' ';
        query += '"';
        for (char c : word) {
            if (c == '"')
                query += '"';
            query += c;
        }
        query += '"';
    }
    return query;
}

std::string plainQuery(const std::vector<std::string>& words)
{
    std::string query;
    for (const std::string& word : words) {
        if (!query.empty())
            query += ' ';
        query += word;
    }
    return query;
}

// The words must already be folded, as searchWords returns them, because only the text side is
// folded here. Offsets refer to the unfolded text: "Hi, hi" with the word hi gives (0, 2) and (4,
// 2).
std::vector<std::pair<std::size_t, std::size_t>> markWords(std::string_view text, const std::vector<std::string>& words)
{
    std::vector<std::pair<std::size_t, std::size_t>> marks;
    eachWord(text, [&](std::size_t offset, std::size_t length) {
        const std::string word = folded(text.substr(offset, length));
        if (std::find(words.begin(), words.end(), word) != words.end())
            marks.emplace_back(offset, length);
        return true;
    });
    return marks;
}

} // namespace quillo::web
