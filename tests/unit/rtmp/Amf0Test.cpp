#include "GoldenFile.h"

#include "rtmp/Amf0.h"
#include "rtmp/AmfView.h"

#include <gtest/gtest.h>

namespace quillo::rtmp {
namespace {

AmfValue participantEntry()
{
    return AmfObject { { "id", "7" },           { "pseudo", "anna" },     { "role", "user" },
                       { "appId", 3 },          { "webcam", "true" },     { "audio", "false" },
                       { "onlineStatus", "true" }, { "streamrotation", "false" }, { "room", "12" },
                       { "PeerID", "00:11:22:33:44:55" } };
}

std::vector<AmfValue> everyType()
{
    return {
        AmfValue(0.0),
        AmfValue(-1.5),
        AmfValue(1e300),
        AmfValue(true),
        AmfValue(false),
        AmfValue(""),
        AmfValue("text with \"quotes\" and \xc3\xa9"),
        AmfValue::makeLongString("short but long"),
        AmfValue(std::string(70000, 'x')),
        AmfValue::null(),
        AmfValue::undefined(),
        AmfValue::objectEnd(),
        AmfValue::makeDate(1234567890000.0, -60),
        AmfValue::makeObject(),
        participantEntry(),
        AmfValue::makeEcmaArray(AmfObject { { "duration", 0 }, { "width", 320 }, { "encoder", "x" } }),
        AmfValue::makeStrictArray({ AmfValue(1), AmfValue("two"), AmfValue::null(), participantEntry(),
                                    AmfValue::makeStrictArray({}) }),
        AmfObject { { "nested", AmfObject { { "deeper", AmfValue::makeStrictArray({ AmfValue::makeEcmaArray() }) } } } },
    };
}

TEST(Amf0, EveryTypeRoundTrips)
{
    for (const AmfValue& v : everyType()) {
        SCOPED_TRACE(v.toDebugString().substr(0, 80));
        const Bytes wire = encode(v);
        EXPECT_EQ(wire.size(), encodedSize(v));
        std::size_t used = 0;
        auto back = decode(wire, {}, &used);
        ASSERT_TRUE(back.ok()) << toString(back.error().code);
        EXPECT_EQ(*back, v);
        EXPECT_EQ(used, wire.size());
    }
}

TEST(Amf0, KnownWireForms)
{
    struct Case {
        AmfValue value;
        const char* hex;
    };
    const Case cases[] = {
        { AmfValue(1.0), "003ff0000000000000" },
        { AmfValue(true), "0101" },
        { AmfValue("hello"), "02000568656c6c6f" },
        { AmfValue::makeLongString("ab"), "0c000000026162" },
        { AmfValue::null(), "05" },
        { AmfValue::undefined(), "06" },
        { AmfValue::makeDate(0, 0), "0b00000000000000000000" },
        { AmfObject { { "b", 1 }, { "a", true } }, "0300016200" "3ff0000000000000" "0001610101" "000009" },
        { AmfValue::makeEcmaArray(AmfObject { { "k", AmfValue::null() } }), "080000000100016b05000009" },
        { AmfValue::makeStrictArray({ AmfValue::undefined(), AmfValue(false) }), "0a00000002060100" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::hex(encode(c.value)), c.hex) << c.value.toDebugString();
    }
}

TEST(Amf0, LongTextBecomesLongString)
{
    AmfValue v(std::string(0x10000, 'a'));
    EXPECT_EQ(v.type(), AmfType::LongString);
    EXPECT_EQ(encode(v)[0], std::byte { 0x0C });
    AmfValue shortText(std::string(0xFFFF, 'a'));
    EXPECT_EQ(shortText.type(), AmfType::String);
}

TEST(Amf0, ObjectsKeepInsertionOrder)
{
    AmfObject o;
    o.set("z", 1);
    o.set("a", 2);
    o.set("m", 3);
    o.set("a", 4); // replaces in place
    o["new"] = "x";
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o.at(0).first, "z");
    EXPECT_EQ(o.at(1).first, "a");
    EXPECT_EQ(o.at(1).second.asNumber(), 4);
    EXPECT_EQ(o.at(3).first, "new");
    EXPECT_TRUE(o.erase("z"));
    EXPECT_FALSE(o.erase("z"));
    auto back = decode(encode(AmfValue(o)));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->object().at(0).first, "a");
    EXPECT_EQ(back->object().getString("new"), "x");
    EXPECT_EQ(back->object().getNumber("missing", 9), 9);
}

TEST(Amf0, ObjectJoinedFromEncodedMembersIsTheEncodedObject)
{
    // Every type as a member value, and a key longer than AMF0 allows (cut like encode() does).
    AmfObject object;
    std::size_t i = 0;
    for (const AmfValue& value : everyType())
        if (value.type() != AmfType::ObjectEnd)
            object.append("m" + std::to_string(i++), value);
    object.append(std::string(70000, 'k'), AmfValue("long key"));
    Bytes joined(std::begin(kAmfObjectStart), std::end(kAmfObjectStart));
    for (const auto& [key, value] : object)
        encodeMember(key, value, joined);
    joined.insert(joined.end(), std::begin(kAmfObjectEnd), std::end(kAmfObjectEnd));
    EXPECT_EQ(joined, encode(AmfValue(object)));
    Bytes empty(std::begin(kAmfObjectStart), std::end(kAmfObjectStart));
    empty.insert(empty.end(), std::begin(kAmfObjectEnd), std::end(kAmfObjectEnd));
    EXPECT_EQ(empty, encode(AmfValue::makeObject()));
}

TEST(Amf0, EveryTruncationIsAnError)
{
    const AmfValue v = AmfObject { { "entry", participantEntry() },
                                   { "list", AmfValue::makeStrictArray({ AmfValue(1), AmfValue::makeDate(5) }) },
                                   { "long", AmfValue::makeLongString("abc") } };
    const Bytes wire = encode(v);
    for (std::size_t n = 0; n < wire.size(); ++n) {
        auto r = decode(ByteSpan(wire).first(n));
        ASSERT_FALSE(r.ok()) << "prefix of " << n << " bytes decoded";
        EXPECT_EQ(r.error().code, ErrorCode::AmfTruncated);
    }
}

TEST(Amf0, CorruptedBytesNeverCrash)
{
    const Bytes wire = encode(AmfValue::makeStrictArray({ participantEntry(), AmfValue::makeEcmaArray(AmfObject { { "x", 1 } }) }));
    for (std::size_t i = 0; i < wire.size(); ++i) {
        for (unsigned char b : { 0x00, 0x03, 0x08, 0x09, 0x0A, 0x0C, 0x7F, 0xFF }) {
            Bytes bad = wire;
            bad[i] = std::byte { b };
            auto r = decode(bad);
            if (r.ok()) {
                EXPECT_LE(encodedSize(*r), bad.size() + 4) << "decoded value larger than its input";
            }
        }
    }
}

TEST(Amf0, SequencesDecodeInOrder)
{
    Bytes wire;
    const std::vector<AmfValue> values { AmfValue("connect"), AmfValue(1), AmfValue::makeObject(), AmfValue::null() };
    encodeAll(values, wire);
    auto back = decodeAll(wire);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, values);
    wire.push_back(std::byte { 0x02 });
    EXPECT_FALSE(decodeAll(wire).ok());
}

TEST(Amf0, TypedAccessFallsBack)
{
    const AmfValue n(5);
    EXPECT_EQ(n.asString("none"), "none");
    EXPECT_EQ(n.asBoolean(true), true);
    EXPECT_EQ(n.find("x"), nullptr);
    const AmfValue s("x");
    EXPECT_EQ(s.asNumber(-1), -1);
    EXPECT_EQ(participantEntry().find("pseudo")->asString(), "anna");
}

TEST(Amf0, DebugStringIsCompact)
{
    EXPECT_EQ(participantEntry().toDebugString().substr(0, 24), "{id:\"7\",pseudo:\"anna\",ro");
    EXPECT_EQ(AmfValue::makeStrictArray({ AmfValue(0.25), AmfValue::undefined() }).toDebugString(), "[0.25,undefined]");
}

TEST(AmfView, AgreesWithDecodeForEveryType)
{
    for (const AmfValue& v : everyType()) {
        SCOPED_TRACE(v.toDebugString().substr(0, 80));
        const Bytes wire = encode(v);
        auto doc = AmfDocument::parse(wire);
        ASSERT_TRUE(doc.ok());
        EXPECT_EQ(doc->root().toValue(), v);
        EXPECT_EQ(doc->consumed(), wire.size());
    }
}

TEST(AmfView, ReadsMembersWithoutCopies)
{
    const AmfValue list = AmfObject { { "k1", participantEntry() }, { "k2", participantEntry() }, { "n", 5 } };
    const Bytes wire = encode(list);
    auto doc = AmfDocument::parse(wire);
    ASSERT_TRUE(doc.ok());
    const AmfView root = doc->root();
    ASSERT_TRUE(root.isObject());
    EXPECT_EQ(root.size(), 3u);
    std::vector<std::string> keys;
    for (AmfView member : root)
        keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "k1", "k2", "n" }));
    const std::string_view pseudo = root.find("k2").find("pseudo").asString();
    EXPECT_EQ(pseudo, "anna");
    EXPECT_GE(reinterpret_cast<const std::byte*>(pseudo.data()), wire.data());
    EXPECT_LT(reinterpret_cast<const std::byte*>(pseudo.data()), wire.data() + wire.size()) << "points into the input";
    EXPECT_EQ(root.find("n").asNumber(), 5);
    EXPECT_EQ(root.find("k1").find("appId").asNumber(), 3);
    EXPECT_TRUE(root.find("missing").isNullish());
    EXPECT_TRUE(root.find("n").find("x").isNullish());
    EXPECT_EQ(root.find("n").size(), 0u);
}

TEST(AmfView, TruncationsFailLikeDecode)
{
    const Bytes wire = encode(AmfValue::makeStrictArray({ participantEntry(), AmfValue::makeDate(1, 2), AmfValue::makeLongString("x") }));
    for (std::size_t n = 0; n < wire.size(); ++n) {
        auto doc = AmfDocument::parse(ByteSpan(wire).first(n));
        auto value = decode(ByteSpan(wire).first(n));
        ASSERT_FALSE(doc.ok());
        ASSERT_FALSE(value.ok());
        EXPECT_EQ(doc.error().code, value.error().code) << n;
    }
}

} // namespace
} // namespace quillo::rtmp
