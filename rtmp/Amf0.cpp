/*
 * Converts AMF0 data between bytes and two in-memory forms. AmfValue is a tree that owns its
 * contents; AmfEncoder walks it and writes it in one pass. Decoding builds no tree:
 * AmfDocumentParser checks the input and records a flat list of nodes, parents before children,
 * that point into the shared bytes. AmfView reads values through those nodes, and toValue() copies
 * a subtree out into an AmfValue. AmfDocument::of goes the other way by encoding values and
 * parsing the result. The encoder, sizeOf and the parser must agree on the layout of each type.
 */
#include "rtmp/Amf0.h"

#include "rtmp/ByteOrder.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <algorithm>
#include <tuple>

namespace quillo::rtmp {

// The switch has no default label, so a value outside the listed ones falls through to "unknown".
std::string_view toString(AmfType type)
{
    switch (type) {
    case AmfType::Number:
        return "number";
    case AmfType::Boolean:
        return "boolean";
    case AmfType::String:
        return "string";
    case AmfType::Object:
        return "object";
    case AmfType::Null:
        return "null";
    case AmfType::Undefined:
        return "undefined";
    case AmfType::EcmaArray:
        return "ecma-array";
    case AmfType::ObjectEnd:
        return "object-end";
    case AmfType::StrictArray:
        return "strict-array";
    case AmfType::Date:
        return "date";
    case AmfType::LongString:
        return "long-string";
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

// A linear search that returns the first match. Names can repeat, because append() and decoding do
// not look for duplicates. The pointer leads into the member vector, so adding or erasing members
// may invalidate it.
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

// An existing member keeps its position and only its value changes; a new one goes to the end. The
// position matters because members are encoded and compared in this order.
AmfValue& AmfObject::set(std::string_view key, AmfValue value)
{
    if (AmfValue* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    return append(std::string(key), std::move(value));
}

// Adds without looking for the name, so a second member of the same name is possible and find()
// would go on returning the first. The reference holds until the vector next grows or loses a
// member.
AmfValue& AmfObject::append(std::string key, AmfValue value)
{
    m_members.emplace_back(std::move(key), std::move(value));
    return m_members.back().second;
}

// Reading a missing name through this operator inserts it with an undefined value; find() looks
// without changing the object.
AmfValue& AmfObject::operator[](std::string_view key)
{
    if (AmfValue* existing = find(key))
        return *existing;
    return append(std::string(key), AmfValue());
}

// Removes the first match only. A later member of the same name survives, and find() returns that
// one from then on.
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

// The fallback covers both a missing member and one of another type. The returned view points into
// the member's own string or is the fallback itself, so it must not outlive either.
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

bool AmfObject::operator==(const AmfObject& other) const
{
    return m_members == other.m_members;
}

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
// AMF0 numbers are doubles, so integers beyond 2^53 may be rounded: 9007199254740993 becomes
// 9007199254740992.
AmfValue::AmfValue(std::int64_t number)
    : AmfValue(static_cast<double>(number))
{
}
AmfValue::AmfValue(bool boolean)
    : m_type(AmfType::Boolean)
    , m_v(boolean)
{
}
// The short string form has a 16-bit length, so 65535 bytes make a String and 65536 a LongString.
// The size is read before the text is moved away, which requires m_type to be declared ahead of
// m_v.
AmfValue::AmfValue(std::string text)
    : m_type(text.size() > 0xFFFF ? AmfType::LongString : AmfType::String)
    , m_v(std::move(text))
{
}
AmfValue::AmfValue(std::string_view text)
    : AmfValue(std::string(text))
{
}
// Without this overload a string literal would convert to bool, a built-in conversion that wins
// over making a std::string. A null pointer becomes the empty string.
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

// Null, undefined and object-end have no content of their own; the type tag alone tells them
// apart, and m_v stays as the default constructor left it.
AmfValue AmfValue::null()
{
    AmfValue v;
    v.m_type = AmfType::Null;
    return v;
}
AmfValue AmfValue::undefined()
{
    return AmfValue();
}
AmfValue AmfValue::objectEnd()
{
    AmfValue v;
    v.m_type = AmfType::ObjectEnd;
    return v;
}
AmfValue AmfValue::makeObject(AmfObject members)
{
    return AmfValue(std::move(members));
}
AmfValue AmfValue::makeEcmaArray(AmfObject members)
{
    // An ECMA array stores the same AmfObject as an Object does, so it is built as one and then
    // retagged.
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
// Forces the long form whatever the size: the encoder then writes a four-byte length even for a
// short text, and the value differs from a String with the same text.
AmfValue AmfValue::makeLongString(std::string text)
{
    AmfValue v(std::move(text));
    v.m_type = AmfType::LongString;
    return v;
}
AmfValue AmfValue::makeDate(double millis, std::int16_t timezone)
{
    return AmfValue(AmfDate { millis, timezone });
}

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
// The const accessors below return references, so they need objects that outlive the call to refer
// to when the type does not match.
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
// On another type this stops at the assert; where asserts are compiled out, the value turns into
// an empty Object and its former content is lost, so that the returned reference is valid either
// way.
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
// Works like the mutable object(): with asserts compiled out, a value of another type is replaced
// by an empty strict array.
AmfValue::Array& AmfValue::array()
{
    if (!isStrictArray()) {
        assert(false && "AmfValue::array() on a non-array");
        m_type = AmfType::StrictArray;
        m_v = Array();
    }
    return std::get<Array>(m_v);
}
AmfDate AmfValue::dateValue() const
{
    return isDate() ? std::get<AmfDate>(m_v) : AmfDate {};
}

const AmfValue* AmfValue::find(std::string_view key) const
{
    return isObject() ? std::get<AmfObject>(m_v).find(key) : nullptr;
}

bool AmfValue::operator==(const AmfValue& other) const
{
    // The tag is part of the value: a String and a LongString with equal text differ, and so do an
    // Object and an EcmaArray with equal members.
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
    // Containers compare element by element and come back to this operator, so the NaN rule holds
    // at every depth. Objects with the same members in another order are unequal.
    return m_v == other.m_v;
}

namespace {

// Whole numbers below 1e15 print without a fraction, so 3.0 gives 3. The rest get 17 significant
// digits, enough to tell any two doubles apart: 0.1 gives 0.10000000000000001. Both forms fit the
// 40-byte buffer.
void appendNumber(std::string& out, double d)
{
    char buf[40];
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", d);
    else
        std::snprintf(buf, sizeof buf, "%.17g", d);
    out += buf;
}

// Escapes byte by byte, so the quoted text is plain ASCII on one line: the two bytes of U+00E9
// come out as \xc3\xa9.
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

// Appends to one shared string while recursing, so nested values need no strings of their own. An
// object with a number and a text reads {a:1,b:"x"}; an ECMA array has "ecma" before the brace.
void appendDebug(std::string& out, const AmfValue& v)
{
    switch (v.type()) {
    case AmfType::Number:
        appendNumber(out, v.asNumber());
        break;
    case AmfType::Boolean:
        out += v.asBoolean() ? "true" : "false";
        break;
    case AmfType::String:
        appendQuoted(out, v.string());
        break;
    case AmfType::LongString:
        out += "long";
        appendQuoted(out, v.string());
        break;
    case AmfType::Null:
        out += "null";
        break;
    case AmfType::Undefined:
        out += "undefined";
        break;
    case AmfType::ObjectEnd:
        out += "object-end";
        break;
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
    // Makes the whole capacity usable at once so that later writes go through raw pointers. Bytes
    // already in the vector stay, and writing starts behind them: with 10 bytes held and a
    // capacity of 64, the vector becomes 266 long. Until the destructor runs, its size includes
    // room not yet written, so nobody else may use it.
    explicit AmfEncoder(Bytes& out)
        : m_out(out)
        , m_base(out.size())
    {
        m_out.resize(std::max(m_out.capacity(), m_base + 256));
        m_p = m_out.data() + m_base;
        m_end = m_out.data() + m_out.size();
    }
    // Cuts the vector back to what was written. The output is complete only after this, which is
    // why the encode functions let the encoder die before their result is used.
    ~AmfEncoder() { m_out.resize(static_cast<std::size_t>(m_p - m_out.data())); }

    // The put functions do not check for room, so each case first calls need() with at least as
    // many bytes as it writes before the next need().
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
            // Five header bytes cover the long form; the short form uses three, and the spare two
            // are not part of the output because m_p does not pass over them.
            need(5 + n);
            if (v.m_type == AmfType::String && n <= 0xFFFF) {
                put8(0x02);
                put16(static_cast<std::uint32_t>(n));
            } else {
                // Also taken by a value tagged String whose text has outgrown the 16-bit length,
                // so the length field is never cut short there.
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
            // The cast keeps the two's complement bits, so -60 is written as FF C4 and the reading
            // side gets -60 back through its cast to int16_t.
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
                // A member name has a 16-bit length, so at most 65535 bytes of it are written.
                // sizeOf and encodeMember apply the same cap, which keeps computed sizes and
                // output equal.
                const std::size_t n = std::min<std::size_t>(k.size(), 0xFFFF);
                if (m.m_type == AmfType::String) {
                    // The common member, a name and a text, in one go.
                    const std::string& text = std::get<std::string>(m.m_v);
                    if (text.size() <= 0xFFFF) {
                        // Two bytes of name length, the name, then three for the string marker and
                        // its 16-bit length, then the text. One check covers the whole member.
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
            // An object ends with an empty name followed by the object-end marker: 00 00 09. This
            // is also how the parser tells the end from a member whose name is empty.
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
    // Resizing may move the storage, so the position is saved as a count and both pointers are
    // rebuilt from it. At least doubling keeps the number of moves low on large output, and used +
    // n covers a single text larger than that.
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
        writeBe16(m_p, v);
        m_p += 2;
    }
    void put32(std::uint32_t v)
    {
        writeBe32(m_p, v);
        m_p += 4;
    }
    void putDouble(double d)
    {
        writeBeDouble(m_p, d);
        m_p += 8;
    }
    void putRaw(const char* data, std::size_t n)
    {
        std::byte* p = m_p;
        m_p += n;
        // Member names and flag texts are short: a call to memcpy costs more than the copy, so
        // short runs are two overlapping fixed-size copies (which compile to plain moves).
        if (n >= 8 && n <= 16) {
            // With n = 11 the two copies write bytes 0 to 7 and 3 to 10; bytes 3 to 7 are written
            // twice with the same content. The range check matters: below 8 the second copy would
            // start before the data, and above 16 a gap would stay in the middle.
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
    // Everything before m_p is written, and m_p to m_end is room. Both point into m_out and are
    // stale after any resize that does not go through need().
    std::byte* m_p;
    std::byte* m_end;
};

} // namespace detail

namespace {

// Repeats the layout of AmfEncoder::value without writing, so a change there needs the same change
// here. An object with one member "a" holding a number takes 1 + (2 + 1 + 9) + 3 = 16 bytes.
std::size_t sizeOf(const AmfValue& v)
{
    switch (v.type()) {
    case AmfType::Number:
        return 9;
    case AmfType::Boolean:
        return 2;
    case AmfType::String:
    case AmfType::LongString: {
        std::size_t n = v.string().size();
        return (v.type() == AmfType::String && n <= 0xFFFF) ? 3 + n : 5 + n;
    }
    case AmfType::Null:
    case AmfType::Undefined:
    case AmfType::ObjectEnd:
        return 1;
    case AmfType::Date:
        return 11;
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

// Writes a name and its value with no object marker before and no end marker after, the same bytes
// the encoder produces for one member inside an object.
void encodeMember(std::string_view key, const AmfValue& value, Bytes& out)
{
    const std::size_t n = std::min<std::size_t>(key.size(), 0xFFFF);
    appendBe16(out, static_cast<std::uint32_t>(n));
    const auto* bytes = reinterpret_cast<const std::byte*>(key.data());
    out.insert(out.end(), bytes, bytes + n);
    encode(value, out);
}

std::size_t encodedSize(const AmfValue& value)
{
    return sizeOf(value);
}

void encode(const AmfValue& value, Bytes& out)
{
    // The encoder is a temporary, so it is destroyed at the end of this statement and out has its
    // final size when the function returns.
    detail::AmfEncoder(out).value(value);
}

Bytes encode(const AmfValue& value)
{
    Bytes out;
    // The encoder asks for at least 256 bytes of room, so reserving them here means a small value
    // needs a single allocation.
    out.reserve(256);
    encode(value, out);
    return out;
}

void encodeAll(std::span<const AmfValue> values, Bytes& out)
{
    // One encoder serves all values, so the vector is stretched and trimmed once for the list, not
    // once a value.
    detail::AmfEncoder encoder(out);
    for (const AmfValue& v : values)
        encoder.value(v);
}

// --- Decoding ------------------------------------------------------------------------------------

namespace detail {

class AmfDocumentParser {
public:
    // Keeps references to doc and limits, so both must outlive the parser. The offset must lie
    // within the input, which run() checks before it gets here.
    AmfDocumentParser(AmfDocumentState& doc, std::size_t offset, const AmfLimits& limits)
        : m_doc(doc)
        , m_base(doc.base)
        , m_p(m_base + offset)
        , m_end(m_base + doc.bytes->size())
        , m_limits(limits)
    {
        // Most values of a message are a member name and a short text (about 20 bytes a node):
        // one allocation of the right order of size instead of a run of doublings.
        m_doc.nodes.reserve(std::min<std::size_t>(static_cast<std::size_t>(m_end - m_p) / 16 + 4, limits.maxElements));
    }

    // Parses one value from offset, or with `all` one after another until the input is used up. An
    // error gives up the whole state, so a caller never sees a half-filled document.
    static Result<AmfDocument> run(SharedBytes bytes, std::size_t offset, const AmfLimits& limits, bool all)
    {
        if (!bytes)
            bytes = std::make_shared<const Bytes>();
        // Nodes store offsets and lengths in 32 bits, and this bound is what makes the cast in
        // offset() lossless.
        if (bytes->size() > 0xFFFFFFFFu)
            return Error(ErrorCode::AmfTooLarge, "input above 4 GiB");
        if (offset > bytes->size())
            return Error(ErrorCode::AmfTruncated, "offset beyond the input");
        auto state = std::make_shared<AmfDocumentState>();
        state->bytes = std::move(bytes);
        state->base = state->bytes->data();
        AmfDocumentParser parser(*state, offset, limits);
        do {
            // Element counting restarts for each top-level value, so maxElements limits each value
            // on its own and not the sum. Testing the loop condition last means at least one value
            // is required: empty input fails with a missing type marker.
            parser.m_valueStart = state->nodes.size();
            if (!parser.value(0, 0, 0))
                return parser.takeError();
            ++state->count;
        } while (all && parser.m_p != parser.m_end);
        // Counted from the starting offset, not from the start of the bytes, so offset + consumed
        // is where the next value would begin.
        state->consumed = static_cast<std::size_t>(parser.m_p - state->base) - offset;
        return AmfDocument(std::move(state));
    }

    // Appends the node of one value (and its subtree); keyOffset/keyLength name it in its parent.
    bool value(std::size_t depth, std::uint32_t keyOffset, std::uint16_t keyLength)
    {
        // Containers and the values inside them each count as one, and the check comes before the
        // node is added, so a value can have exactly maxElements nodes.
        if (m_doc.nodes.size() - m_valueStart >= m_limits.maxElements)
            return fail(ErrorCode::AmfTooLarge, "too many values");
        if (m_p == m_end)
            return fail(ErrorCode::AmfTruncated, "missing type marker");
        const std::uint8_t marker = static_cast<std::uint8_t>(*m_p++);
        const std::uint32_t index = static_cast<std::uint32_t>(m_doc.nodes.size());
        // The node goes in before any child, so a subtree is a continuous run starting at its
        // root. The offset already points past the marker, at the payload. The end index + 1 is
        // right for a value without children; containers overwrite it once theirs are parsed.
        m_doc.nodes.push_back({ keyOffset, offset(), 0, index + 1, keyLength, AmfType::Undefined });
        // Looked up afresh each time because parsing children adds nodes and may move the vector;
        // a reference taken before that would dangle.
        auto node = [&]() -> AmfNode& { return m_doc.nodes[index]; };
        switch (marker) {
        case 0x00:
            if (!need(8, "number"))
                return false;
            node().type = AmfType::Number;
            m_p += 8;
            return true;
        case 0x01:
            if (!need(1, "boolean"))
                return false;
            node().type = AmfType::Boolean;
            m_p += 1;
            return true;
        case 0x02:
        case 0x0C: {
            const std::size_t lengthSize = marker == 0x02 ? 2 : 4;
            if (!need(lengthSize, "string length"))
                return false;
            const std::uint32_t n = lengthSize == 2 ? readBe16(m_p) : readBe32(m_p);
            m_p += lengthSize;
            if (!need(n, "string"))
                return false;
            AmfNode& text = node();
            text.type = marker == 0x02 ? AmfType::String : AmfType::LongString;
            // Taken after the length field, so it points at the first byte of the text, which is
            // what copyInto reads together with length.
            text.offset = offset();
            text.length = n;
            m_p += n;
            return true;
        }
        case 0x03:
        case 0x08: {
            std::uint32_t hint = 0; // an ECMA array's count is a hint, never trusted
            if (marker == 0x08) {
                if (!need(4, "ECMA array count"))
                    return false;
                hint = readBe32(m_p);
                m_p += 4;
            }
            // Top-level values have depth 0, so with maxDepth 1 an object passes but one nested in
            // it fails, even when empty. The limit also bounds the recursion of value() on hostile
            // or broken input.
            if (depth + 1 > m_limits.maxDepth)
                return fail(ErrorCode::AmfTooDeep, "object");
            std::uint32_t count = 0;
            for (;;) {
                // The end marker may be absent only when as many members as announced were read.
                // An array announcing 3 and stopping after 2 goes on to need() and is reported as
                // truncated.
                if (marker == 0x08 && m_p == m_end && count >= hint)
                    break; // some writers leave out an ECMA array's end marker at the end of the input
                if (!need(2, "member name"))
                    return false;
                const std::uint32_t keyLen = readBe16(m_p);
                m_p += 2;
                if (!need(keyLen, "member name"))
                    return false;
                const std::uint32_t keyAt = offset();
                m_p += keyLen;
                // An empty name ends the object only if the end marker follows; with any other
                // type marker it is a member whose name is empty.
                if (keyLen == 0 && m_p < m_end && *m_p == std::byte { 0x09 }) {
                    ++m_p;
                    break;
                }
                // Without this check value() would take the marker for a stand-alone object-end
                // value and store it as the member's value.
                if (m_p < m_end && *m_p == std::byte { 0x09 })
                    return fail(ErrorCode::AmfMalformed, "object end after a member name");
                if (!value(depth + 1, keyAt, static_cast<std::uint16_t>(keyLen)))
                    return false;
                ++count;
            }
            AmfNode& object = node();
            object.type = marker == 0x03 ? AmfType::Object : AmfType::EcmaArray;
            // The number of members actually read, not the announced one, so code that reserves
            // space by length is bound by the real input.
            object.length = count;
            // One past the last node of the subtree. With an object at index 0 holding two
            // numbers, the nodes are 0 to 2 and end is 3.
            object.end = static_cast<std::uint32_t>(m_doc.nodes.size());
            return true;
        }
        case 0x0A: {
            if (!need(4, "strict array count"))
                return false;
            const std::uint32_t count = readBe32(m_p);
            m_p += 4;
            if (depth + 1 > m_limits.maxDepth)
                return fail(ErrorCode::AmfTooDeep, "strict array");
            // Every item takes at least one byte: more items than bytes left is a lie.
            if (count > static_cast<std::size_t>(m_end - m_p))
                return fail(ErrorCode::AmfTruncated, "strict array count beyond the input");
            for (std::uint32_t i = 0; i < count; ++i) {
                // As with members, an end marker here would otherwise pass as a value of its own.
                if (m_p < m_end && *m_p == std::byte { 0x09 })
                    return fail(ErrorCode::AmfMalformed, "object end inside a strict array");
                if (!value(depth + 1, 0, 0))
                    return false;
            }
            AmfNode& array = node();
            array.type = AmfType::StrictArray;
            array.length = count;
            array.end = static_cast<std::uint32_t>(m_doc.nodes.size());
            return true;
        }
        case 0x05:
            node().type = AmfType::Null;
            return true;
        case 0x06:
            node().type = AmfType::Undefined;
            return true;
        case 0x09:
            // Reached for a top-level value only, since both container loops deal with this marker
            // before they call value().
            node().type = AmfType::ObjectEnd;
            return true;
        case 0x0B:
            // Eight bytes of milliseconds and two of time zone. As with numbers, nothing is
            // converted here: the node keeps the offset, and the bytes are read when someone asks.
            if (!need(10, "date"))
                return false;
            node().type = AmfType::Date;
            m_p += 10;
            return true;
        default: {
            char buf[48];
            std::snprintf(buf, sizeof buf, "unsupported type marker 0x%02x", marker);
            return fail(ErrorCode::AmfMalformed, buf);
        }
        }
    }

    Error takeError() { return std::move(m_error); }

private:
    std::uint32_t offset() const { return static_cast<std::uint32_t>(m_p - m_base); }
    bool need(std::size_t n, const char* what)
    {
        // Compares against the bytes left instead of forming m_p + n, which could point past the
        // buffer when n comes from the input.
        if (static_cast<std::size_t>(m_end - m_p) < n)
            return fail(ErrorCode::AmfTruncated, what);
        return true;
    }
    bool fail(ErrorCode code, const char* what)
    {
        // Keeps the first error and returns false, so callers can write `return fail(...)` and
        // outer levels just pass the false on.
        if (!m_failed) {
            m_failed = true;
            m_error = Error(code, what);
        }
        return false;
    }

    AmfDocumentState& m_doc;
    const std::byte* m_base;
    const std::byte* m_p;
    const std::byte* m_end;
    const AmfLimits& m_limits;
    std::size_t m_valueStart = 0;
    bool m_failed = false;
    Error m_error;
};

} // namespace detail

Result<AmfDocument> decode(SharedBytes bytes, const AmfLimits& limits, std::size_t offset)
{
    return detail::AmfDocumentParser::run(std::move(bytes), offset, limits, false);
}

Result<AmfDocument> decode(ByteSpan bytes, const AmfLimits& limits)
{
    // The document refers to its input long after this call, so a bare span has to become shared
    // bytes first.
    return decode(makeShared(bytes), limits);
}

Result<AmfDocument> decodeAll(SharedBytes bytes, const AmfLimits& limits, std::size_t offset)
{
    // No input is a valid empty list here, while decode() reports an error because it has to
    // deliver a value. An offset at or past the end counts as no input too.
    if (!bytes || offset >= bytes->size())
        return AmfDocument();
    return detail::AmfDocumentParser::run(std::move(bytes), offset, limits, true);
}

Result<AmfDocument> decodeAll(ByteSpan bytes, const AmfLimits& limits)
{
    if (bytes.empty())
        return AmfDocument();
    return decodeAll(makeShared(bytes), limits);
}

// Goes through bytes because views can only read a parsed document. The limits are lifted so that
// a large or deep list is not refused by them; an empty list, like a failed parse, gives an empty
// document.
AmfDocument AmfDocument::of(std::span<const AmfValue> values)
{
    Bytes bytes;
    encodeAll(values, bytes);
    AmfLimits unbounded;
    unbounded.maxDepth = std::numeric_limits<std::size_t>::max();
    unbounded.maxElements = std::numeric_limits<std::size_t>::max();
    auto doc = decodeAll(makeShared(std::move(bytes)), unbounded);
    return doc ? std::move(doc).value() : AmfDocument();
}

std::vector<AmfValue> toValues(std::span<const AmfView> values)
{
    std::vector<AmfValue> out;
    out.reserve(values.size());
    for (AmfView v : values)
        out.push_back(v.toValue());
    return out;
}

std::vector<AmfValue> toValues(const AmfDocument& document)
{
    std::vector<AmfValue> out;
    out.reserve(document.size());
    for (AmfView v : document)
        out.push_back(v.toValue());
    return out;
}

std::size_t AmfDocument::size() const
{
    return m_state ? m_state->count : 0;
}

// Walks the top-level values, so the cost grows with i; to visit them all, iterate instead. Past
// the last value the result is an empty view. The decrement cannot wrap, as the loop returns when
// i is 0.
AmfView AmfDocument::operator[](std::size_t i) const
{
    for (AmfView::iterator it = begin(), last = end(); it != last; ++it, --i)
        if (i == 0)
            return *it;
    return {};
}

AmfView::iterator AmfDocument::begin() const
{
    // The iterator gets a raw pointer, not a share of the state, so it must not be used once no
    // AmfDocument holds that state.
    return AmfView::iterator(m_state.get(), 0);
}

AmfView::iterator AmfDocument::end() const
{
    // The node count equals the end of the last top-level value. Without a state both ends are a
    // null pointer and 0, which makes the range empty.
    return AmfView::iterator(m_state.get(), m_state ? static_cast<std::uint32_t>(m_state->nodes.size()) : 0);
}

std::size_t AmfDocument::consumed() const
{
    return m_state ? m_state->consumed : 0;
}

// --- AmfView -------------------------------------------------------------------------------------

AmfDate AmfView::dateValue() const
{
    if (type() != AmfType::Date)
        return {};
    const std::byte* p = m_doc->base + m_doc->nodes[m_index].offset;
    return AmfDate { readBeDouble(p), static_cast<std::int16_t>(readBe16(p + 8)) };
}

// Looks through the direct members only, first match first, without building an index. A missing
// name gives an empty view, which lets the getters below chain a typed read with a fallback and
// need no check in between.
AmfView AmfView::find(std::string_view name) const
{
    if (!isObject())
        return {};
    for (AmfView member : *this)
        if (member.key() == name)
            return member;
    return {};
}

std::string_view AmfView::getString(std::string_view key, std::string_view fallback) const
{
    return find(key).asString(fallback);
}

double AmfView::getNumber(std::string_view key, double fallback) const
{
    return find(key).asNumber(fallback);
}

bool AmfView::getBoolean(std::string_view key, bool fallback) const
{
    return find(key).asBoolean(fallback);
}

// Children differ in node count, so the i-th cannot be computed and has to be stepped to. A loop
// over at() therefore takes quadratic time; iterating over the view does not.
AmfView AmfView::at(std::size_t i) const
{
    if (i >= size())
        return {};
    iterator it = begin();
    while (i-- > 0)
        ++it;
    return *it;
}

AmfValue AmfView::toValue() const
{
    AmfValue out;
    // A default-made view has no document to read, so it becomes a default AmfValue.
    if (m_doc)
        copyInto(out);
    return out;
}

// Builds each value where it will stay: member names and texts are copied once, straight from
// the bytes, and every container is sized before it is filled.
void AmfView::copyInto(AmfValue& out) const
{
    const detail::AmfNode& node = m_doc->nodes[m_index];
    const std::byte* base = m_doc->base;
    out.m_type = node.type;
    switch (node.type) {
    case AmfType::Number:
        out.m_v.emplace<double>(readBeDouble(base + node.offset));
        return;
    case AmfType::Boolean:
        out.m_v.emplace<bool>(base[node.offset] != std::byte { 0 });
        return;
    case AmfType::String:
    case AmfType::LongString:
        out.m_v.emplace<std::string>(reinterpret_cast<const char*>(base + node.offset), node.length);
        return;
    case AmfType::Date: {
        const std::byte* p = base + node.offset;
        out.m_v.emplace<AmfDate>(AmfDate { readBeDouble(p), static_cast<std::int16_t>(readBe16(p + 8)) });
        return;
    }
    case AmfType::Object:
    case AmfType::EcmaArray: {
        std::vector<AmfObject::Member>& members = out.m_v.emplace<AmfObject>().members();
        // Safe to reserve up front because length is the count the parser verified. The child is
        // then filled in its final place, with no growth of this vector while copyInto runs on it.
        members.reserve(node.length);
        for (AmfView member : *this) {
            const detail::AmfNode& m = m_doc->nodes[member.m_index];
            // Piecewise construction makes the name straight from the input bytes and the value
            // empty, so no temporary pair is built and moved.
            members.emplace_back(std::piecewise_construct,
                std::forward_as_tuple(reinterpret_cast<const char*>(base + m.keyOffset), m.keyLength), std::forward_as_tuple());
            member.copyInto(members.back().second);
        }
        return;
    }
    case AmfType::StrictArray: {
        // All items are created empty first and then filled by index; the parser made exactly
        // length children, so i stays in range.
        AmfValue::Array& items = out.m_v.emplace<AmfValue::Array>(node.length);
        std::size_t i = 0;
        for (AmfView item : *this)
            item.copyInto(items[i++]);
        return;
    }
    case AmfType::Null:
    case AmfType::Undefined:
    case AmfType::ObjectEnd:
        return;
    }
}

std::string AmfView::toDebugString() const
{
    return toValue().toDebugString();
}

} // namespace quillo::rtmp
