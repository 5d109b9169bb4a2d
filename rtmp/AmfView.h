// Zero-copy AMF0 decoding: AmfDocument parses one value into a flat list of nodes that refer to
// the input bytes instead of copying them, and AmfView reads the nodes. For hot paths that only
// read (a participant list of a thousand entries, a relay peeking at metadata), it is several
// times faster than decode() into AmfValue; toValue() makes an owning AmfValue when one is needed.
//
//   auto doc = AmfDocument::parse(body);             // same limits and errors as decode()
//   for (AmfView entry : doc->root())                 // members in wire order
//       names.push_back(entry.find("pseudo").asString());
//
// The input bytes must outlive the document and its views.
#pragma once

#include "rtmp/Amf0.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillo::rtmp {

class AmfDocument;

class AmfView {
public:
    AmfView() = default; // an undefined value (what find() gives for a missing member)

    AmfType type() const;
    bool isNumber() const { return type() == AmfType::Number; }
    bool isString() const { return type() == AmfType::String || type() == AmfType::LongString; }
    bool isObject() const { return type() == AmfType::Object || type() == AmfType::EcmaArray; }
    bool isStrictArray() const { return type() == AmfType::StrictArray; }
    bool isNullish() const { return type() == AmfType::Null || type() == AmfType::Undefined; }

    double asNumber(double fallback = 0) const;
    bool asBoolean(bool fallback = false) const;
    std::string_view asString(std::string_view fallback = {}) const;
    AmfDate dateValue() const;

    // The member name, when this view is a member of an object or ECMA array.
    std::string_view key() const;
    // Members of an object/ECMA array, or items of a strict array.
    std::size_t size() const;
    // The first member named key (an undefined view if none, or if this is not an object).
    AmfView find(std::string_view key) const;

    class iterator {
    public:
        AmfView operator*() const { return AmfView(m_doc, m_index); }
        iterator& operator++();
        bool operator==(const iterator& other) const { return m_index == other.m_index; }

    private:
        friend class AmfView;
        iterator(const AmfDocument* doc, std::uint32_t index)
            : m_doc(doc)
            , m_index(index)
        {
        }
        const AmfDocument* m_doc;
        std::uint32_t m_index;
    };
    iterator begin() const;
    iterator end() const;

    // An owning copy.
    AmfValue toValue() const;

private:
    friend class AmfDocument;
    AmfView(const AmfDocument* doc, std::uint32_t index)
        : m_doc(doc)
        , m_index(index)
    {
    }
    const AmfDocument* m_doc = nullptr;
    std::uint32_t m_index = 0;
};

class AmfDocument {
public:
    // Parses exactly one value from the start of input (the bytes after it are ignored).
    static Result<AmfDocument> parse(ByteSpan input, const AmfLimits& limits = {});

    AmfView root() const { return AmfView(this, 0); }
    // Bytes of the input the value took.
    std::size_t consumed() const { return m_consumed; }

private:
    friend class AmfView;
    friend class AmfDocumentParser;
    struct Node {
        std::uint32_t keyOffset = 0;
        std::uint32_t offset = 0; // of the payload (string bytes, number bytes) in the input
        std::uint32_t length = 0; // string length, or member/item count
        std::uint32_t end = 0;    // index one past this node's subtree
        std::uint16_t keyLength = 0;
        AmfType type = AmfType::Undefined;
    };

    ByteSpan m_input;
    std::vector<Node> m_nodes;
    std::size_t m_consumed = 0;
};

} // namespace quillo::rtmp
