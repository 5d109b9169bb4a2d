// The config file reader takes any bytes: it gives either one error with a line inside the text
// or settings in line order that, written out again quoted, read back the same. The listening
// address and duration readers take every value it yields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "startup/ConfigFile.h"
#include "startup/Duration.h"
#include "startup/ListenAddress.h"

namespace {

// Puts a value into the quoted form that the round trip hands back to parseConfig. A quote or
// backslash gains a backslash and is then still appended itself; a tab or newline is replaced by a
// two-character escape, so an entry stays on one line. Other bytes pass unchanged.
std::string quoted(const std::string& value)
{
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\t' || c == '\n') {
            out += c == '\t' ? "\\t" : "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quillo::startup;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ConfigParse parsed = parseConfig(text);
    // Starts at one because the last line need not end in a newline: "a\nb" has one newline and
    // two lines.
    std::size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    if (!parsed.error.empty()) {
        if (!parsed.entries.empty() || parsed.errorLine < 0 || static_cast<std::size_t>(parsed.errorLine) > lines)
            std::abort();
        return 0;
    }
    if (parsed.entries.size() > kMaxConfigEntries)
        std::abort();
    std::string again;
    std::string section;
    int previous = 0;
    for (const ConfigEntry& entry : parsed.entries) {
        if (entry.line <= previous || entry.key.empty() || entry.key.size() > kMaxConfigKey
            || entry.value.size() > kMaxConfigLine)
            std::abort();
        previous = entry.line;
        // Entries ahead of any header have an empty section, equal to the starting value, so no
        // header is written for them.
        if (entry.section != section) {
            section = entry.section;
            again += "[" + section + "]\n";
        }
        again += entry.key + " = " + quoted(entry.value) + "\n";
        if (const auto seconds = parseDurationSeconds(entry.value); seconds && (*seconds < 0 || *seconds > kMaxDurationSeconds))
            std::abort();
        if (const auto endpoint = parseListenAddress(entry.value)) {
            const auto round = parseListenAddress(urlHost(endpoint->address()) + ":" + std::to_string(endpoint->port()));
            if (!round || *round != *endpoint)
                std::abort();
        }
    }
    // Quotes and escapes can make the rewritten text longer than the input, so passing the size
    // limit here is no failure.
    if (again.size() > kMaxConfigBytes)
        return 0;
    const ConfigParse reread = parseConfig(again);
    if (!reread.error.empty() || reread.entries.size() != parsed.entries.size())
        std::abort();
    // Line numbers are left out of the comparison, since the rewritten text is laid out anew.
    for (std::size_t i = 0; i < parsed.entries.size(); ++i)
        if (reread.entries[i].section != parsed.entries[i].section || reread.entries[i].key != parsed.entries[i].key
            || reread.entries[i].value != parsed.entries[i].value)
            std::abort();
    return 0;
}
