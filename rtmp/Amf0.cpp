#include "rtmp/Amf0.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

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
    if (m_type == AmfType::Number) {
        // NaN equals NaN here: equality means "same wire form".
        double a = std::get<double>(m_v), b = std::get<double>(other.m_v);
        return a == b || (std::isnan(a) && std::isnan(b));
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

// --- Encoding ------------------------------------------------------------------------------------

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

inline std::byte* put8(std::byte* p, std::uint8_t v)
{
    *p = std::byte { v };
    return p + 1;
}
inline std::byte* put16(std::byte* p, std::uint32_t v)
{
    p[0] = std::byte(v >> 8);
    p[1] = std::byte(v);
    return p + 2;
}
inline std::byte* put32(std::byte* p, std::uint32_t v)
{
    p[0] = std::byte(v >> 24);
    p[1] = std::byte(v >> 16);
    p[2] = std::byte(v >> 8);
    p[3] = std::byte(v);
    return p + 4;
}
inline std::byte* putDouble(std::byte* p, double d)
{
    std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
    for (int i = 7; i >= 0; --i) {
        *p++ = std::byte(bits >> (i * 8));
    }
    return p;
}
inline std::byte* putRaw(std::byte* p, const std::string& s, std::size_t n)
{
    if (n)
        std::memcpy(p, s.data(), n);
    return p + n;
}

std::byte* write(std::byte* p, const AmfValue& v)
{
    switch (v.type()) {
    case AmfType::Number:
        p = put8(p, 0x00);
        return putDouble(p, v.asNumber());
    case AmfType::Boolean:
        p = put8(p, 0x01);
        return put8(p, v.asBoolean() ? 1 : 0);
    case AmfType::String:
    case AmfType::LongString: {
        const std::string& s = v.string();
        if (v.type() == AmfType::String && s.size() <= 0xFFFF) {
            p = put8(p, 0x02);
            p = put16(p, static_cast<std::uint32_t>(s.size()));
        } else {
            p = put8(p, 0x0C);
            p = put32(p, static_cast<std::uint32_t>(s.size()));
        }
        return putRaw(p, s, s.size());
    }
    case AmfType::Null: return put8(p, 0x05);
    case AmfType::Undefined: return put8(p, 0x06);
    case AmfType::ObjectEnd: return put8(p, 0x09);
    case AmfType::Date: {
        AmfDate d = v.dateValue();
        p = put8(p, 0x0B);
        p = putDouble(p, d.millis);
        return put16(p, static_cast<std::uint16_t>(d.timezone));
    }
    case AmfType::Object:
    case AmfType::EcmaArray: {
        const AmfObject& o = v.object();
        if (v.type() == AmfType::EcmaArray) {
            p = put8(p, 0x08);
            p = put32(p, static_cast<std::uint32_t>(o.size()));
        } else {
            p = put8(p, 0x03);
        }
        for (const auto& [k, m] : o) {
            std::size_t n = std::min<std::size_t>(k.size(), 0xFFFF);
            p = put16(p, static_cast<std::uint32_t>(n));
            p = putRaw(p, k, n);
            p = write(p, m);
        }
        p = put16(p, 0);
        return put8(p, 0x09);
    }
    case AmfType::StrictArray: {
        const AmfValue::Array& a = v.array();
        p = put8(p, 0x0A);
        p = put32(p, static_cast<std::uint32_t>(a.size()));
        for (const AmfValue& item : a)
            p = write(p, item);
        return p;
    }
    }
    return p;
}

} // namespace

std::size_t encodedSize(const AmfValue& value) { return sizeOf(value); }

void encode(const AmfValue& value, Bytes& out)
{
    const std::size_t n = sizeOf(value);
    const std::size_t at = out.size();
    out.resize(at + n);
    [[maybe_unused]] std::byte* end = write(out.data() + at, value);
    assert(end == out.data() + at + n);
}

Bytes encode(const AmfValue& value)
{
    Bytes out;
    encode(value, out);
    return out;
}

void encodeAll(std::span<const AmfValue> values, Bytes& out)
{
    std::size_t n = 0;
    for (const AmfValue& v : values)
        n += sizeOf(v);
    std::size_t at = out.size();
    out.resize(at + n);
    std::byte* p = out.data() + at;
    for (const AmfValue& v : values)
        p = write(p, v);
}

// --- Decoding ------------------------------------------------------------------------------------

namespace {

class Decoder {
public:
    Decoder(const std::byte* begin, const std::byte* end, const AmfLimits& limits)
        : m_p(begin)
        , m_end(end)
        , m_limits(limits)
    {
    }

    // Decodes one value into out; false with m_error set on failure.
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
            out = AmfValue(d);
            return true;
        }
        case 0x01: // boolean
            if (m_p == m_end)
                return fail(ErrorCode::AmfTruncated, "boolean");
            out = AmfValue(*m_p++ != std::byte { 0 });
            return true;
        case 0x02: { // string
            std::uint32_t n;
            if (!read16(n) || !need(n, "string"))
                return false;
            out = AmfValue(std::string(reinterpret_cast<const char*>(m_p), n));
            m_p += n;
            return true;
        }
        case 0x0C: { // long string
            std::uint32_t n;
            if (!read32(n) || !need(n, "long string"))
                return false;
            out = AmfValue::makeLongString(std::string(reinterpret_cast<const char*>(m_p), n));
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
                if (items[i].type() == AmfType::ObjectEnd)
                    return fail(ErrorCode::AmfMalformed, "object end inside a strict array");
            }
            out = AmfValue::makeStrictArray(std::move(items));
            return true;
        }
        case 0x05: out = AmfValue::null(); return true;
        case 0x06: out = AmfValue::undefined(); return true;
        case 0x09: out = AmfValue::objectEnd(); return true;
        case 0x0B: { // date
            double d;
            std::uint32_t tz;
            if (!readDouble(d) || !read16(tz))
                return false;
            out = AmfValue::makeDate(d, static_cast<std::int16_t>(static_cast<std::uint16_t>(tz)));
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
    bool members(AmfValue& out, AmfType type, std::size_t depth, std::uint32_t hint)
    {
        if (depth + 1 > m_limits.maxDepth)
            return fail(ErrorCode::AmfTooDeep, "object");
        // Members are gathered on a stack shared by all nesting levels, then moved into a vector
        // of exactly the right size: one allocation per object.
        const std::size_t base = m_stack.size();
        for (;;) {
            std::uint32_t keyLength;
            if (type == AmfType::EcmaArray && m_p == m_end && m_stack.size() - base >= hint) {
                break; // some writers leave out an ECMA array's end marker at the end of the input
            }
            if (!read16(keyLength) || !need(keyLength, "member name"))
                return unwind(base);
            std::string key(reinterpret_cast<const char*>(m_p), keyLength);
            m_p += keyLength;
            if (keyLength == 0) {
                if (m_p < m_end && *m_p == std::byte { 0x09 }) {
                    ++m_p;
                    break;
                }
            }
            AmfValue member;
            if (!value(member, depth + 1))
                return unwind(base);
            if (member.type() == AmfType::ObjectEnd)
                return unwind(base, ErrorCode::AmfMalformed, "object end after a member name");
            m_stack.emplace_back(std::move(key), std::move(member));
        }
        std::vector<AmfObject::Member> list(std::make_move_iterator(m_stack.begin() + static_cast<std::ptrdiff_t>(base)),
                                            std::make_move_iterator(m_stack.end()));
        m_stack.resize(base);
        out = type == AmfType::EcmaArray ? AmfValue::makeEcmaArray(AmfObject(std::move(list)))
                                         : AmfValue::makeObject(AmfObject(std::move(list)));
        return true;
    }

    bool unwind(std::size_t base)
    {
        m_stack.resize(base);
        return false;
    }
    bool unwind(std::size_t base, ErrorCode code, const char* what)
    {
        m_stack.resize(base);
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
    std::vector<AmfObject::Member> m_stack;
};

} // namespace

Result<AmfValue> decode(ByteSpan input, const AmfLimits& limits, std::size_t* consumed)
{
    Decoder d(input.data(), input.data() + input.size(), limits);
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
