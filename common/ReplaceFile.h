// Writes a file whole or not at all, and never through what already lies at its path: the bytes
// go to a new file made in the same folder (created exclusively, so nothing planted there is
// followed), then that file is renamed over the path. A symbolic link at the path is replaced by
// the file; its target stays as it was.
#pragma once

#include <string>
#include <string_view>

namespace quillo {

// False, with `error` saying why, when the file could not be written; nothing is left behind.
bool replaceFile(const std::string& path, std::string_view bytes, std::string& error);

} // namespace quillo
