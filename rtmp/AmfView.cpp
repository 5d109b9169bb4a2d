/*
 * Turns one encoded AMF0 value into a flat list of nodes, parents before their children, and reads
 * values back out of it. AmfDocument::parse() runs a recursive parser that checks bounds and
 * limits and records offsets into the input; numbers, dates and strings are decoded when an
 * AmfView accessor asks for them. A container's children follow its node directly, and the end
 * index of a node says where its subtree stops, which is what iteration, find() and toValue() walk
 * by. Views point at the AmfDocument object itself, so moving or destroying it leaves them
 * dangling.
 */
#include "rtmp/AmfView.h"

#include <bit>
#include <cstdio>

namespace quillo::rtmp {

namespace {
std::uint32_t be16(const std::byte* p) { return (std::uint32_t(p[0]) << 8) | std::uint32_t(p[1]); }
std::uint32_t be32(const std::byte* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
// Assembles the bits most significant byte first, so the result does not depend on the host's byte
// order: 3F F0 followed by six zero bytes gives 1.0.
double beDouble(const std::byte* p)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | std::uint64_t(p[i]);
    return std::bit_cast<double>(bits);
}
} // namespace

// One cursor, m_p, moves forward through the input, and bytes are checked to be there before it
// passes them. The document and the limits are held by reference and must outlive the parser.
// After value() returns false the node list is incomplete and only the error is of use.
class AmfDocumentParser {
public:
    AmfDocumentParser(AmfDocument& doc, const AmfLimits& limits)
        : m_doc(doc)
        , m_base(doc.m_input.data())
        , m_p(m_base)
        , m_end(m_base + doc.m_input.size())
        , m_limits(limits)
    {
    }

    // Appends the node of one value (and its subtree); keyOffset/keyLength name it in its parent.
    bool value(std::size_t depth, std::uint32_t keyOffset, std::uint16_t keyLength)
    {
        // Tested before the node is added, so containers count as values too and the list cannot
        // grow past maxElements.
        if (m_doc.m_nodes.size() >= m_limits.maxElements)
            return fail(ErrorCode::AmfTooLarge, "too many values");
        if (m_p == m_end)
            return fail(ErrorCode::AmfTruncated, "missing type marker");
        const std::uint8_t marker = static_cast<std::uint8_t>(*m_p++);
        const std::uint32_t index = static_cast<std::uint32_t>(m_doc.m_nodes.size());
        // offset() is taken after the marker, so it already points at the payload of a number,
        // boolean or date. end starts as index + 1, which is right for a value without children;
        // containers overwrite it once their children are in.
        m_doc.m_nodes.push_back({ keyOffset, offset(), 0, index + 1, keyLength, AmfType::Undefined });
        // Looks the node up by index each time, because a nested value() may reallocate m_nodes
        // and would leave a stored reference dangling.
        auto node = [&]() -> AmfDocument::Node& { return m_doc.m_nodes[index]; };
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
            const std::uint32_t n = lengthSize == 2 ? be16(m_p) : be32(m_p);
            m_p += lengthSize;
            if (!need(n, "string"))
                return false;
            node().type = marker == 0x02 ? AmfType::String : AmfType::LongString;
            // Moves the offset past the length prefix: for the bytes 02 00 03 61 62 63 at position
            // 0 it goes from 1 to 3, with length 3.
            node().offset = offset();
            node().length = n;
            m_p += n;
            return true;
        }
        case 0x03:
        case 0x08: {
            std::uint32_t hint = 0;
            if (marker == 0x08) {
                if (!need(4, "ECMA array count"))
                    return false;
                hint = be32(m_p);
                m_p += 4;
            }
            // The root has depth 0, so a maxDepth of 1 permits a root container that holds no
            // further containers. This bounds the recursion here and in toValue().
            if (depth + 1 > m_limits.maxDepth)
                return fail(ErrorCode::AmfTooDeep, "object");
            std::uint32_t count = 0;
            for (;;) {
                // An ECMA array may stop at the end of the input without an end marker if it has
                // at least the announced number of members. The count is no upper limit: with a
                // hint of 1, a third member is still read.
                if (marker == 0x08 && m_p == m_end && count >= hint)
                    break;
                if (!need(2, "member name"))
                    return false;
                const std::uint32_t keyLen = be16(m_p);
                m_p += 2;
                if (!need(keyLen, "member name"))
                    return false;
                const std::uint32_t keyAt = offset();
                m_p += keyLen;
                // An empty name followed by 0x09 ends the object (00 00 09). An empty name before
                // another marker is a member with an empty key.
                if (keyLen == 0 && m_p < m_end && *m_p == std::byte { 0x09 }) {
                    ++m_p;
                    break;
                }
                // Without this test value() would accept the marker and store an ObjectEnd node as
                // a member.
                if (m_p < m_end && *m_p == std::byte { 0x09 })
                    return fail(ErrorCode::AmfMalformed, "object end after a member name");
                if (!value(depth + 1, keyAt, static_cast<std::uint16_t>(keyLen)))
                    return false;
                ++count;
            }
            node().type = marker == 0x03 ? AmfType::Object : AmfType::EcmaArray;
            // length counts direct members, while end covers nested nodes as well: a root {a: {b:
            // 1}, c: 2} has length 2 and end 4.
            node().length = count;
            node().end = static_cast<std::uint32_t>(m_doc.m_nodes.size());
            return true;
        }
        case 0x0A: {
            if (!need(4, "strict array count"))
                return false;
            const std::uint32_t count = be32(m_p);
            m_p += 4;
            if (depth + 1 > m_limits.maxDepth)
                return fail(ErrorCode::AmfTooDeep, "strict array");
            // Each item needs at least its marker byte, so a larger count cannot be met; refusing
            // it here avoids adding nodes for an array that must fail.
            if (count > static_cast<std::size_t>(m_end - m_p))
                return fail(ErrorCode::AmfTruncated, "strict array count beyond the input");
            for (std::uint32_t i = 0; i < count; ++i) {
                if (m_p < m_end && *m_p == std::byte { 0x09 })
                    return fail(ErrorCode::AmfMalformed, "object end inside a strict array");
                if (!value(depth + 1, 0, 0))
                    return false;
            }
            node().type = AmfType::StrictArray;
            node().length = count;
            node().end = static_cast<std::uint32_t>(m_doc.m_nodes.size());
            return true;
        }
        case 0x05: node().type = AmfType::Null; return true;
        case 0x06: node().type = AmfType::Undefined; return true;
        case 0x09: node().type = AmfType::ObjectEnd; return true;
        case 0x0B:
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

    std::size_t used() const { return static_cast<std::size_t>(m_p - m_base); }
    Error takeError() { return std::move(m_error); }

private:
    std::uint32_t offset() const { return static_cast<std::uint32_t>(m_p - m_base); }
    bool need(std::size_t n, const char* what)
    {
        if (static_cast<std::size_t>(m_end - m_p) < n)
            return fail(ErrorCode::AmfTruncated, what);
        return true;
    }
    bool fail(ErrorCode code, const char* what)
    {
        // The first error is kept. The result is false so that callers can leave with return
        // fail(...).
        if (!m_failed) {
            m_failed = true;
            m_error = Error(code, what);
        }
        return false;
    }

    AmfDocument& m_doc;
    const std::byte* m_base;
    const std::byte* m_p;
    const std::byte* m_end;
    const AmfLimits& m_limits;
    bool m_failed = false;
    Error m_error;
};

Result<AmfDocument> AmfDocument::parse(ByteSpan input, const AmfLimits& limits)
{
    AmfDocument doc;
    // Nodes store offsets and lengths in 32 bits, so positions in a larger input would not fit.
    if (input.size() > 0xFFFFFFFFu)
        return Error(ErrorCode::AmfTooLarge, "input above 4 GiB");
    doc.m_input = input;
    AmfDocumentParser parser(doc, limits);
    if (!parser.value(0, 0, 0))
        return parser.takeError();
    doc.m_consumed = parser.used();
    return doc;
}

// A default view has no document and reports Undefined. Accessors that test the type first
// therefore return before they touch m_doc.
AmfType AmfView::type() const { return m_doc ? m_doc->m_nodes[m_index].type : AmfType::Undefined; }

double AmfView::asNumber(double fallback) const
{
    if (type() != AmfType::Number)
        return fallback;
    return beDouble(m_doc->m_input.data() + m_doc->m_nodes[m_index].offset);
}

bool AmfView::asBoolean(bool fallback) const
{
    if (type() != AmfType::Boolean)
        return fallback;
    return m_doc->m_input[m_doc->m_nodes[m_index].offset] != std::byte { 0 };
}

std::string_view AmfView::asString(std::string_view fallback) const
{
    if (!isString())
        return fallback;
    const auto& n = m_doc->m_nodes[m_index];
    // The text is not copied: the result points into the input and has no terminating null.
    return asText(m_doc->m_input.subspan(n.offset, n.length));
}

AmfDate AmfView::dateValue() const
{
    if (type() != AmfType::Date)
        return {};
    const std::byte* p = m_doc->m_input.data() + m_doc->m_nodes[m_index].offset;
    // The cast through 16 bits restores the sign of the time zone: FF C4 becomes -60, not 65476.
    return AmfDate { beDouble(p), static_cast<std::int16_t>(static_cast<std::uint16_t>(be16(p + 8))) };
}

std::string_view AmfView::key() const
{
    if (!m_doc)
        return {};
    // The root and the items of a strict array were stored with a key length of 0, so their name
    // is empty.
    const auto& n = m_doc->m_nodes[m_index];
    return asText(m_doc->m_input.subspan(n.keyOffset, n.keyLength));
}

std::size_t AmfView::size() const
{
    return (isObject() || isStrictArray()) ? m_doc->m_nodes[m_index].length : 0;
}

AmfView::iterator& AmfView::iterator::operator++()
{
    // Jumps over the whole subtree: in {a: {b: 1}, c: 2} the step from a at index 1 goes to c at
    // index 3, not to b at index 2.
    m_index = m_doc->m_nodes[m_index].end;
    return *this;
}

AmfView::iterator AmfView::begin() const
{
    if (!isObject() && !isStrictArray())
        return end();
    // An empty container has its own index + 1 as end, so begin() equals end() and a loop does not
    // run.
    return iterator(m_doc, m_index + 1);
}

AmfView::iterator AmfView::end() const
{
    return iterator(m_doc, m_doc ? m_doc->m_nodes[m_index].end : 0);
}

AmfView AmfView::find(std::string_view name) const
{
    if (!isObject())
        return {};
    // A linear scan of the direct members, so its cost grows with their number; nested members are
    // skipped.
    for (AmfView member : *this)
        if (member.key() == name)
            return member;
    return {};
}

AmfValue AmfView::toValue() const
{
    switch (type()) {
    case AmfType::Number: return AmfValue(asNumber());
    case AmfType::Boolean: return AmfValue(asBoolean());
    case AmfType::String: return AmfValue(std::string(asString()));
    case AmfType::LongString: return AmfValue::makeLongString(std::string(asString()));
    case AmfType::Null: return AmfValue::null();
    case AmfType::Undefined: return AmfValue::undefined();
    case AmfType::ObjectEnd: return AmfValue::objectEnd();
    case AmfType::Date: {
        const AmfDate d = dateValue();
        return AmfValue::makeDate(d.millis, d.timezone);
    }
    case AmfType::Object:
    case AmfType::EcmaArray: {
        std::vector<AmfObject::Member> members;
        members.reserve(size());
        for (AmfView m : *this)
            members.emplace_back(std::string(m.key()), m.toValue());
        AmfObject object(std::move(members));
        return type() == AmfType::Object ? AmfValue::makeObject(std::move(object))
                                         : AmfValue::makeEcmaArray(std::move(object));
    }
    case AmfType::StrictArray: {
        AmfValue::Array items;
        items.reserve(size());
        for (AmfView item : *this)
            items.push_back(item.toValue());
        return AmfValue::makeStrictArray(std::move(items));
    }
    }
    return {};
}

} // namespace quillo::rtmp
