#pragma once
// Assets: every file under assets/ (layouts, icons, sounds), embedded in the binary at build
// time and looked up by its path below assets/ ("layouts/login.json").

#include <optional>
#include <string_view>
#include <vector>

namespace quillo::assets {

// The file's bytes, or nothing if no such file was embedded.
std::optional<std::string_view> find(std::string_view path);
// Every embedded path, sorted.
std::vector<std::string_view> list();

} // namespace quillo::assets
