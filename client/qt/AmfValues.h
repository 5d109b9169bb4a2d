#pragma once
// The one place where the conference connection's wire values (AMF0) meet the core's Value.
//
// To the wire: nothing → null, booleans, numbers and texts as they are, lists → strict arrays,
// records → anonymous objects (fields in order). A live object cannot travel and goes as null.
// From the wire: null and undefined → nothing, strings and long strings → text, objects and
// ECMA arrays → records, strict arrays → lists, dates → their milliseconds as a number.

#include "model/Value.h"
#include "rtmp/Amf0.h"

#include <vector>

namespace quillo {

rtmp::AmfValue toAmf(const Value& value);
Value fromAmf(const rtmp::AmfValue& value);

std::vector<rtmp::AmfValue> toAmfList(const List& values);
List fromAmfList(const std::vector<rtmp::AmfValue>& values);

} // namespace quillo
