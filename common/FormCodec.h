// The form encoding (application/x-www-form-urlencoded) that every web-service request and reply
// uses, and the counted lists carried inside it.
//
// Encoding writes names and values byte for byte: ASCII letters, digits and "*-._" stay as they
// are, a blank becomes '+', every other byte becomes %XX (upper-case hex). Decoding is total:
// it accepts '+' and %XX (either case), keeps the pairs in body order (a name may repeat),
// reads a pair without '=' as a name with an empty value, skips empty pairs ("a=1&&b=2"), and
// reports malformed escapes and every exceeded limit as an error value, never by throwing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::form {

struct Field {
    std::string name;
    std::string value;
    bool operator==(const Field&) const = default;
};
using Fields = std::vector<Field>;

// Bounds for decoding outside input. Lengths count decoded bytes.
struct Limits {
    std::size_t maxBodyBytes { 1 << 20 };
    std::size_t maxFields { 4096 };
    std::size_t maxNameBytes { 256 };
    std::size_t maxValueBytes { 64 * 1024 };
};

enum class DecodeError {
    None,
    BodyTooLarge,
    TooManyFields,
    NameTooLong,
    ValueTooLong,
    BadEscape, // '%' not followed by two hex digits
    EmptyName, // "=value"
};

// A readable English text for the error (for logs and HTTP error bodies).
const char* describe(DecodeError error);

struct DecodeResult {
    Fields fields;
    DecodeError error { DecodeError::None };
    std::size_t errorOffset { 0 }; // byte offset in the body where decoding stopped
    bool ok() const { return error == DecodeError::None; }
};

std::string encodeComponent(std::string_view text);
void appendComponent(std::string& out, std::string_view text);
std::string encode(const Fields& fields);
void appendEncoded(std::string& out, std::string_view name, std::string_view value);

// On error the fields decoded so far are dropped: a body is taken whole or not at all.
DecodeResult decode(std::string_view body, const Limits& limits = {});

// The value of the first field called `name`, if any.
std::optional<std::string_view> find(const Fields& fields, std::string_view name);

// ---- Counted lists -------------------------------------------------------------------------
// A list travels as a field `cant` with the number of entries N in decimal, and entry i
// (from 0) as fields named base name + i in decimal: roomname0, owner0, roomname1, ...

// The base name of a list's entries: a fixed word of letters, digits and "*-._", the bytes that
// encoding keeps as they are, so the writer copies it instead of encoding it for every entry.
// The word is checked when the program is compiled: any other byte does not compile.
class EntryName {
public:
    template <std::size_t N>
    consteval EntryName(const char (&name)[N]) // NOLINT(google-explicit-constructor): written as a literal
        : m_name(name, N - 1)
    {
        for (char c : m_name) {
            const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
                || c == '.' || c == '_';
            if (!kept)
                throw "an entry name holds only letters, digits and *-._";
        }
    }
    std::string_view text() const { return m_name; }

private:
    std::string_view m_name;
};

// Writes a counted list. Use: CountedListWriter list(fields); for each entry:
// list.add("roomname", r.name); list.add("owner", r.owner); list.next(); then list.finish().
// The writer grows the body ahead of what it wrote: from its making until finish() (or its end,
// which leaves the body as written so far) the body is the writer's alone.
class CountedListWriter {
public:
    explicit CountedListWriter(std::string& body)
        : m_body(body)
        , m_end(body.size())
    {
    }
    ~CountedListWriter();
    CountedListWriter(const CountedListWriter&) = delete;
    CountedListWriter& operator=(const CountedListWriter&) = delete;
    void add(EntryName baseName, std::string_view value);
    void addNumber(EntryName baseName, std::int64_t value);
    void next();
    // Appends `cant`; call once after the last entry.
    void finish();
    std::size_t count() const { return m_count; }

private:
    char* room(std::size_t bytes); // at least `bytes` writable after what was written
    char* startField(char* at, EntryName baseName); // writes "&" base index "="
    std::string& m_body;
    std::size_t m_end; // the body's length as written; the rest is room grown ahead
    std::size_t m_count { 0 };
    std::array<char, 20> m_index { '0' }; // m_count in decimal
    std::size_t m_indexLength { 1 };
    bool m_finished { false };
};

// The value of `cant` as a count: 0 when it is absent or not a plain decimal number.
// The count is capped at `maxEntries` so a hostile reply cannot make the reader allocate at will.
std::size_t countedListSize(const Fields& fields, std::size_t maxEntries = 100000);

// Reads a counted list: one row per entry, one optional value per base name (in the order of
// `baseNames`); an entry field that the reply lacks is nullopt. Runs in O(fields + N·bases).
using CountedRow = std::vector<std::optional<std::string>>;
std::vector<CountedRow> readCountedList(
    const Fields& fields, const std::vector<std::string>& baseNames, std::size_t maxEntries = 100000);

} // namespace quillo::form
