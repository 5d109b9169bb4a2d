// AMF0 (Action Message Format, version 0): values and their codec.
//
// AmfValue holds one value of any of the eleven AMF0 types that RTMP uses. Objects and ECMA
// arrays keep their members in insertion order (the wire order), as AmfObject. Copies are deep.
//
//   AmfValue entry = AmfObject { { "id", "12" }, { "pseudo", "anna" }, { "webcam", "true" } };
//   entry.object().set("room", "room12");
//   Bytes wire = encode(entry);
//   Result<AmfValue> back = decode(wire);   // back.value() == entry
//
// Decoding is total and bounded: truncated, malformed, too deep (AmfLimits::maxDepth) or too
// large (AmfLimits::maxElements) input gives an Error value. It never throws, never reads outside
// the input, and allocates at most a constant factor of the input's size (counts on the wire,
// such as an ECMA array's, are never trusted for allocation).
//
// For reading large values without copying them, see AmfDocument/AmfView (rtmp/AmfView.h): the
// same decoder rules, nodes that point into the input.
#pragma once

#include "rtmp/Bytes.h"
#include "rtmp/Error.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillo::rtmp {

// Wire markers of AMF0 (Adobe AMF0 document, section 2.1).
enum class AmfType : std::uint8_t {
    Number = 0x00,
    Boolean = 0x01,
    String = 0x02,
    Object = 0x03,
    Null = 0x05,
    Undefined = 0x06,
    EcmaArray = 0x08,
    ObjectEnd = 0x09,
    StrictArray = 0x0A,
    Date = 0x0B,
    LongString = 0x0C,
};

std::string_view toString(AmfType type); // "number", "object", ...

class AmfValue;
namespace detail {
class AmfDecoder;
class AmfEncoder;
} // namespace detail

// An insertion-ordered list of named members. Lookup is linear: AMF objects are small, and the
// order is part of the wire form. Keys are not required to be unique on decode; set() replaces
// the first member of that name.
class AmfObject {
public:
    using Member = std::pair<std::string, AmfValue>;
    using iterator = std::vector<Member>::iterator;
    using const_iterator = std::vector<Member>::const_iterator;

    AmfObject() = default;
    AmfObject(std::initializer_list<Member> members);
    explicit AmfObject(std::vector<Member> members);

    // The first member named key, or null.
    const AmfValue* find(std::string_view key) const;
    AmfValue* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Replaces the first member named key, or appends one.
    AmfValue& set(std::string_view key, AmfValue value);
    // Appends without looking for an existing member of that name.
    AmfValue& append(std::string key, AmfValue value);
    // The member named key; appends an undefined one if there is none.
    AmfValue& operator[](std::string_view key);
    bool erase(std::string_view key);

    // Typed lookups with a fallback, for reading peers' command objects.
    std::string_view getString(std::string_view key, std::string_view fallback = {}) const;
    double getNumber(std::string_view key, double fallback = 0) const;
    bool getBoolean(std::string_view key, bool fallback = false) const;

    // (Defined after AmfValue: a member vector of an incomplete type cannot be sized here.)
    std::size_t size() const;
    bool empty() const;
    void reserve(std::size_t n);
    void clear();
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    const Member& at(std::size_t i) const;
    const std::vector<Member>& members() const { return m_members; }
    std::vector<Member>& members() { return m_members; }

    bool operator==(const AmfObject& other) const;

private:
    std::vector<Member> m_members;
};

// An AMF0 Date: milliseconds since the Unix epoch (UTC) and the time-zone field, which the
// AMF0 document calls reserved and should be 0; it is kept for round trips.
struct AmfDate {
    double millis = 0;
    std::int16_t timezone = 0;
    bool operator==(const AmfDate&) const = default;
};

class AmfValue {
public:
    using Array = std::vector<AmfValue>;

    // Undefined by default.
    AmfValue() = default;
    AmfValue(double number);
    AmfValue(int number);
    AmfValue(unsigned number);
    AmfValue(std::int64_t number);
    AmfValue(bool boolean);
    // A String, or a LongString when longer than 65535 bytes.
    AmfValue(std::string text);
    AmfValue(std::string_view text);
    AmfValue(const char* text);
    // An Object.
    AmfValue(AmfObject object);
    AmfValue(AmfDate date);

    static AmfValue null();
    static AmfValue undefined();
    static AmfValue objectEnd();          // the bare 0x09 marker, only for codec tests
    static AmfValue makeObject(AmfObject members = {});
    static AmfValue makeEcmaArray(AmfObject members = {});
    static AmfValue makeStrictArray(Array items = {});
    static AmfValue makeLongString(std::string text);
    static AmfValue makeDate(double millis, std::int16_t timezone = 0);

    AmfType type() const { return m_type; }
    bool isNumber() const { return m_type == AmfType::Number; }
    bool isBoolean() const { return m_type == AmfType::Boolean; }
    // String or LongString.
    bool isString() const { return m_type == AmfType::String || m_type == AmfType::LongString; }
    // Object or ECMA array: both have named members.
    bool isObject() const { return m_type == AmfType::Object || m_type == AmfType::EcmaArray; }
    bool isStrictArray() const { return m_type == AmfType::StrictArray; }
    bool isNull() const { return m_type == AmfType::Null; }
    bool isUndefined() const { return m_type == AmfType::Undefined; }
    bool isDate() const { return m_type == AmfType::Date; }
    // Null or undefined.
    bool isNullish() const { return isNull() || isUndefined(); }

    // Typed access with a fallback when the type differs.
    double asNumber(double fallback = 0) const;
    bool asBoolean(bool fallback = false) const;
    std::string_view asString(std::string_view fallback = {}) const;

    // Typed access; the value must have that type (checked with an assertion in debug builds;
    // in release builds a wrong type gives a reference to an empty static value).
    const std::string& string() const;
    const AmfObject& object() const;
    AmfObject& object();
    const Array& array() const;
    Array& array();
    AmfDate dateValue() const;

    // Member lookup on objects and ECMA arrays; null for other types or a missing member.
    const AmfValue* find(std::string_view key) const;

    bool operator==(const AmfValue& other) const;

    // A compact, deterministic text form for logs and golden tests, e.g.
    // {app:"room12",n:1,ok:true,list:[null,undefined]} ; ECMA arrays print as ecma{...}.
    std::string toDebugString() const;

private:
    friend class detail::AmfDecoder; // decodes in place, without temporaries
    friend class detail::AmfEncoder;

    AmfType m_type { AmfType::Undefined };
    std::variant<std::monostate, double, bool, std::string, AmfObject, Array, AmfDate> m_v;
};

inline std::size_t AmfObject::size() const { return m_members.size(); }
inline bool AmfObject::empty() const { return m_members.empty(); }
inline void AmfObject::reserve(std::size_t n) { m_members.reserve(n); }
inline void AmfObject::clear() { m_members.clear(); }
inline AmfObject::iterator AmfObject::begin() { return m_members.begin(); }
inline AmfObject::iterator AmfObject::end() { return m_members.end(); }
inline AmfObject::const_iterator AmfObject::begin() const { return m_members.begin(); }
inline AmfObject::const_iterator AmfObject::end() const { return m_members.end(); }
inline const AmfObject::Member& AmfObject::at(std::size_t i) const { return m_members[i]; }

struct AmfLimits {
    std::size_t maxDepth = 32;          // nesting of objects/arrays; the top level is depth 1
    std::size_t maxElements = 1 << 20;  // values (members included) in one decode call
};

// Appends the AMF0 form of value to out.
void encode(const AmfValue& value, Bytes& out);
Bytes encode(const AmfValue& value);
// Appends each value in turn (a command message body is a sequence of values).
void encodeAll(std::span<const AmfValue> values, Bytes& out);
// The exact number of bytes encode() appends.
std::size_t encodedSize(const AmfValue& value);

// An object put together from members encoded one at a time, so that a large object whose members
// change one by one can keep each member encoded: kAmfObjectStart, then any number of
// encodeMember() forms, then kAmfObjectEnd. The key is cut at 65535 bytes, as in encode().
inline constexpr std::byte kAmfObjectStart[] = { std::byte { 0x03 } };
inline constexpr std::byte kAmfObjectEnd[] = { std::byte { 0x00 }, std::byte { 0x00 }, std::byte { 0x09 } };
void encodeMember(std::string_view key, const AmfValue& value, Bytes& out);

// Decodes exactly one value from the start of input; the bytes after it are ignored.
// consumed, when given, receives the number of bytes used.
Result<AmfValue> decode(ByteSpan input, const AmfLimits& limits = {}, std::size_t* consumed = nullptr);
// Decodes values until the input ends. An error in any value fails the whole sequence.
Result<std::vector<AmfValue>> decodeAll(ByteSpan input, const AmfLimits& limits = {});

// A cursor over a sequence of values; the limits apply to each value on its own.
class AmfReader {
public:
    explicit AmfReader(ByteSpan input, AmfLimits limits = {})
        : m_input(input)
        , m_limits(limits)
    {
    }
    bool atEnd() const { return m_offset >= m_input.size(); }
    std::size_t offset() const { return m_offset; }
    Result<AmfValue> next();

private:
    ByteSpan m_input;
    AmfLimits m_limits;
    std::size_t m_offset = 0;
};

} // namespace quillo::rtmp
