// The configuration file both servers read with --config: one setting a line, named as the
// flag without its dashes.
//
//   # a comment (also ';'), on a line of its own
//   listen = 127.0.0.1:8080
//   log-level = "debug"        # after a quoted value, a comment may follow
//   [serve]                    # quillo-web: the serve flags may sit in a section of that name
//
// A bare value is the rest of the line, trimmed, up to a '#' that follows whitespace; a quoted
// one ("…") keeps everything and knows the escapes \" \\ \t \n. '_' in a key reads as '-'.
// Bounded: at most kMaxConfigBytes in all, kMaxConfigLine a line, kMaxConfigEntries settings.
// Total: any bytes give either the settings or one error with its line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::startup {

inline constexpr std::size_t kMaxConfigBytes = 1024 * 1024;
inline constexpr std::size_t kMaxConfigLine = 8192;
inline constexpr std::size_t kMaxConfigEntries = 4096;
inline constexpr std::size_t kMaxConfigKey = 64;

struct ConfigEntry {
    std::string section; // "" before any [section]
    std::string key;
    std::string value;
    int line { 0 };
};

struct ConfigParse {
    std::vector<ConfigEntry> entries;
    std::string error; // "" when the text was read whole
    int errorLine { 0 };
};

ConfigParse parseConfig(std::string_view text);

// Reads and parses the file at `path`; a file that cannot be read, or is larger than
// kMaxConfigBytes, gives an error at line 0 with the reason.
ConfigParse readConfigFile(const std::string& path);

} // namespace quillo::startup
