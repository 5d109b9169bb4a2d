// What a person types into a room's chat search, made into words the databases can only read as
// words: the text is split into runs of letters and digits (case-folded; every character beyond
// ASCII outside the punctuation and symbol blocks counts as a letter), at most kMaxSearchWords of
// at most kMaxSearchWordBytes each. Quotes, operators, parentheses, stars and control characters
// are never part of a word, so neither FTS5's nor PostgreSQL's query syntax can reach the
// database from here. Total: any bytes give a (possibly empty) list; malformed UTF-8 separates.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillo::web {

inline constexpr std::size_t kMaxSearchWords = 8;
inline constexpr std::size_t kMaxSearchWordBytes = 64;

// The distinct words of `input`, in their first order.
std::vector<std::string> searchWords(std::string_view input);

// SQLite FTS5: every word a quoted string (inner quotes doubled), all of them required.
std::string fts5Query(const std::vector<std::string>& words);
// PostgreSQL: the words as plain text, for plainto_tsquery (all of them required).
std::string plainQuery(const std::vector<std::string>& words);

// Where the words occur in `text` as whole words: (byte offset, byte length), in order.
std::vector<std::pair<std::size_t, std::size_t>> markWords(std::string_view text, const std::vector<std::string>& words);

} // namespace quillo::web
