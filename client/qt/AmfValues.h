#pragma once
// The one place where the conference connection's wire values (AMF0) meet the core's Value.
//
// To the wire: nothing → null, booleans, numbers and texts as they are, lists → strict arrays,
// records → anonymous objects (fields in order). A live object cannot travel and goes as null.
// From the wire: null and undefined → nothing, strings and long strings → text, objects and
// ECMA arrays → records, strict arrays → lists, dates → their milliseconds as a number; read
// straight from the received bytes (the views of the decoded message).

#include "model/Value.h"
#include "rtmp/Amf0.h"

#include <span>
#include <vector>

namespace quillo {

rtmp::AmfValue toAmf(const Value& value);
Value fromAmf(rtmp::AmfView value);

std::vector<rtmp::AmfValue> toAmfList(const List& values);
List fromAmfList(std::span<const rtmp::AmfView> values);

} // namespace quillo
