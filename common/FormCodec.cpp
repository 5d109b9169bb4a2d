#include "common/FormCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace quillo::form {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain {};
    for (int c = 0; c < 256; ++c)
        plain[static_cast<std::size_t>(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '*' || c == '-' || c == '.' || c == '_';
    return plain;
}();

constexpr bool keptAsIs(unsigned char c)
{
    return kPlain[c];
}

// The one byte each byte is written as: itself, '+' for a blank, or 0 where it takes %XX.
constexpr std::array<char, 256> kSameLength = [] {
    std::array<char, 256> same {};
    for (int c = 0; c < 256; ++c) {
        if (keptAsIs(static_cast<unsigned char>(c)))
            same[static_cast<std::size_t>(c)] = static_cast<char>(c);
        else if (c == ' ')
            same[static_cast<std::size_t>(c)] = '+';
    }
    return same;
}();

// Sixteen bytes at a time (GCC and Clang vector types: SSE2 on x86-64, NEON on ARM).
using Block = unsigned char __attribute__((vector_size(16)));
using BlockHalves = std::uint64_t __attribute__((vector_size(16)));

// The 16 bytes of `v` as written when each takes one byte (kept, or a blank turned into '+');
// false when one of them takes %XX.
inline bool encodeBlock(Block v, Block& written)
{
    auto within = [&v](unsigned char low, unsigned char high) {
        return (v - low) <= static_cast<unsigned char>(high - low); // unsigned: below `low` wraps high
    };
    const Block blank = std::bit_cast<Block>(v == ' ');
    const Block single = std::bit_cast<Block>(within('A', 'Z') | within('a', 'z') | within('0', '9') | (v == '*') | (v == '-')
                             | (v == '.') | (v == '_'))
        | blank;
    const BlockHalves halves = std::bit_cast<BlockHalves>(single);
    if ((halves[0] & halves[1]) != ~std::uint64_t { 0 })
        return false;
    written = (v & ~blank) | (blank & '+');
    return true;
}

inline Block loadBlock(const char* in)
{
    Block v;
    std::memcpy(&v, in, sizeof v);
    return v;
}

inline void storeBlock(char* out, Block v)
{
    std::memcpy(out, &v, sizeof v);
}

inline std::uint64_t load64(const char* in)
{
    std::uint64_t v;
    std::memcpy(&v, in, sizeof v);
    return v;
}

inline std::uint32_t load32(const char* in)
{
    std::uint32_t v;
    std::memcpy(&v, in, sizeof v);
    return v;
}

// Byte by byte, from `in` to `end`.
char* encodeBytes(char* next, const char* in, const char* end)
{
    for (; in != end; ++in) {
        const auto byte = static_cast<unsigned char>(*in);
        if (const char same = kSameLength[byte]) {
            *next++ = same;
        } else {
            next[0] = '%';
            next[1] = kHex[byte >> 4];
            next[2] = kHex[byte & 0xF];
            next += 3;
        }
    }
    return next;
}

// A text of fewer than 16 bytes, read as its first and last 8 (or 4) bytes, which overlap,
// and written the same way, when each of its bytes takes one byte; nullptr when one takes %XX.
// Fields are mostly short (names, numbers), and this keeps their loops out of the way.
char* encodeShort(char* next, const char* in, std::size_t size)
{
    if (size >= 8) {
        Block written;
        if (!encodeBlock(std::bit_cast<Block>(BlockHalves { load64(in), load64(in + size - 8) }), written))
            return nullptr;
        const BlockHalves halves = std::bit_cast<BlockHalves>(written);
        const std::uint64_t first = halves[0];
        const std::uint64_t last = halves[1];
        std::memcpy(next, &first, 8);
        std::memcpy(next + size - 8, &last, 8);
        return next + size;
    }
    if (size >= 4) {
        // The upper halves of both lanes filled with kept bytes.
        constexpr std::uint64_t kKept = 0x6161616100000000;
        Block written;
        if (!encodeBlock(std::bit_cast<Block>(BlockHalves { load32(in) | kKept, load32(in + size - 4) | kKept }), written))
            return nullptr;
        const BlockHalves halves = std::bit_cast<BlockHalves>(written);
        const auto first = static_cast<std::uint32_t>(halves[0]);
        const auto last = static_cast<std::uint32_t>(halves[1]);
        std::memcpy(next, &first, 4);
        std::memcpy(next + size - 4, &last, 4);
        return next + size;
    }
    if (size > 0) {
        // One, two or three bytes: the first, the middle and the last (some the same).
        const char a = kSameLength[static_cast<unsigned char>(in[0])];
        const char b = kSameLength[static_cast<unsigned char>(in[size / 2])];
        const char c = kSameLength[static_cast<unsigned char>(in[size - 1])];
        if (!a || !b || !c)
            return nullptr;
        next[0] = a;
        next[size / 2] = b;
        next[size - 1] = c;
    }
    return next + size;
}

// Writes the encoding of `text` at `next`, which has room for three bytes per byte of it, and
// returns the end of what it wrote. Replies are mostly plain text: runs of one-byte encodings go
// sixteen at a time, the last block overlapping the one before, and short texts in one step.
char* encodeInto(char* next, std::string_view text)
{
    const char* in = text.data();
    const char* const end = in + text.size();
    if (text.size() < 16) {
        if (char* written = encodeShort(next, in, text.size()))
            return written;
        return encodeBytes(next, in, end);
    }
    while (end - in >= 16) {
        Block written;
        if (encodeBlock(loadBlock(in), written)) {
            storeBlock(next, written);
            in += 16;
            next += 16;
            continue;
        }
        // A block with an escape: byte by byte up to and past the first byte that needs one.
        for (;;) {
            const auto byte = static_cast<unsigned char>(*in++);
            if (const char same = kSameLength[byte]) {
                *next++ = same;
                continue;
            }
            next[0] = '%';
            next[1] = kHex[byte >> 4];
            next[2] = kHex[byte & 0xF];
            next += 3;
            break;
        }
    }
    // The last 0–15 bytes.
    if (char* written = encodeShort(next, in, static_cast<std::size_t>(end - in)))
        return written;
    return encodeBytes(next, in, end);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes one name or value [begin, end) of `body` into `out`; stops at `maxBytes`.
DecodeError decodePart(std::string_view body, std::size_t begin, std::size_t end, std::size_t maxBytes, DecodeError tooLong,
    std::string& out, std::size_t& errorOffset)
{
    out.clear();
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        char c = body[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            int hi = (i + 1 < end) ? hexValue(body[i + 1]) : -1;
            int lo = (i + 2 < end) ? hexValue(body[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                errorOffset = i;
                return DecodeError::BadEscape;
            }
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (out.size() == maxBytes) {
            errorOffset = i;
            return tooLong;
        }
        out.push_back(c);
    }
    return DecodeError::None;
}

} // namespace

const char* describe(DecodeError error)
{
    switch (error) {
    case DecodeError::None:
        return "no error";
    case DecodeError::BodyTooLarge:
        return "form body too large";
    case DecodeError::TooManyFields:
        return "too many form fields";
    case DecodeError::NameTooLong:
        return "form field name too long";
    case DecodeError::ValueTooLong:
        return "form field value too long";
    case DecodeError::BadEscape:
        return "malformed percent escape in form body";
    case DecodeError::EmptyName:
        return "form field without a name";
    }
    return "unknown form error";
}

void appendComponent(std::string& out, std::string_view text)
{
    // Grown for the worst case, written through a pointer, cut back to what was written.
    const std::size_t start = out.size();
    out.resize(start + 3 * text.size());
    char* end = encodeInto(out.data() + start, text);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string encodeComponent(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendComponent(out, text);
    return out;
}

void appendEncoded(std::string& out, std::string_view name, std::string_view value)
{
    if (!out.empty())
        out.push_back('&');
    appendComponent(out, name);
    out.push_back('=');
    appendComponent(out, value);
}

std::string encode(const Fields& fields)
{
    std::string out;
    for (const auto& field : fields)
        appendEncoded(out, field.name, field.value);
    return out;
}

DecodeResult decode(std::string_view body, const Limits& limits)
{
    DecodeResult result;
    auto fail = [&result](DecodeError error, std::size_t offset) {
        result.fields.clear();
        result.error = error;
        result.errorOffset = offset;
        return std::move(result);
    };
    if (body.size() > limits.maxBodyBytes)
        return fail(DecodeError::BodyTooLarge, limits.maxBodyBytes);

    std::size_t pos = 0;
    while (pos <= body.size()) {
        std::size_t end = body.find('&', pos);
        if (end == std::string_view::npos)
            end = body.size();
        if (end > pos) {
            if (result.fields.size() == limits.maxFields)
                return fail(DecodeError::TooManyFields, pos);
            std::size_t eq = body.find('=', pos);
            std::size_t nameEnd = (eq == std::string_view::npos || eq > end) ? end : eq;
            if (nameEnd == pos)
                return fail(DecodeError::EmptyName, pos);
            Field field;
            std::size_t offset = 0;
            auto error = decodePart(body, pos, nameEnd, limits.maxNameBytes, DecodeError::NameTooLong, field.name, offset);
            if (error == DecodeError::None && nameEnd < end)
                error = decodePart(body, nameEnd + 1, end, limits.maxValueBytes, DecodeError::ValueTooLong, field.value, offset);
            if (error != DecodeError::None)
                return fail(error, offset);
            result.fields.push_back(std::move(field));
        }
        pos = end + 1;
    }
    return result;
}

std::optional<std::string_view> find(const Fields& fields, std::string_view name)
{
    for (const auto& field : fields) {
        if (field.name == name)
            return std::string_view(field.value);
    }
    return std::nullopt;
}

void CountedListWriter::next()
{
    ++m_count;
    m_indexLength
        = static_cast<std::size_t>(std::to_chars(m_index.data(), m_index.data() + m_index.size(), m_count).ptr - m_index.data());
}

CountedListWriter::~CountedListWriter()
{
    if (!m_finished)
        m_body.resize(m_end); // the body without the room grown ahead
}

char* CountedListWriter::room(std::size_t bytes)
{
    // Grown ahead by a few KiB at a time within the capacity the string has (a body reserved
    // for its reply is not moved), so most fields are written without touching the string's
    // size; finish() cuts it back to what was written.
    const std::size_t wanted = m_end + bytes;
    if (m_body.size() < wanted)
        m_body.resize(std::max(wanted, std::min(m_body.capacity(), m_end + 4096)));
    return m_body.data() + m_end;
}

char* CountedListWriter::startField(char* at, EntryName baseName)
{
    if (m_end > 0)
        *at++ = '&';
    const std::string_view name = baseName.text();
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    std::memcpy(at, m_index.data(), m_indexLength);
    at += m_indexLength;
    *at++ = '=';
    return at;
}

void CountedListWriter::add(EntryName baseName, std::string_view value)
{
    // One entry field, "&" base index "=" value, written in one go.
    char* const start = room(1 + baseName.text().size() + m_index.size() + 1 + 3 * value.size());
    char* const end = encodeInto(startField(start, baseName), value);
    m_end += static_cast<std::size_t>(end - start);
}

void CountedListWriter::addNumber(EntryName baseName, std::int64_t value)
{
    // Digits and '-' are kept as they are: the number is written as it stands.
    constexpr std::size_t kDigits = 20; // INT64_MIN: a sign and 19 digits
    char* const start = room(1 + baseName.text().size() + m_index.size() + 1 + kDigits);
    char* const digits = startField(start, baseName);
    char* const end = std::to_chars(digits, digits + kDigits, value).ptr;
    m_end += static_cast<std::size_t>(end - start);
}

void CountedListWriter::finish()
{
    m_body.resize(m_end);
    m_finished = true;
    appendEncoded(m_body, "cant", std::to_string(m_count));
}

std::size_t countedListSize(const Fields& fields, std::size_t maxEntries)
{
    auto cant = find(fields, "cant");
    if (!cant || cant->empty())
        return 0;
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(cant->data(), cant->data() + cant->size(), n);
    if (ec != std::errc() || end != cant->data() + cant->size())
        return ec == std::errc::result_out_of_range ? maxEntries : 0;
    return n < maxEntries ? n : maxEntries;
}

std::vector<CountedRow> readCountedList(const Fields& fields, const std::vector<std::string>& baseNames, std::size_t maxEntries)
{
    const std::size_t n = countedListSize(fields, maxEntries);
    std::vector<CountedRow> rows(n, CountedRow(baseNames.size()));
    if (n == 0)
        return rows;
    std::unordered_map<std::string_view, std::size_t> baseIndex;
    for (std::size_t b = 0; b < baseNames.size(); ++b)
        baseIndex.emplace(baseNames[b], b);
    for (const auto& field : fields) {
        // Split "name123" into base "name" and index 123; the first field of a name wins.
        std::size_t digitsAt = field.name.size();
        while (digitsAt > 0 && field.name[digitsAt - 1] >= '0' && field.name[digitsAt - 1] <= '9')
            --digitsAt;
        if (digitsAt == field.name.size() || digitsAt == 0)
            continue;
        auto base = baseIndex.find(std::string_view(field.name).substr(0, digitsAt));
        if (base == baseIndex.end())
            continue;
        std::size_t index = 0;
        const char* first = field.name.data() + digitsAt;
        const char* last = field.name.data() + field.name.size();
        auto [end, ec] = std::from_chars(first, last, index);
        if (ec != std::errc() || end != last || index >= n)
            continue;
        // "roomname01" is not entry 1: only the canonical decimal spelling names an entry.
        if (last - first > 1 && *first == '0')
            continue;
        auto& slot = rows[index][base->second];
        if (!slot)
            slot = field.value;
    }
    return rows;
}

} // namespace quillo::form
