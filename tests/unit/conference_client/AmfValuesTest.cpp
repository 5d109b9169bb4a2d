// The conversion between the core's values and the wire's AMF0 values.

#include "client/conference/AmfValues.h"

#include <gtest/gtest.h>

#include <chrono>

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
    const Case cases[] = {
        { Value(), AmfType::Null }, { true, AmfType::Boolean }, { 12, AmfType::Number }, { "anna", AmfType::String },
        { List { "a", 1 }, AmfType::StrictArray }, { Record { { "id", "7" } }, AmfType::Object },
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
    const Record entry {
        { "id", "7" },
        { "pseudo", "anna" },
        { "appId", 3 },
        { "webcam", "true" },
        { "nested", Record { { "list", List { true, "x" } } } },
    };
    const Value back = received(toAmf(entry));
    EXPECT_EQ(back, Value(entry));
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

TEST(AmfValues, RepeatsAreFoundWhateverTheNameLength)
{
    // Names of every length the name filter reads differently (none, a few bytes, a word, more),
    // and long ones that differ only in the middle; each comes once more at the end.
    const std::string middle(20, 'm');
    const std::vector<std::string> names { "", "a", "ab", "abc", "abcd", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghijklmnop",
        "abcdefghijklmnopq", "head----" + middle + "x----tail", "head----" + middle + "y----tail",
        "head----" + middle + "z----tail" };
    AmfObject object;
    for (std::size_t i = 0; i < names.size(); ++i)
        object.append(names[i], AmfValue(static_cast<double>(i)));
    for (std::size_t i = names.size(); i-- > 0;)
        object.append(names[i], AmfValue("again"));
    const Record record = received(AmfValue::makeObject(object)).asRecord();
    ASSERT_EQ(record.size(), names.size());
    std::size_t i = 0;
    for (const auto& [name, value] : record) {
        EXPECT_EQ(name, names[i++]);
        EXPECT_EQ(value, Value("again")) << "\"" << name << "\"";
    }
}

TEST(AmfValues, AnObjectOfAHundredAndFiftyThousandMembersArrivesInLinearTime)
{
    // 1.5 MB, inside what a client accepts; every name is new but the last three, which repeat
    // the first, a middle and the last one. Scanning the record for each member would take
    // minutes here; a linear pass takes a small fraction of a second even under the sanitizers.
    constexpr int kMembers = 150'000;
    AmfObject object;
    for (int i = 0; i < kMembers; ++i)
        object.append("m" + std::to_string(i), AmfValue(i));
    for (int i : { 0, kMembers / 2, kMembers - 1 })
        object.append("m" + std::to_string(i), AmfValue("again"));
    const auto bytes = rtmp::encode(AmfValue::makeObject(object));
    auto doc = rtmp::decode(bytes);
    ASSERT_TRUE(doc.ok());
    const auto started = std::chrono::steady_clock::now();
    const Record record = fromAmf(doc->root()).asRecord();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_EQ(record.size(), static_cast<std::size_t>(kMembers));
    EXPECT_EQ(record.begin()->first, "m0");
    EXPECT_EQ(record["m0"], Value("again"));
    EXPECT_EQ(record["m75000"], Value("again"));
    EXPECT_EQ(record["m149999"], Value("again"));
    EXPECT_EQ(record["m74999"], Value(74999));
}

TEST(AmfValues, RepeatsAreFoundOnEitherSideOfTheFilterSize)
{
    for (int members : { 47, 48, 49, 200 }) {
        AmfObject object;
        for (int i = 0; i < members; ++i)
            object.append("n" + std::to_string(i), AmfValue(i));
        object.append("n0", AmfValue("again"));
        const Record record = received(AmfValue::makeObject(object)).asRecord();
        EXPECT_EQ(record.size(), static_cast<std::size_t>(members)) << members;
        EXPECT_EQ(record.begin()->first, "n0") << members;
        EXPECT_EQ(record["n0"], Value("again")) << members;
    }
}

TEST(AmfValues, ContainersInsideListsAndRecordsArriveWhole)
{
    const Value nested = List { Record { { "id", "7" }, { "tags", List { "a", List {}, Record {} } } }, List { 1, List { 2 } },
        Record {}, "last" };
    EXPECT_EQ(received(toAmf(Record { { "list", nested }, { "after", true } })),
        Value(Record { { "list", nested }, { "after", true } }));
}

} // namespace
} // namespace quillo
