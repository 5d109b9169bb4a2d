#include "client/conference/AmfValues.h"

#include <cstdint>
#include <string_view>

namespace quillo {

namespace {

// The member names of one object seen so far, as a 256-bit filter: a name that is not in it is
// new for sure, so only a name the filter may have seen is looked for among the fields (a
// participant list is fifty names of the same shape, and a scan for each would cost more than
// the rest of the conversion).
class SeenNames {
public:
    // False when name is new for sure; true when it may have been seen.
    bool add(std::string_view name)
    {
        std::uint32_t h = 2166136261u; // FNV-1a
        for (unsigned char c : name)
            h = (h ^ c) * 16777619u;
        const std::uint64_t a = std::uint64_t { 1 } << (h & 63);
        const std::uint64_t b = std::uint64_t { 1 } << ((h >> 6) & 63);
        std::uint64_t& wordA = m_bits[(h >> 12) & 3];
        std::uint64_t& wordB = m_bits[(h >> 14) & 3];
        const bool maybe = (wordA & a) && (wordB & b);
        wordA |= a;
        wordB |= b;
        return maybe;
    }

private:
    std::uint64_t m_bits[4] = {};
};

} // namespace

rtmp::AmfValue toAmf(const Value& value)
{
    if (value.isBool())
        return rtmp::AmfValue(value.asBool());
    if (value.isNumber())
        return rtmp::AmfValue(value.asNumber());
    if (value.isText())
        return rtmp::AmfValue(value.asText());
    if (value.isList())
        return rtmp::AmfValue::makeStrictArray(toAmfList(value.asList()));
    if (value.isRecord()) {
        rtmp::AmfObject object;
        object.reserve(value.asRecord().size());
        for (const auto& [name, field] : value.asRecord())
            object.append(name, toAmf(field));
        return rtmp::AmfValue::makeObject(std::move(object));
    }
    return rtmp::AmfValue::null();
}

Value fromAmf(rtmp::AmfView value)
{
    switch (value.type()) {
    case rtmp::AmfType::Number:
        return value.asNumber();
    case rtmp::AmfType::Boolean:
        return value.asBoolean();
    case rtmp::AmfType::String:
    case rtmp::AmfType::LongString:
        return std::string(value.asString());
    case rtmp::AmfType::Object:
    case rtmp::AmfType::EcmaArray: {
        Record record;
        record.reserve(value.size());
        SeenNames seen;
        // A repeated member name keeps its first place; the later value wins, as on the peer.
        for (rtmp::AmfView member : value) {
            const std::string_view name = member.key();
            if (seen.add(name) && record.has(name))
                record.set(std::string(name), fromAmf(member));
            else
                record.append(std::string(name), fromAmf(member));
        }
        return record;
    }
    case rtmp::AmfType::StrictArray: {
        List items;
        items.reserve(value.size());
        for (rtmp::AmfView item : value)
            items.push_back(fromAmf(item));
        return items;
    }
    case rtmp::AmfType::Date:
        return value.dateValue().millis;
    case rtmp::AmfType::Null:
    case rtmp::AmfType::Undefined:
    case rtmp::AmfType::ObjectEnd:
        break;
    }
    return {};
}

std::vector<rtmp::AmfValue> toAmfList(const List& values)
{
    std::vector<rtmp::AmfValue> out;
    out.reserve(values.size());
    for (const Value& value : values)
        out.push_back(toAmf(value));
    return out;
}

List fromAmfList(std::span<const rtmp::AmfView> values)
{
    List out;
    out.reserve(values.size());
    for (const auto& value : values)
        out.push_back(fromAmf(value));
    return out;
}

} // namespace quillo
