/*
 * Reads test cases from .golden files and turns their token notation into bytes. loadGoldenCases()
 * opens a case at each "=== " line and adds the lines after it to the newest case: "> " lines go
 * through parseTokens(), "< " lines are kept as text, and "limit " lines become key and value
 * pairs. parseTokens() appends to its output and reports a failure through a text, which the
 * loader prefixes with file name and line number. hex() goes the other way and renders bytes for
 * comparison.
 */
#include "GoldenFile.h"

#include "rtmp/ChunkStream.h"
#include "rtmp/Handshake.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillo::rtmp::test {

namespace {

// Returns the value of a hex digit in either case, or -1, which callers use to find the end of a
// run of digits.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Writes the lowest bytes of v, highest first; put(out, 9, 3) appends 00 00 09. Bits above the
// requested width are dropped.
void put(Bytes& out, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(std::byte(v >> (8 * i)));
}

// Expects i on the opening quote and leaves it just past the closing one, so the caller can go on
// with the next token. The decoded characters are appended to text.
bool quoted(const std::string& s, std::size_t& i, std::string& text, std::string& error)
{
    // s[i] == '"'
    ++i;
    while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
            // With i on the 'x', the two digits are at i + 1 and i + 2, so three characters are
            // consumed: \x41 gives 'A'. After any other backslash the next character is taken
            // literally, which is how a quote gets into a text.
            if (s[i] == 'x' && i + 2 < s.size()) {
                text += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
                i += 3;
                continue;
            }
        }
        text += s[i++];
    }
    if (i >= s.size()) {
        error = "unterminated text";
        return false;
    }
    ++i;
    return true;
}

} // namespace

std::string hex(ByteSpan bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::byte b : bytes) {
        out += digits[std::to_integer<unsigned>(b) >> 4];
        out += digits[std::to_integer<unsigned>(b) & 15];
    }
    return out;
}

bool parseTokens(const std::string& text, Bytes& out, std::string& error)
{
    std::size_t i = 0;
    const std::string& s = text;
    auto skipSpace = [&] {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
    };
    // Blanks are skipped before every test of the condition, so trailing spaces end the loop and
    // the body can rely on s[i] being the start of a token.
    for (skipSpace(); i < s.size(); skipSpace()) {
        const char c = s[i];
        if (c == 'M' && i + 1 < s.size() && s[i + 1] == '(') {
            const std::size_t close = s.find(')', i);
            if (close == std::string::npos) {
                error = "M( without )";
                return false;
            }
            unsigned csid = 0, type = 0, stream = 0, ts = 0;
            if (std::sscanf(s.substr(i + 2, close - i - 2).c_str(), "%u,%u,%u,%u", &csid, &type, &stream, &ts) != 4) {
                error = "M(csid,type,stream,ts) expected";
                return false;
            }
            Bytes body;
            // Everything after the closing parenthesis is the message body, parsed by a recursive
            // call. Nothing is left for this loop afterwards, hence the return below.
            if (!parseTokens(s.substr(close + 1), body, error))
                return false;
            // A new writer has no earlier message to refer to, so the message starts with a full
            // header and is cut at the default chunk size.
            ChunkWriter writer;
            OutputBuffer buffer;
            writer.write(buffer, csid, static_cast<std::uint8_t>(type), stream, ts, body);
            Bytes flat = buffer.flatten();
            out.insert(out.end(), flat.begin(), flat.end());
            return true;
        }
        if (c == '#')
            return true;
        if (c == '"') {
            std::string t;
            if (!quoted(s, i, t, error))
                return false;
            out.insert(
                out.end(), reinterpret_cast<const std::byte*>(t.data()), reinterpret_cast<const std::byte*>(t.data()) + t.size());
            continue;
        }
        // The three forms differ in their prefix: S writes marker 02 and a 2-byte length, L writes
        // 0C and a 4-byte length, and K writes only a 2-byte length, as object keys have no
        // marker.
        if ((c == 'S' || c == 'K' || c == 'L') && i + 1 < s.size() && s[i + 1] == '"') {
            ++i;
            std::string t;
            if (!quoted(s, i, t, error))
                return false;
            if (c == 'S') {
                out.push_back(std::byte { 0x02 });
                put(out, t.size(), 2);
            } else if (c == 'L') {
                out.push_back(std::byte { 0x0C });
                put(out, t.size(), 4);
            } else {
                put(out, t.size(), 2);
            }
            out.insert(
                out.end(), reinterpret_cast<const std::byte*>(t.data()), reinterpret_cast<const std::byte*>(t.data()) + t.size());
            continue;
        }
        if (c == 'N' && i + 1 < s.size() && (std::isdigit(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '-')) {
            char* end = nullptr;
            const double d = std::strtod(s.c_str() + i + 1, &end);
            i = static_cast<std::size_t>(end - s.c_str());
            out.push_back(std::byte { 0x00 });
            // The bits of the double are written highest byte first: N1 becomes 00 3F F0 and six
            // zero bytes.
            put(out, std::bit_cast<std::uint64_t>(d), 8);
            continue;
        }
        // E and A are hex digits too, so "A0" alone must remain a plain byte. Only a count
        // followed by a brace or bracket makes an array: E2{ gives 08 00 00 00 02. Otherwise i is
        // unchanged and the token falls through to the hex run.
        if ((c == 'E' || c == 'A') && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(s.c_str() + i + 1, &end, 10);
            const std::size_t after = static_cast<std::size_t>(end - s.c_str());
            if (after < s.size() && (s[after] == '{' || s[after] == '[')) {
                i = after + 1;
                out.push_back(std::byte { static_cast<unsigned char>(c == 'E' ? 0x08 : 0x0A) });
                put(out, n, 4);
                continue;
            }
        }
        if (c == 'O' && i + 1 < s.size() && s[i + 1] == '{') {
            out.push_back(std::byte { 0x03 });
            i += 2;
            continue;
        }
        if (c == '}') {
            // An object ends with an empty key, two zero bytes, followed by the end marker 09.
            put(out, 9, 3);
            ++i;
            continue;
        }
        if (c == ']') { // strict arrays have no end marker
            ++i;
            continue;
        }
        if ((c == 'Z' || c == 'U') && (i + 1 == s.size() || std::isspace(static_cast<unsigned char>(s[i + 1])))) {
            out.push_back(std::byte { static_cast<unsigned char>(c == 'Z' ? 0x05 : 0x06) });
            ++i;
            continue;
        }
        // F is also a hex digit, so it means false only when it stands alone; "FF" goes on to the
        // hex run.
        if ((c == 'T' || c == 'F') && (i + 1 == s.size() || std::isspace(static_cast<unsigned char>(s[i + 1])))) {
            out.push_back(std::byte { 0x01 });
            out.push_back(std::byte { static_cast<unsigned char>(c == 'T' ? 1 : 0) });
            ++i;
            continue;
        }
        if (c == '*') {
            unsigned n = 0, v = 0;
            int used = 0;
            // %n stores how many characters were read and is not counted in the result, so two
            // matches are a success. *3:ff appends ff three times.
            if (std::sscanf(s.c_str() + i, "*%u:%2x%n", &n, &v, &used) != 2) {
                error = "*N:XX expected";
                return false;
            }
            out.insert(out.end(), n, std::byte(v));
            i += static_cast<std::size_t>(used);
            continue;
        }
        if (c == '@') {
            std::size_t j = i + 1;
            while (j < s.size() && std::isalnum(static_cast<unsigned char>(s[j])))
                ++j;
            const std::string word = s.substr(i + 1, j - i - 1);
            i = j;
            if (word == "c0c1") {
                out.push_back(std::byte { 3 });
                put(out, 0, 4); // time
                put(out, 0, 4); // zero: plain handshake
                // The filler varies from byte to byte, cut to 8 bits, so an echo that is shifted
                // or incomplete can be noticed. The 8 bytes already written are subtracted to
                // reach the full block size.
                for (std::size_t k = 0; k < kHandshakeSize - 8; ++k)
                    out.push_back(std::byte(k * 7 + 1));
            } else if (word == "s0s1s2") {
                out.push_back(std::byte { 3 });
                put(out, 0, 4);
                put(out, 0x0D0E0A0D, 4); // a digest server's version, as nginx-rtmp sends
                for (std::size_t k = 0; k < 2 * kHandshakeSize - 8; ++k)
                    out.push_back(std::byte(k * 5 + 3));
            } else if (word == "c2") {
                out.insert(out.end(), kHandshakeSize, std::byte { 0 });
            } else {
                error = "unknown @" + word;
                return false;
            }
            continue;
        }
        // A run of hex digits.
        std::size_t j = i;
        while (j < s.size() && hexDigit(s[j]) >= 0)
            ++j;
        // Refuses an unknown character (an empty run), an odd number of digits, and digits running
        // straight into something else, such as "17zz".
        if (j == i || (j - i) % 2 != 0 || (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])))) {
            error = "bad token at: " + s.substr(i, 20);
            return false;
        }
        for (std::size_t k = i; k < j; k += 2)
            out.push_back(std::byte(hexDigit(s[k]) * 16 + hexDigit(s[k + 1])));
        i = j;
    }
    return true;
}

std::vector<GoldenCase> loadGoldenCases(const std::string& dir, std::string& error)
{
    std::vector<GoldenCase> cases;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".golden")
            files.push_back(entry.path());
    // The order of a directory listing is unspecified; sorting makes the cases come in the same
    // order on every system.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            // Counted before blank and comment lines are skipped, so the number in messages
            // matches the line in the file.
            ++number;
            if (line.empty() || line[0] == '#')
                continue;
            const std::string where = path.filename().string() + ":" + std::to_string(number);
            if (line.rfind("=== ", 0) == 0) {
                std::istringstream words(line.substr(4));
                GoldenCase c;
                words >> c.kind >> c.name;
                c.file = path.filename().string();
                c.line = number;
                cases.push_back(std::move(c));
                continue;
            }
            if (cases.empty()) {
                error = where + ": text before the first case";
                return {};
            }
            GoldenCase& c = cases.back();
            if (line.rfind("> ", 0) == 0) {
                // Several "> " lines in one case append to the same input. Each line is parsed by
                // itself, so a token or a message body cannot continue on the next one.
                if (!parseTokens(line.substr(2), c.input, error)) {
                    error = where + ": " + error;
                    return {};
                }
            } else if (line.rfind("< ", 0) == 0) {
                c.expected.push_back(line.substr(2));
            } else if (line.rfind("limit ", 0) == 0) {
                std::istringstream words(line.substr(6));
                std::string kv;
                while (words >> kv) {
                    const auto eq = kv.find('=');
                    // A word without '=' becomes a key with an empty value, because substr() up to
                    // npos takes the whole word.
                    c.limits[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
                }
            } else {
                error = where + ": unknown line";
                return {};
            }
        }
    }
    return cases;
}

} // namespace quillo::rtmp::test
