// The conversion between the core's values and the wire's AMF0 values.

#include "client/conference/AmfValues.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using rtmp::AmfObject;
using rtmp::AmfType;
using rtmp::AmfValue;

// The core value of a wire value as it arrives: encoded, decoded, converted from the bytes.
Value received(const AmfValue& wire)
{
    auto doc = rtmp::decode(rtmp::encode(wire));
    EXPECT_TRUE(doc.ok());
    // A failed decode is already reported above; returning a null value lets the test go on
    // without touching a document that isn't there.
    return doc.ok() ? fromAmf(doc->root()) : Value();
}

TEST(AmfValues, CoreValuesGoOutAsTheirWireTypes)
{
    struct Case {
        Value value;
        AmfType type;
    };
    // An object has no form on the wire and goes out as null, so the receiver can't tell it from
    // an empty value.
    const Case cases[] = {
        { Value(), AmfType::Null },
        { true, AmfType::Boolean },
        { 12, AmfType::Number },
        { "anna", AmfType::String },
        { List { "a", 1 }, AmfType::StrictArray },
        { Record { { "id", "7" } }, AmfType::Object },
        { std::make_shared<Object>(), AmfType::Null }, // a live object cannot travel
    };
    for (const Case& c : cases)
        EXPECT_EQ(toAmf(c.value).type(), c.type) << rtmp::toString(c.type);
}

TEST(AmfValues, WireValuesComeInAsCoreValues)
{
    struct Case {
        AmfValue wire;
        Value value;
    };
    // Several wire types fall together here: undefined becomes null, an ECMA array becomes a
    // record, and a date becomes its plain number of milliseconds. The string of 70000 characters
    // needs the long form, because an ordinary AMF0 string has a 16-bit length and ends at 65535
    // bytes.
    const Case cases[] = {
        { AmfValue::null(), Value() },
        { AmfValue::undefined(), Value() },
        { AmfValue(false), false },
        { AmfValue(2.5), 2.5 },
        { AmfValue("bob"), "bob" },
        { AmfValue::makeLongString(std::string(70000, 'x')), std::string(70000, 'x') },
        { AmfValue::makeEcmaArray(AmfObject { { "pseudo", "bob" } }), Record { { "pseudo", "bob" } } },
        { AmfValue::makeStrictArray({ AmfValue(1), AmfValue::null() }), List { 1, Value() } },
        { AmfValue::makeDate(86400000), 86400000.0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(received(c.wire), c.value) << c.wire.toDebugString();
}

TEST(AmfValues, AParticipantRecordSurvivesTheRoundTripInOrder)
{
    // Mixes strings, a number and nested containers. "webcam" is the string "true" and must not
    // come back as a boolean.
    const Record entry {
        { "id", "7" }, { "pseudo", "anna" }, { "appId", 3 }, { "webcam", "true" },
        { "nested", Record { { "list", List { true, "x" } } } },
    };
    const Value back = received(toAmf(entry));
    EXPECT_EQ(back, Value(entry));
    // The names are gathered in iteration order, so that the order is checked explicitly and not
    // left to the comparison of the records.
    std::vector<std::string> order;
    for (const auto& [name, value] : back.asRecord())
        order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string> { "id", "pseudo", "appId", "webcam", "nested" }));
}

// Appending a=1, b=2, a=3 puts three members on the wire, and the record ends up with two: a=3 in
// first place, then b=2.
TEST(AmfValues, ARepeatedMemberKeepsItsPlaceAndTakesTheLastValue)
{
    AmfObject object;
    object.append("a", AmfValue(1));
    object.append("b", AmfValue(2));
    object.append("a", AmfValue(3));
    const Record record = received(AmfValue::makeObject(object)).asRecord();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record.begin()->first, "a");
    EXPECT_EQ(record["a"], Value(3));
}

TEST(AmfValues, RepeatsAmongManyMembersAreAllFound)
{
    // Sixty names of one shape, then repeats of the first, a middle and the last one.
    AmfObject object;
    // Gives conn1000 to conn1059, names of equal length that differ only in their last digits, so
    // length or a shared beginning can't tell them apart.
    for (int i = 0; i < 60; ++i)
        object.append("conn" + std::to_string(1000 + i), AmfValue(i));
    // 1031 comes twice, so a name that was already replaced once has to be found again. In all 64
    // members are sent and 60 remain.
    for (int i : { 1000, 1031, 1059, 1031 })
        object.append("conn" + std::to_string(i), AmfValue("again " + std::to_string(i)));
    const Record record = received(AmfValue::makeObject(object)).asRecord();
    ASSERT_EQ(record.size(), 60u);
    int i = 0;
    for (const auto& [name, value] : record)
        EXPECT_EQ(name, "conn" + std::to_string(1000 + i++)) << "a repeat keeps the first place";
    EXPECT_EQ(record["conn1000"], Value("again 1000"));
    EXPECT_EQ(record["conn1031"], Value("again 1031"));
    EXPECT_EQ(record["conn1059"], Value("again 1059"));
    // A direct neighbour of a repeated name keeps its own value, which shows that the repeats hit
    // only their own entries.
    EXPECT_EQ(record["conn1030"], Value(30));
}

} // namespace
} // namespace quillo
