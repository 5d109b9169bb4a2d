#pragma once
// LanguageTable: the languages a chat message can be written in, each a display name (upper
// case with underscores) and the code sent with the message.

#include <array>
#include <cstddef>
#include <string_view>

namespace quillo {

struct Language {
    std::string_view name;
    std::string_view code;
};

inline constexpr std::size_t kLanguageCount = 90;

const std::array<Language, kLanguageCount>& languageTable();

} // namespace quillo
