// AMF0 (Action Message Format, version 0): values and their codec.
//
// Two types, one for each direction:
//  - AmfValue builds a value to send: any of the eleven AMF0 types that RTMP uses; objects and
//    ECMA arrays keep their members in insertion order (the wire order), as AmfObject. Copies
//    are deep. encode() writes it.
//  - decode() reads received bytes into an AmfDocument, and AmfView reads its values in place:
//    strings are views of the message's bytes, which the document keeps alive.
//
//   AmfValue entry = AmfObject { { "id", "12" }, { "pseudo", "anna" }, { "webcam", "true" } };
//   entry.object().set("room", "room12");
//   Bytes wire = encode(entry);
//   Result<AmfDocument> back = decode(wire);   // back->root().getString("pseudo") == "anna"
//
// Decoding is total and bounded: truncated, malformed, too deep (AmfLimits::maxDepth) or too
// large (AmfLimits::maxElements) input gives an Error value. It never throws, never reads outside
// the input, and allocates at most a constant factor of the input's size (counts on the wire,
// such as an ECMA array's, are never trusted for allocation).
#pragma once

#include "rtmp/ByteOrder.h"
#include "rtmp/Bytes.h"
#include "rtmp/Error.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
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
class AmfDocumentParser;
class AmfEncoder;
struct AmfDocumentState;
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
    static AmfValue objectEnd(); // the bare 0x09 marker, only for codec tests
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
    friend class detail::AmfEncoder;
    friend class AmfView; // copies decoded values in place

    AmfType m_type { AmfType::Undefined };
    std::variant<std::monostate, double, bool, std::string, AmfObject, Array, AmfDate> m_v;
};

inline std::size_t AmfObject::size() const
{
    return m_members.size();
}
inline bool AmfObject::empty() const
{
    return m_members.empty();
}
inline void AmfObject::reserve(std::size_t n)
{
    m_members.reserve(n);
}
inline void AmfObject::clear()
{
    m_members.clear();
}
inline AmfObject::iterator AmfObject::begin()
{
    return m_members.begin();
}
inline AmfObject::iterator AmfObject::end()
{
    return m_members.end();
}
inline AmfObject::const_iterator AmfObject::begin() const
{
    return m_members.begin();
}
inline AmfObject::const_iterator AmfObject::end() const
{
    return m_members.end();
}
inline const AmfObject::Member& AmfObject::at(std::size_t i) const
{
    return m_members[i];
}

struct AmfLimits {
    std::size_t maxDepth = 32; // nesting of objects/arrays; the top level is depth 1
    std::size_t maxElements = 1 << 20; // values (members included) in one value, nested ones too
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

class AmfDocument;

namespace detail {

// A node per decoded value, in wire order; a container's members or items follow it, and `end`
// skips its subtree. Offsets are into the document's bytes. Visible here so that reading a view
// costs no call.
struct AmfNode {
    std::uint32_t keyOffset = 0;
    std::uint32_t offset = 0; // of the payload (string bytes, number bytes)
    std::uint32_t length = 0; // string length, or member/item count
    std::uint32_t end = 0; // index one past this node's subtree
    std::uint16_t keyLength = 0;
    AmfType type = AmfType::Undefined;
};

struct AmfDocumentState {
    SharedBytes bytes;
    const std::byte* base = nullptr; // bytes->data()
    std::vector<AmfNode> nodes;
    std::uint32_t count = 0; // top-level values
    std::size_t consumed = 0; // from the offset decoding started at
};

} // namespace detail

// One decoded value: a position in an AmfDocument, read in place (strings are views of the
// received bytes). A view is two words and is copied freely; it is valid while a copy of its
// document lives. The default view is a missing value: undefined, and false when tested, which
// is what find() and arg() give for a member or argument that is not there.
class AmfView {
public:
    AmfView() = default;

    // False for a missing value (a member or item that is not there); true for any decoded one,
    // an undefined one included.
    explicit operator bool() const { return m_doc != nullptr; }

    AmfType type() const;
    bool isNumber() const { return type() == AmfType::Number; }
    bool isBoolean() const { return type() == AmfType::Boolean; }
    bool isString() const { return type() == AmfType::String || type() == AmfType::LongString; }
    // Object or ECMA array: both have named members.
    bool isObject() const { return type() == AmfType::Object || type() == AmfType::EcmaArray; }
    bool isStrictArray() const { return type() == AmfType::StrictArray; }
    bool isNull() const { return type() == AmfType::Null; }
    bool isUndefined() const { return type() == AmfType::Undefined; }
    bool isDate() const { return type() == AmfType::Date; }
    bool isNullish() const { return isNull() || isUndefined(); }

    // Typed access with a fallback when the type differs.
    double asNumber(double fallback = 0) const;
    bool asBoolean(bool fallback = false) const;
    std::string_view asString(std::string_view fallback = {}) const;
    AmfDate dateValue() const;

    // The member name, when this value is a member of an object or ECMA array.
    std::string_view key() const;
    // Members of an object/ECMA array, or items of a strict array; 0 for other types.
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // The first member named key (a missing value if none, or if this is not an object).
    AmfView find(std::string_view key) const;
    bool contains(std::string_view key) const { return static_cast<bool>(find(key)); }
    // Typed member lookups with a fallback, for reading peers' command objects.
    std::string_view getString(std::string_view key, std::string_view fallback = {}) const;
    double getNumber(std::string_view key, double fallback = 0) const;
    bool getBoolean(std::string_view key, bool fallback = false) const;
    // The i-th member or item (a missing value past the end).
    AmfView at(std::size_t i) const;

    // Iterates members (with key()) or items in wire order; nothing for other types.
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = AmfView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = AmfView;
        iterator() = default;
        AmfView operator*() const { return AmfView(m_doc, m_index); }
        iterator& operator++();
        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const { return m_index == other.m_index; }

    private:
        friend class AmfView;
        friend class AmfDocument;
        iterator(const detail::AmfDocumentState* doc, std::uint32_t index)
            : m_doc(doc)
            , m_index(index)
        {
        }
        const detail::AmfDocumentState* m_doc = nullptr;
        std::uint32_t m_index = 0;
    };
    iterator begin() const;
    iterator end() const;

    // An owning copy (for keeping a value past its document, or building on it).
    AmfValue toValue() const;
    // The same text form as AmfValue::toDebugString().
    std::string toDebugString() const;

private:
    friend class AmfDocument;
    const detail::AmfNode& node() const { return m_doc->nodes[m_index]; }
    AmfView(const detail::AmfDocumentState* doc, std::uint32_t index)
        : m_doc(doc)
        , m_index(index)
    {
    }
    void copyInto(AmfValue& out) const; // out is undefined; this view is not missing
    const detail::AmfDocumentState* m_doc = nullptr;
    std::uint32_t m_index = 0;
};

// The values of one decoded message (or of a run of bytes): a shared reference to the bytes and
// a flat list of nodes that point into them, in wire order, each container followed by its
// subtree. Nothing is copied out of the bytes. Copies share the same state, so a document is
// cheap to keep beside the views that point into it (as Command does).
//
//   auto doc = decode(body);                          // one value; an Error on bad input
//   for (AmfView entry : doc->root())                 // members in wire order
//       names.push_back(entry.getString("pseudo"));
class AmfDocument {
public:
    AmfDocument() = default; // no values

    // The number of top-level values, and each of them (a missing value past the end).
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    AmfView operator[](std::size_t i) const;
    AmfView root() const { return (*this)[0]; }
    AmfView::iterator begin() const;
    AmfView::iterator end() const;

    // Bytes of the input the values took.
    std::size_t consumed() const;

    // A document of already built values (encoded, then decoded): for answers made up locally.
    static AmfDocument of(std::span<const AmfValue> values);

private:
    friend class detail::AmfDocumentParser;
    explicit AmfDocument(std::shared_ptr<const detail::AmfDocumentState> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<const detail::AmfDocumentState> m_state;
};

// Decodes exactly one value from bytes[offset...]; the bytes after it are ignored. The document
// keeps a reference to bytes. Decoding is total and bounded: truncated, malformed, too deep or too
// large input gives an Error; it never throws, never reads outside the input, and allocates at
// most a constant factor of the input's size (counts on the wire are never trusted).
Result<AmfDocument> decode(SharedBytes bytes, const AmfLimits& limits = {}, std::size_t offset = 0);
// The same over bytes that are copied first (tests and cold paths).
Result<AmfDocument> decode(ByteSpan bytes, const AmfLimits& limits = {});
// Decodes values until the input ends (a command or data message body is a sequence of values);
// the limits apply to each value on its own, and an error in any value fails the whole sequence.
Result<AmfDocument> decodeAll(SharedBytes bytes, const AmfLimits& limits = {}, std::size_t offset = 0);
Result<AmfDocument> decodeAll(ByteSpan bytes, const AmfLimits& limits = {});

inline AmfType AmfView::type() const
{
    return m_doc ? node().type : AmfType::Undefined;
}

inline double AmfView::asNumber(double fallback) const
{
    return type() == AmfType::Number ? readBeDouble(m_doc->base + node().offset) : fallback;
}

inline bool AmfView::asBoolean(bool fallback) const
{
    return type() == AmfType::Boolean ? m_doc->base[node().offset] != std::byte { 0 } : fallback;
}

inline std::string_view AmfView::asString(std::string_view fallback) const
{
    if (!isString())
        return fallback;
    const detail::AmfNode& n = node();
    return { reinterpret_cast<const char*>(m_doc->base + n.offset), n.length };
}

inline std::string_view AmfView::key() const
{
    if (!m_doc)
        return {};
    const detail::AmfNode& n = node();
    return { reinterpret_cast<const char*>(m_doc->base + n.keyOffset), n.keyLength };
}

inline std::size_t AmfView::size() const
{
    return (isObject() || isStrictArray()) ? node().length : 0;
}

inline AmfView::iterator& AmfView::iterator::operator++()
{
    m_index = m_doc->nodes[m_index].end;
    return *this;
}

inline AmfView::iterator AmfView::begin() const
{
    return isObject() || isStrictArray() ? iterator(m_doc, m_index + 1) : end();
}

inline AmfView::iterator AmfView::end() const
{
    return iterator(m_doc, m_doc ? node().end : 0);
}

// Owning copies of decoded values, for keeping them past their document.
std::vector<AmfValue> toValues(std::span<const AmfView> values);
std::vector<AmfValue> toValues(const AmfDocument& document);

} // namespace quillo::rtmp
