#include "client/conference/AmfValues.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace quillo {

namespace {

// The member names of one object seen so far, as a 256-bit filter: a name that is not in it is
// new for sure, so only a name the filter may have seen is looked for among the fields (a
// participant list is fifty names of the same shape, and a scan for each would cost more than
// the rest of the conversion). The hash reads a name's first and last eight bytes and its
// length, a few instructions whatever the length; names that differ only in the middle share a
// hash and cost a scan, never a wrong answer.
class SeenNames {
public:
    // False when name is new for sure; true when it may have been seen.
    bool add(std::string_view name)
    {
        // The high bits of a product mix best: the filter takes its positions from there.
        const std::uint64_t h = hash(name);
        const std::uint64_t a = std::uint64_t { 1 } << (h >> 58);
        const std::uint64_t b = std::uint64_t { 1 } << ((h >> 52) & 63);
        std::uint64_t& wordA = m_bits[(h >> 50) & 3];
        std::uint64_t& wordB = m_bits[(h >> 48) & 3];
        const bool maybe = (wordA & a) && (wordB & b);
        wordA |= a;
        wordB |= b;
        return maybe;
    }

private:
    static std::uint64_t hash(std::string_view name)
    {
        // Fixed-size loads only: a copy of a variable length is a library call and a stall.
        const char* p = name.data();
        const std::size_t n = name.size();
        std::uint64_t front = 0;
        std::uint64_t back = 0;
        if (n >= 8) {
            std::memcpy(&front, p, 8);
            std::memcpy(&back, p + n - 8, 8);
        } else if (n >= 4) {
            std::uint32_t head = 0;
            std::uint32_t tail = 0;
            std::memcpy(&head, p, 4);
            std::memcpy(&tail, p + n - 4, 4);
            front = head | (std::uint64_t { tail } << 32);
        } else if (n > 0) {
            const auto byte = [p](std::size_t i) { return std::uint64_t { static_cast<unsigned char>(p[i]) }; };
            front = byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
        }
        return ((front + n) * 0x9E3779B97F4A7C15u) ^ (back * 0xC2B2AE3D27D4EB4Fu);
    }

    std::uint64_t m_bits[4] = {};
};

void fillRecord(Record& record, rtmp::AmfView object);
void fillList(List& items, rtmp::AmfView array);

// Builds the Value of `value` where it stays: `add(args...)` constructs it in place from a Value
// constructor's arguments and returns it; texts are copied once, straight from the bytes.
template <typename Add> void build(rtmp::AmfView value, Add&& add)
{
    switch (value.type()) {
    case rtmp::AmfType::Number:
        add(value.asNumber());
        return;
    case rtmp::AmfType::Boolean:
        add(value.asBoolean());
        return;
    case rtmp::AmfType::String:
    case rtmp::AmfType::LongString:
        add(value.asString());
        return;
    case rtmp::AmfType::Object:
    case rtmp::AmfType::EcmaArray:
        fillRecord(add().record(), value);
        return;
    case rtmp::AmfType::StrictArray:
        fillList(add().list(), value);
        return;
    case rtmp::AmfType::Date:
        add(value.dateValue().millis);
        return;
    case rtmp::AmfType::Null:
    case rtmp::AmfType::Undefined:
    case rtmp::AmfType::ObjectEnd:
        break;
    }
    add();
}

// Past this many members the filter above is soon full and every member would scan the record:
// a table of the names seen keeps a big object's cost linear.
constexpr std::size_t kFilteredMembers = 48;

void fillLargeRecord(Record& record, rtmp::AmfView object)
{
    // The record holds room for every member (reserved), so the values placed stay where they are.
    std::unordered_map<std::string_view, Value*> placed;
    placed.reserve(object.size());
    for (rtmp::AmfView member : object) {
        const std::string_view name = member.key();
        const auto [at, fresh] = placed.try_emplace(name, nullptr);
        if (!fresh) {
            *at->second = fromAmf(member); // keeps its first place, the later value wins
            continue;
        }
        Value*& slot = at->second; // a binding itself cannot be captured (clang)
        build(member, [&](auto&&... args) -> Value& {
            Value& value = record.emplace(name, std::forward<decltype(args)>(args)...);
            slot = &value;
            return value;
        });
    }
}

void fillRecord(Record& record, rtmp::AmfView object)
{
    record.reserve(object.size());
    if (object.size() > kFilteredMembers)
        return fillLargeRecord(record, object);
    SeenNames seen;
    for (rtmp::AmfView member : object) {
        const std::string_view name = member.key();
        if (seen.add(name) && record.has(name)) {
            // A repeated member name keeps its first place; the later value wins, as on the peer.
            record.set(name, fromAmf(member));
            continue;
        }
        build(member, [&](auto&&... args) -> Value& { return record.emplace(name, std::forward<decltype(args)>(args)...); });
    }
}

void fillList(List& items, rtmp::AmfView array)
{
    items.reserve(array.size());
    for (rtmp::AmfView item : array)
        build(item, [&](auto&&... args) -> Value& { return items.emplace_back(std::forward<decltype(args)>(args)...); });
}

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
    Value out;
    build(value, [&](auto&&... args) -> Value& {
        if constexpr (sizeof...(args) > 0)
            out = Value(std::forward<decltype(args)>(args)...);
        return out;
    });
    return out;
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
