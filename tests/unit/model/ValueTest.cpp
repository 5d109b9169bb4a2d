/*
 * Pins the rules of the loosely typed value: what a missing field equals, how records keep their
 * order, what a copy shares and how texts, numbers and flags convert. The last test applies them
 * to a room's type.
 */
#include "model/RoomRecord.h"
#include "model/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace quillo {
namespace {

TEST(Value, AbsentFieldIsNothingAndUnequalToEveryText)
{
    Value record = Record { { "a", "1" } };
    EXPECT_TRUE(record["missing"].isNothing());
    EXPECT_FALSE(record["missing"] == "");
    // Indexing a value that is not a record gives nothing instead of failing.
    EXPECT_FALSE(Value()["a"] == "1");
    EXPECT_TRUE(record["a"] == "1");
}

TEST(Value, EmptyRecordDiffersFromNothing)
{
    EXPECT_FALSE(Value(Record {}) == Value());
    EXPECT_TRUE(Value(Record {}).isRecord());
}

TEST(Value, RecordKeepsInsertionOrderAndPositionOnUpdate)
{
    Record record { { "b", 1 }, { "a", 2 } };
    record.set("c", 3);
    // "b" exists, so its value is replaced in place and the order stays b, a, c.
    record.set("b", 4);
    std::vector<std::string> names;
    for (const auto& [name, value] : record)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string> { "b", "a", "c" }));
    EXPECT_EQ(record["b"], Value(4));
}

TEST(Value, ListsAndRecordsAreCopiedObjectsShared)
{
    struct Box : Object {
        int n { 0 };
    };
    auto box = std::make_shared<Box>();
    Value original = Record { { "list", List { 1, 2 } }, { "box", box } };
    // Changing the list in the copy leaves the original's two elements alone, while the box is one
    // object seen through both.
    Value copy = original;
    copy.record().set("list", List { 3 });
    copy["box"].as<Box>()->n = 5;
    EXPECT_EQ(original["list"].asList().size(), 2u);
    EXPECT_EQ(box->n, 5);
    EXPECT_EQ(original["box"].as<Box>().get(), box.get());
}

TEST(Value, LooseConversions)
{
    struct Case {
        Value value;
        double number; // NaN means "not a number"
        const char* text;
        bool flag;
    };
    const double nan = std::nan("");
    // Blanks around a number are ignored for the number but kept in the text, and "1x" is no
    // number because the whole text must parse. Among these texts only "true" sets the flag; "12"
    // does not, though the number 12 does.
    const Case cases[] = {
        { "0", 0, "0", false },
        { " 12 ", 12, " 12 ", false },
        { "", 0, "", false },
        { "abc", nan, "abc", false },
        { "1x", nan, "1x", false },
        { "true", nan, "true", true },
        { 3.5, 3.5, "3.5", true },
        { 12, 12, "12", true },
        { true, 1, "true", true },
        { Value(), nan, "", false },
        { Record {}, nan, "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double n = c.value.toNumber();
        // NaN is unequal even to itself, so it needs its own check.
        if (std::isnan(c.number))
            EXPECT_TRUE(std::isnan(n));
        else
            EXPECT_EQ(n, c.number);
        EXPECT_EQ(c.value.toText(), c.text);
        EXPECT_EQ(c.value.toFlag(), c.flag);
    }
}

TEST(RoomRecord, TypeZeroGetsTheRoomView)
{
    EXPECT_TRUE(hasRoomView(RoomRecord { { "type", "0" } }));
    EXPECT_TRUE(hasRoomView(RoomRecord { { "type", 0 } }));
    EXPECT_FALSE(hasRoomView(RoomRecord { { "type", "1" } }));
    EXPECT_FALSE(hasRoomView(RoomRecord { { "id", 1 } })); // type never set
}

} // namespace
} // namespace quillo
