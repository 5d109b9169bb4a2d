/*
 * Turns the text of a settings file into entries of section, key and value, or into one error with
 * its line number. readConfigFile() fetches the bytes under a size limit and hands them to
 * parseConfig(), which cuts them into lines, checks each line's bytes before looking at its
 * syntax, and passes what follows '=' to readValue(). The current section is carried from line to
 * line and copied into each entry. The first error ends the parse and drops the entries gathered
 * so far, so a caller gets no half-read settings.
 */
#include "startup/ConfigFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillo::startup {

namespace {

// Line ends need no place here, since parseConfig() has cut '\n' and a final '\r' off before it
// trims.
bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Upper-case letters are refused rather than folded, so a key has one spelling apart from '_' and
// '-'.
bool isKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Whether `text` is well-formed UTF-8 without control characters other than tab.
bool cleanText(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7f)
                return false;
            ++i;
            continue;
        }
        // The lead byte gives the length and the first payload bits; a continuation byte
        // (10xxxxxx) in lead position matches none of the three masks and is refused.
        std::size_t length = 0;
        unsigned int codePoint = 0;
        if ((c & 0xe0) == 0xc0) {
            length = 2;
            codePoint = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3;
            codePoint = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the line is refused here, which also keeps the loop
        // below inside the text.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        // Indexed by sequence length: the smallest code point that needs that many bytes. The
        // bytes c0 af decode to 0x2f, below 0x80, so this overlong '/' is refused. Surrogates and
        // the control characters 0x80 to 0x9f are refused too, the latter because they arrive as
        // two bytes and pass the ASCII test above.
        const unsigned int smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[length] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)
            || (codePoint >= 0x80 && codePoint < 0xa0))
            return false;
        i += length;
    }
    return true;
}

// The value after '=': a quoted string or a bare word; "" in `error` when it was good.
std::string readValue(std::string_view text, std::string& error)
{
    text = trim(text);
    if (text.empty() || text.front() != '"') {
        // Starts at 1 because it looks at the character before: "a #b" gives "a", while "a#b"
        // stays whole and a value that begins with '#' keeps it. A ';' does not end a bare value.
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] == '#' && isSpace(text[i - 1])) {
                text = trim(text.substr(0, i));
                break;
            }
        }
        return std::string(text);
    }
    std::string value;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // The closing quote ends the value, and only blanks or a comment may follow it. Unlike
            // after a bare value, the comment needs no blank before it and may begin with ';'.
            const std::string_view rest = trim(text.substr(i + 1));
            if (!rest.empty() && rest.front() != '#' && rest.front() != ';')
                error = "unexpected text after the closing quote";
            return value;
        }
        if (c == '\\') {
            // A backslash as the last character leaves nothing to escape; leaving the loop reports
            // it as a missing closing quote.
            if (++i == text.size())
                break;
            switch (text[i]) {
            case '"':
            case '\\':
                value += text[i];
                break;
            case 't':
                value += '\t';
                break;
            case 'n':
                value += '\n';
                break;
            default:
                error = std::string("unknown escape \\") + text[i] + " (known: \\\" \\\\ \\t \\n)";
                return value;
            }
            continue;
        }
        value += c;
    }
    error = "a quoted value without its closing quote";
    return value;
}

} // namespace

// Repeated keys are kept as separate entries in file order; choosing between them is left to the
// caller. Empty text gives no entries and no error.
ConfigParse parseConfig(std::string_view text)
{
    ConfigParse out;
    auto fail = [&out](int line, std::string message) {
        out.entries.clear();
        out.error = std::move(message);
        out.errorLine = line;
        return out;
    };
    if (text.size() > kMaxConfigBytes)
        return fail(0, "larger than " + std::to_string(kMaxConfigBytes / 1024) + " KiB");
    // A UTF-8 byte order mark would otherwise become part of the first key, or hide the first '['
    // or '#'. It is dropped only at the very start.
    if (text.starts_with("\xef\xbb\xbf"))
        text.remove_prefix(3);
    std::string section;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a final '\n' the rest becomes empty, which ends the loop after this line; npos +
        // 1 would wrap to 0 and read the same text again.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > kMaxConfigLine)
            return fail(number, "a line longer than " + std::to_string(kMaxConfigLine) + " bytes");
        // Runs before comments are skipped, so bad bytes in a comment fail the file as well.
        if (!cleanText(line))
            return fail(number, "not UTF-8 text, or a control character");
        line = trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            const std::string_view rest = close == std::string_view::npos ? "" : trim(line.substr(close + 1));
            if (close == std::string_view::npos || (!rest.empty() && rest.front() != '#' && rest.front() != ';'))
                return fail(number, "expected [SECTION]");
            // The line begins with '[', so `close` is at least 1 and the length cannot wrap; "[]"
            // gives an empty name and is refused below.
            const std::string_view name = trim(line.substr(1, close - 1));
            if (name.empty() || name.size() > kMaxConfigKey)
                return fail(number, "expected [SECTION]");
            for (char c : name)
                if (!isKeyChar(c))
                    return fail(number, "a section name is lower-case letters, digits, '-' and '_'");
            // Holds until the next header. Unlike in a key, '_' in a section name stays as
            // written.
            section = std::string(name);
            continue;
        }
        // The first '=' divides the line, so a value may contain more of them: "a = b=c" gives key
        // "a" and value "b=c".
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return fail(number, "expected KEY = VALUE");
        const std::string_view keyText = trim(line.substr(0, equals));
        if (keyText.empty() || keyText.size() > kMaxConfigKey)
            return fail(number, "expected KEY = VALUE, the key 1 to " + std::to_string(kMaxConfigKey) + " characters");
        std::string key;
        for (char c : keyText) {
            if (!isKeyChar(c))
                return fail(number, "a key is lower-case letters, digits, '-' and '_' (the flag's name without '--')");
            key += c == '_' ? '-' : c;
        }
        // Tested after '_' has become '-', so "_port" is refused just as "--port" is.
        if (key.front() == '-')
            return fail(number, "a key is the flag's name without '--'");
        std::string error;
        std::string value = readValue(line.substr(equals + 1), error);
        if (!error.empty())
            return fail(number, error);
        // Tested before the push, so exactly kMaxConfigEntries settings are accepted and the next
        // one fails.
        if (out.entries.size() == kMaxConfigEntries)
            return fail(number, "more than " + std::to_string(kMaxConfigEntries) + " settings");
        out.entries.push_back(ConfigEntry { section, std::move(key), std::move(value), number });
    }
    return out;
}

ConfigParse readConfigFile(const std::string& path)
{
    ConfigParse out;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, before the check below
    // can refuse it; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        out.error = std::string("cannot read: ") + std::strerror(errno);
        return out;
    }
    struct stat info { };
    // Asks about the open descriptor rather than the path, so the file checked is the file read,
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        out.error = "cannot read: not a regular file";
        return out;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // The reason is taken before close(), which may change errno.
            out.error = std::string("cannot read: ") + std::strerror(errno);
            ::close(fd);
            return out;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked on the bytes read rather than on the size fstat() gave, since a file can grow
        // while it is read. The text passes the limit by at most one buffer before reading stops.
        if (text.size() > kMaxConfigBytes) {
            ::close(fd);
            out.error = "larger than " + std::to_string(kMaxConfigBytes / 1024) + " KiB";
            return out;
        }
    }
    ::close(fd);
    return parseConfig(text);
}

} // namespace quillo::startup
