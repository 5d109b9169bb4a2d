#include "rtmp/Amf0.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <tuple>

namespace quillo::rtmp {

std::string_view toString(AmfType type)
{
    switch (type) {
    case AmfType::Number: return "number";
    case AmfType::Boolean: return "boolean";
    case AmfType::String: return "string";
    case AmfType::Object: return "object";
    case AmfType::Null: return "null";
    case AmfType::Undefined: return "undefined";
    case AmfType::EcmaArray: return "ecma-array";
    case AmfType::ObjectEnd: return "object-end";
    case AmfType::StrictArray: return "strict-array";
    case AmfType::Date: return "date";
    case AmfType::LongString: return "long-string";
    }
    return "unknown";
}

// --- AmfObject -----------------------------------------------------------------------------------

AmfObject::AmfObject(std::initializer_list<Member> members)
    : m_members(members)
{
}

AmfObject::AmfObject(std::vector<Member> members)
    : m_members(std::move(members))
{
}

const AmfValue* AmfObject::find(std::string_view key) const
{
    for (const Member& m : m_members)
        if (m.first == key)
            return &m.second;
    return nullptr;
}

AmfValue* AmfObject::find(std::string_view key)
{
    for (Member& m : m_members)
        if (m.first == key)
            return &m.second;
    return nullptr;
}

AmfValue& AmfObject::set(std::string_view key, AmfValue value)
{
    if (AmfValue* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    return append(std::string(key), std::move(value));
}

AmfValue& AmfObject::append(std::string key, AmfValue value)
{
    m_members.emplace_back(std::move(key), std::move(value));
    return m_members.back().second;
}

AmfValue& AmfObject::operator[](std::string_view key)
{
    if (AmfValue* existing = find(key))
        return *existing;
    return append(std::string(key), AmfValue());
}

bool AmfObject::erase(std::string_view key)
{
    for (auto it = m_members.begin(); it != m_members.end(); ++it) {
        if (it->first == key) {
            m_members.erase(it);
            return true;
        }
    }
    return false;
}

std::string_view AmfObject::getString(std::string_view key, std::string_view fallback) const
{
    const AmfValue* v = find(key);
    return v ? v->asString(fallback) : fallback;
}

double AmfObject::getNumber(std::string_view key, double fallback) const
{
    const AmfValue* v = find(key);
    return v ? v->asNumber(fallback) : fallback;
}

bool AmfObject::getBoolean(std::string_view key, bool fallback) const
{
    const AmfValue* v = find(key);
    return v ? v->asBoolean(fallback) : fallback;
}

bool AmfObject::operator==(const AmfObject& other) const { return m_members == other.m_members; }

// --- AmfValue ------------------------------------------------------------------------------------

AmfValue::AmfValue(double number)
    : m_type(AmfType::Number)
    , m_v(number)
{
}
AmfValue::AmfValue(int number)
    : AmfValue(static_cast<double>(number))
{
}
AmfValue::AmfValue(unsigned number)
    : AmfValue(static_cast<double>(number))
{
}
AmfValue::AmfValue(std::int64_t number)
    : AmfValue(static_cast<double>(number))
{
}
AmfValue::AmfValue(bool boolean)
    : m_type(AmfType::Boolean)
    , m_v(boolean)
{
}
AmfValue::AmfValue(std::string text)
    : m_type(text.size() > 0xFFFF ? AmfType::LongString : AmfType::String)
    , m_v(std::move(text))
{
}
AmfValue::AmfValue(std::string_view text)
    : AmfValue(std::string(text))
{
}
AmfValue::AmfValue(const char* text)
    : AmfValue(std::string(text ? text : ""))
{
}
AmfValue::AmfValue(AmfObject object)
    : m_type(AmfType::Object)
    , m_v(std::move(object))
{
}
AmfValue::AmfValue(AmfDate date)
    : m_type(AmfType::Date)
    , m_v(date)
{
}

AmfValue AmfValue::null()
{
    AmfValue v;
    v.m_type = AmfType::Null;
    return v;
}
AmfValue AmfValue::undefined() { return AmfValue(); }
AmfValue AmfValue::objectEnd()
{
    AmfValue v;
    v.m_type = AmfType::ObjectEnd;
    return v;
}
AmfValue AmfValue::makeObject(AmfObject members) { return AmfValue(std::move(members)); }
AmfValue AmfValue::makeEcmaArray(AmfObject members)
{
    AmfValue v(std::move(members));
    v.m_type = AmfType::EcmaArray;
    return v;
}
AmfValue AmfValue::makeStrictArray(Array items)
{
    AmfValue v;
    v.m_type = AmfType::StrictArray;
    v.m_v = std::move(items);
    return v;
}
AmfValue AmfValue::makeLongString(std::string text)
{
    AmfValue v(std::move(text));
    v.m_type = AmfType::LongString;
    return v;
}
AmfValue AmfValue::makeDate(double millis, std::int16_t timezone) { return AmfValue(AmfDate { millis, timezone }); }

double AmfValue::asNumber(double fallback) const
{
    return m_type == AmfType::Number ? std::get<double>(m_v) : fallback;
}
bool AmfValue::asBoolean(bool fallback) const
{
    return m_type == AmfType::Boolean ? std::get<bool>(m_v) : fallback;
}
std::string_view AmfValue::asString(std::string_view fallback) const
{
    return isString() ? std::string_view(std::get<std::string>(m_v)) : fallback;
}

namespace {
const std::string kEmptyString;
const AmfObject kEmptyObject;
const AmfValue::Array kEmptyArray;
} // namespace

const std::string& AmfValue::string() const
{
    assert(isString());
    return isString() ? std::get<std::string>(m_v) : kEmptyString;
}
const AmfObject& AmfValue::object() const
{
    assert(isObject());
    return isObject() ? std::get<AmfObject>(m_v) : kEmptyObject;
}
AmfObject& AmfValue::object()
{
    if (!isObject()) {
        assert(false && "AmfValue::object() on a non-object");
        m_type = AmfType::Object;
        m_v = AmfObject();
    }
    return std::get<AmfObject>(m_v);
}
const AmfValue::Array& AmfValue::array() const
{
    assert(isStrictArray());
    return isStrictArray() ? std::get<Array>(m_v) : kEmptyArray;
}
AmfValue::Array& AmfValue::array()
{
    if (!isStrictArray()) {
        assert(false && "AmfValue::array() on a non-array");
        m_type = AmfType::StrictArray;
        m_v = Array();
    }
    return std::get<Array>(m_v);
}
AmfDate AmfValue::dateValue() const { return isDate() ? std::get<AmfDate>(m_v) : AmfDate {}; }

const AmfValue* AmfValue::find(std::string_view key) const
{
    return isObject() ? std::get<AmfObject>(m_v).find(key) : nullptr;
}

bool AmfValue::operator==(const AmfValue& other) const
{
    if (m_type != other.m_type)
        return false;
    // NaN equals NaN here, so that a decoded value equals its own re-encoding.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    if (m_type == AmfType::Number)
        return same(std::get<double>(m_v), std::get<double>(other.m_v));
    if (m_type == AmfType::Date) {
        const AmfDate& a = std::get<AmfDate>(m_v);
        const AmfDate& b = std::get<AmfDate>(other.m_v);
        return same(a.millis, b.millis) && a.timezone == b.timezone;
    }
    return m_v == other.m_v;
}

namespace {

void appendNumber(std::string& out, double d)
{
    char buf[40];
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", d);
    else
        std::snprintf(buf, sizeof buf, "%.17g", d);
    out += buf;
}

void appendQuoted(std::string& out, std::string_view s)
{
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void appendDebug(std::string& out, const AmfValue& v)
{
    switch (v.type()) {
    case AmfType::Number: appendNumber(out, v.asNumber()); break;
    case AmfType::Boolean: out += v.asBoolean() ? "true" : "false"; break;
    case AmfType::String: appendQuoted(out, v.string()); break;
    case AmfType::LongString:
        out += "long";
        appendQuoted(out, v.string());
        break;
    case AmfType::Null: out += "null"; break;
    case AmfType::Undefined: out += "undefined"; break;
    case AmfType::ObjectEnd: out += "object-end"; break;
    case AmfType::Date: {
        AmfDate d = v.dateValue();
        out += "date(";
        appendNumber(out, d.millis);
        if (d.timezone != 0) {
            out += ',';
            out += std::to_string(d.timezone);
        }
        out += ')';
        break;
    }
    case AmfType::Object:
    case AmfType::EcmaArray: {
        if (v.type() == AmfType::EcmaArray)
            out += "ecma";
        out += '{';
        bool first = true;
        for (const auto& [k, m] : v.object()) {
            if (!first)
                out += ',';
            first = false;
            out += k;
            out += ':';
            appendDebug(out, m);
        }
        out += '}';
        break;
    }
    case AmfType::StrictArray: {
        out += '[';
        bool first = true;
        for (const AmfValue& item : v.array()) {
            if (!first)
                out += ',';
            first = false;
            appendDebug(out, item);
        }
        out += ']';
        break;
    }
    }
}

} // namespace

std::string AmfValue::toDebugString() const
{
    std::string out;
    appendDebug(out, *this);
    return out;
}

// --- Encoding ---------------------------------------------------------------------------------

namespace detail {

// Writes in one pass into the end of a byte vector, growing it as it goes.
class AmfEncoder {
public:
    explicit AmfEncoder(Bytes& out)
        : m_out(out)
        , m_base(out.size())
    {
        m_out.resize(std::max(m_out.capacity(), m_base + 256));
        m_p = m_out.data() + m_base;
        m_end = m_out.data() + m_out.size();
    }
    ~AmfEncoder() { m_out.resize(static_cast<std::size_t>(m_p - m_out.data())); }

    void value(const AmfValue& v)
    {
        switch (v.m_type) {
        case AmfType::Number:
            need(9);
            put8(0x00);
            putDouble(std::get<double>(v.m_v));
            return;
        case AmfType::Boolean:
            need(2);
            put8(0x01);
            put8(std::get<bool>(v.m_v) ? 1 : 0);
            return;
        case AmfType::String:
        case AmfType::LongString: {
            const std::string& text = std::get<std::string>(v.m_v);
            const std::size_t n = text.size();
            need(5 + n);
            if (v.m_type == AmfType::String && n <= 0xFFFF) {
                put8(0x02);
                put16(static_cast<std::uint32_t>(n));
            } else {
                put8(0x0C);
                put32(static_cast<std::uint32_t>(n));
            }
            putRaw(text.data(), n);
            return;
        }
        case AmfType::Null:
            need(1);
            put8(0x05);
            return;
        case AmfType::Undefined:
            need(1);
            put8(0x06);
            return;
        case AmfType::ObjectEnd:
            need(1);
            put8(0x09);
            return;
        case AmfType::Date: {
            const AmfDate& d = std::get<AmfDate>(v.m_v);
            need(11);
            put8(0x0B);
            putDouble(d.millis);
            put16(static_cast<std::uint16_t>(d.timezone));
            return;
        }
        case AmfType::Object:
        case AmfType::EcmaArray: {
            const AmfObject& o = std::get<AmfObject>(v.m_v);
            need(5);
            if (v.m_type == AmfType::EcmaArray) {
                put8(0x08);
                put32(static_cast<std::uint32_t>(o.size()));
            } else {
                put8(0x03);
            }
            for (const auto& [k, m] : o) {
                const std::size_t n = std::min<std::size_t>(k.size(), 0xFFFF);
                if (m.m_type == AmfType::String) {
                    // The common member, a name and a text, in one go.
                    const std::string& text = std::get<std::string>(m.m_v);
                    if (text.size() <= 0xFFFF) {
                        need(2 + n + 3 + text.size());
                        put16(static_cast<std::uint32_t>(n));
                        putRaw(k.data(), n);
                        put8(0x02);
                        put16(static_cast<std::uint32_t>(text.size()));
                        putRaw(text.data(), text.size());
                        continue;
                    }
                }
                need(2 + n);
                put16(static_cast<std::uint32_t>(n));
                putRaw(k.data(), n);
                value(m);
            }
            need(3);
            put16(0);
            put8(0x09);
            return;
        }
        case AmfType::StrictArray: {
            const AmfValue::Array& a = std::get<AmfValue::Array>(v.m_v);
            need(5);
            put8(0x0A);
            put32(static_cast<std::uint32_t>(a.size()));
            for (const AmfValue& item : a)
                value(item);
            return;
        }
        }
    }

private:
    void need(std::size_t n)
    {
        if (static_cast<std::size_t>(m_end - m_p) >= n)
            return;
        const std::size_t used = static_cast<std::size_t>(m_p - m_out.data());
        m_out.resize(std::max(m_out.size() * 2, used + n));
        m_p = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }
    void put8(std::uint8_t v) { *m_p++ = std::byte { v }; }
    void put16(std::uint32_t v)
    {
        m_p[0] = std::byte(v >> 8);
        m_p[1] = std::byte(v);
        m_p += 2;
    }
    void put32(std::uint32_t v)
    {
        m_p[0] = std::byte(v >> 24);
        m_p[1] = std::byte(v >> 16);
        m_p[2] = std::byte(v >> 8);
        m_p[3] = std::byte(v);
        m_p += 4;
    }
    void putDouble(double d)
    {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
        for (int i = 7; i >= 0; --i)
            *m_p++ = std::byte(bits >> (i * 8));
    }
    void putRaw(const char* data, std::size_t n)
    {
        std::byte* p = m_p;
        m_p += n;
        // Member names and flag texts are short: a call to memcpy costs more than the copy, so
        // short runs are two overlapping fixed-size copies (which compile to plain moves).
        if (n >= 8 && n <= 16) {
            std::memcpy(p, data, 8);
            std::memcpy(p + n - 8, data + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(p, data, 4);
            std::memcpy(p + n - 4, data + n - 4, 4);
        } else if (n < 4) {
            for (std::size_t i = 0; i < n; ++i)
                p[i] = static_cast<std::byte>(data[i]);
        } else {
            std::memcpy(p, data, n);
        }
    }

    Bytes& m_out;
    std::size_t m_base;
    std::byte* m_p;
    std::byte* m_end;
};

} // namespace detail

namespace {

std::size_t sizeOf(const AmfValue& v)
{
    switch (v.type()) {
    case AmfType::Number: return 9;
    case AmfType::Boolean: return 2;
    case AmfType::String:
    case AmfType::LongString: {
        std::size_t n = v.string().size();
        return (v.type() == AmfType::String && n <= 0xFFFF) ? 3 + n : 5 + n;
    }
    case AmfType::Null:
    case AmfType::Undefined:
    case AmfType::ObjectEnd: return 1;
    case AmfType::Date: return 11;
    case AmfType::Object:
    case AmfType::EcmaArray: {
        std::size_t n = v.type() == AmfType::EcmaArray ? 5 : 1;
        for (const auto& [k, m] : v.object())
            n += 2 + std::min<std::size_t>(k.size(), 0xFFFF) + sizeOf(m);
        return n + 3;
    }
    case AmfType::StrictArray: {
        std::size_t n = 5;
        for (const AmfValue& item : v.array())
            n += sizeOf(item);
        return n;
    }
    }
    return 1;
}

} // namespace

void encodeMember(std::string_view key, const AmfValue& value, Bytes& out)
{
    const std::size_t n = std::min<std::size_t>(key.size(), 0xFFFF);
    out.push_back(static_cast<std::byte>(n >> 8));
    out.push_back(static_cast<std::byte>(n & 0xFF));
    const auto* bytes = reinterpret_cast<const std::byte*>(key.data());
    out.insert(out.end(), bytes, bytes + n);
    encode(value, out);
}

std::size_t encodedSize(const AmfValue& value) { return sizeOf(value); }

void encode(const AmfValue& value, Bytes& out)
{
    detail::AmfEncoder(out).value(value);
}

Bytes encode(const AmfValue& value)
{
    Bytes out;
    out.reserve(256);
    encode(value, out);
    return out;
}

void encodeAll(std::span<const AmfValue> values, Bytes& out)
{
    detail::AmfEncoder encoder(out);
    for (const AmfValue& v : values)
        encoder.value(v);
}

// --- Decoding ------------------------------------------------------------------------------------

namespace detail {

class AmfDecoder {
    static constexpr std::size_t kKeptScratch = 4096; // members

public:
    AmfDecoder(const std::byte* begin, const std::byte* end, const AmfLimits& limits)
        : m_p(begin)
        , m_end(end)
        , m_limits(limits)
        , m_stack(scratch())
        , m_stackBase(m_stack.size())
    {
    }
    ~AmfDecoder()
    {
        m_stack.erase(m_stack.begin() + static_cast<std::ptrdiff_t>(m_stackBase), m_stack.end());
        // Keep a modest stack for the next decode, not whatever the largest input needed.
        if (m_stack.empty() && m_stack.capacity() > kKeptScratch)
            std::vector<AmfObject::Member>().swap(m_stack);
    }

    // Decodes one value into out (which is undefined); false with the error kept on failure.
    bool value(AmfValue& out, std::size_t depth)
    {
        if (++m_elements > m_limits.maxElements)
            return fail(ErrorCode::AmfTooLarge, "too many values");
        if (m_p == m_end)
            return fail(ErrorCode::AmfTruncated, "missing type marker");
        const std::uint8_t marker = static_cast<std::uint8_t>(*m_p++);
        switch (marker) {
        case 0x00: { // number
            double d;
            if (!readDouble(d))
                return false;
            out.m_type = AmfType::Number;
            out.m_v.emplace<double>(d);
            return true;
        }
        case 0x01: // boolean
            if (m_p == m_end)
                return fail(ErrorCode::AmfTruncated, "boolean");
            out.m_type = AmfType::Boolean;
            out.m_v.emplace<bool>(*m_p++ != std::byte { 0 });
            return true;
        case 0x02: // string
        case 0x0C: { // long string
            std::uint32_t n;
            if (!(marker == 0x02 ? read16(n) : read32(n)) || !need(n, "string"))
                return false;
            out.m_type = marker == 0x02 ? AmfType::String : AmfType::LongString;
            out.m_v.emplace<std::string>(reinterpret_cast<const char*>(m_p), n);
            m_p += n;
            return true;
        }
        case 0x03: // object
            return members(out, AmfType::Object, depth, 0);
        case 0x08: { // ECMA array: the count is a hint, never trusted
            std::uint32_t count;
            if (!read32(count))
                return false;
            return members(out, AmfType::EcmaArray, depth, count);
        }
        case 0x0A: { // strict array
            std::uint32_t count;
            if (!read32(count))
                return false;
            if (depth + 1 > m_limits.maxDepth)
                return fail(ErrorCode::AmfTooDeep, "strict array");
            // Every item takes at least one byte: more items than bytes left is a lie.
            if (count > static_cast<std::size_t>(m_end - m_p))
                return fail(ErrorCode::AmfTruncated, "strict array count beyond the input");
            AmfValue::Array items(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!value(items[i], depth + 1))
                    return false;
                if (items[i].m_type == AmfType::ObjectEnd)
                    return fail(ErrorCode::AmfMalformed, "object end inside a strict array");
            }
            out.m_type = AmfType::StrictArray;
            out.m_v.emplace<AmfValue::Array>(std::move(items));
            return true;
        }
        case 0x05:
            out.m_type = AmfType::Null;
            return true;
        case 0x06:
            out.m_type = AmfType::Undefined;
            return true;
        case 0x09:
            out.m_type = AmfType::ObjectEnd;
            return true;
        case 0x0B: { // date
            double d;
            std::uint32_t tz;
            if (!readDouble(d) || !read16(tz))
                return false;
            out.m_type = AmfType::Date;
            out.m_v.emplace<AmfDate>(AmfDate { d, static_cast<std::int16_t>(static_cast<std::uint16_t>(tz)) });
            return true;
        }
        default: {
            char buf[48];
            std::snprintf(buf, sizeof buf, "unsupported type marker 0x%02x", marker);
            return fail(ErrorCode::AmfMalformed, buf);
        }
        }
    }

    const std::byte* position() const { return m_p; }
    Error takeError() { return std::move(m_error); }

private:
    // Members are gathered on a stack shared by every nesting level (and kept from one decode to
    // the next on this thread), then moved into a vector of exactly the right size: one
    // allocation per object, none for the gathering.
    static std::vector<AmfObject::Member>& scratch()
    {
        thread_local std::vector<AmfObject::Member> stack;
        return stack;
    }

    bool members(AmfValue& out, AmfType type, std::size_t depth, std::uint32_t hint)
    {
        if (depth + 1 > m_limits.maxDepth)
            return fail(ErrorCode::AmfTooDeep, "object");
        const std::size_t base = m_stack.size();
        for (;;) {
            if (type == AmfType::EcmaArray && m_p == m_end && m_stack.size() - base >= hint)
                break; // some writers leave out an ECMA array's end marker at the end of the input
            std::uint32_t keyLength;
            if (!read16(keyLength) || !need(keyLength, "member name"))
                return unwind(base);
            const char* key = reinterpret_cast<const char*>(m_p);
            m_p += keyLength;
            if (keyLength == 0 && m_p < m_end && *m_p == std::byte { 0x09 }) {
                ++m_p;
                break;
            }
            if (m_p == m_end)
                return unwind(base, ErrorCode::AmfTruncated, "missing type marker");
            const std::uint8_t marker = static_cast<std::uint8_t>(*m_p);
            if (marker == 0x09)
                return unwind(base, ErrorCode::AmfMalformed, "object end after a member name");
            if (marker == 0x03 || marker == 0x08 || marker == 0x0A) {
                // A container pushes members of its own onto the stack: decode it aside.
                AmfValue nested;
                if (!value(nested, depth + 1))
                    return unwind(base);
                m_stack.emplace_back(std::piecewise_construct, std::forward_as_tuple(key, keyLength),
                                     std::forward_as_tuple(std::move(nested)));
            } else {
                m_stack.emplace_back(std::piecewise_construct, std::forward_as_tuple(key, keyLength), std::forward_as_tuple());
                if (!value(m_stack.back().second, depth + 1))
                    return unwind(base);
            }
        }
        std::vector<AmfObject::Member> list(std::make_move_iterator(m_stack.begin() + static_cast<std::ptrdiff_t>(base)),
                                            std::make_move_iterator(m_stack.end()));
        m_stack.erase(m_stack.begin() + static_cast<std::ptrdiff_t>(base), m_stack.end());
        out.m_type = type;
        out.m_v.emplace<AmfObject>(std::move(list));
        return true;
    }

    bool unwind(std::size_t base)
    {
        m_stack.erase(m_stack.begin() + static_cast<std::ptrdiff_t>(base), m_stack.end());
        return false;
    }
    bool unwind(std::size_t base, ErrorCode code, const char* what)
    {
        unwind(base);
        return fail(code, what);
    }

    bool need(std::size_t n, const char* what)
    {
        if (static_cast<std::size_t>(m_end - m_p) < n)
            return fail(ErrorCode::AmfTruncated, what);
        return true;
    }
    bool read16(std::uint32_t& v)
    {
        if (!need(2, "16-bit field"))
            return false;
        v = (std::uint32_t(m_p[0]) << 8) | std::uint32_t(m_p[1]);
        m_p += 2;
        return true;
    }
    bool read32(std::uint32_t& v)
    {
        if (!need(4, "32-bit field"))
            return false;
        v = (std::uint32_t(m_p[0]) << 24) | (std::uint32_t(m_p[1]) << 16) | (std::uint32_t(m_p[2]) << 8)
            | std::uint32_t(m_p[3]);
        m_p += 4;
        return true;
    }
    bool readDouble(double& d)
    {
        if (!need(8, "number"))
            return false;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | std::uint64_t(m_p[i]);
        m_p += 8;
        d = std::bit_cast<double>(bits);
        return true;
    }
    bool fail(ErrorCode code, std::string what)
    {
        if (!m_failed) {
            m_failed = true;
            m_error = Error(code, std::move(what));
        }
        return false;
    }

    const std::byte* m_p;
    const std::byte* m_end;
    const AmfLimits& m_limits;
    std::size_t m_elements = 0;
    bool m_failed = false;
    Error m_error;
    std::vector<AmfObject::Member>& m_stack;
    std::size_t m_stackBase;
};

} // namespace detail

Result<AmfValue> decode(ByteSpan input, const AmfLimits& limits, std::size_t* consumed)
{
    detail::AmfDecoder d(input.data(), input.data() + input.size(), limits);
    AmfValue v;
    if (!d.value(v, 0))
        return d.takeError();
    if (consumed)
        *consumed = static_cast<std::size_t>(d.position() - input.data());
    return v;
}

Result<std::vector<AmfValue>> decodeAll(ByteSpan input, const AmfLimits& limits)
{
    std::vector<AmfValue> values;
    AmfReader reader(input, limits);
    while (!reader.atEnd()) {
        Result<AmfValue> v = reader.next();
        if (!v)
            return v.error();
        values.push_back(std::move(v).value());
    }
    return values;
}

Result<AmfValue> AmfReader::next()
{
    std::size_t used = 0;
    Result<AmfValue> v = decode(m_input.subspan(std::min(m_offset, m_input.size())), m_limits, &used);
    if (v)
        m_offset += used;
    else
        m_offset = m_input.size();
    return v;
}

} // namespace quillo::rtmp
