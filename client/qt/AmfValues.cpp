/*
 * Converts between the core's Value and the AMF values of the RTMP wire. Both directions copy
 * depth first; toAmf and toAmfList call each other for nested lists. The round trip is not exact,
 * because several AMF types fold into one kind of Value.
 */
#include "qt/AmfValues.h"

namespace quillo {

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
    // Nothing and live objects both end here. Inside a list they still take a place: 1, a camera,
    // 2 goes out as 1, null, 2, so later positions do not shift.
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
    // Both become a Record, so an ECMA array sent back through toAmf goes out as a plain object.
    case rtmp::AmfType::EcmaArray: {
        Record record;
        // A repeated member name keeps its first place; the later value wins, as on the peer.
        for (rtmp::AmfView member : value) {
            if (record.has(member.key()))
                record.set(std::string(member.key()), fromAmf(member));
            else
                record.append(std::string(member.key()), fromAmf(member));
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
        // Only the milliseconds are kept: the date reads as a number and would be sent back as
        // one.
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
