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
    return rtmp::AmfValue::null();
}

Value fromAmf(const rtmp::AmfValue& value)
{
    switch (value.type()) {
    case rtmp::AmfType::Number:
        return value.asNumber();
    case rtmp::AmfType::Boolean:
        return value.asBoolean();
    case rtmp::AmfType::String:
    case rtmp::AmfType::LongString:
        return value.string();
    case rtmp::AmfType::Object:
    case rtmp::AmfType::EcmaArray: {
        Record record;
        // A repeated member name keeps its first place; the later value wins, as on the peer.
        for (const auto& [name, member] : value.object())
            record.set(name, fromAmf(member));
        return record;
    }
    case rtmp::AmfType::StrictArray:
        return fromAmfList(value.array());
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

List fromAmfList(const std::vector<rtmp::AmfValue>& values)
{
    List out;
    out.reserve(values.size());
    for (const auto& value : values)
        out.push_back(fromAmf(value));
    return out;
}

} // namespace quillo
