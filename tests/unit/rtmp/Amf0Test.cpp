/*
 * Checks the AMF0 codec by building values, encoding them to bytes and decoding them again, with
 * fixed byte strings as a second witness. Decoding gives a result to be tested with ok() before
 * its document is used; the document holds on to the bytes, and its views read members straight
 * out of them. toValue() and toValues() copy views back into built values so that both sides can
 * be compared. Other tests feed cut, altered or oversized input and expect an error code or a
 * bounded value.
 */
#include "GoldenFile.h"

#include "rtmp/Amf0.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillo::rtmp {
namespace {

// An entry as it appears in a user list, shared by several tests. Ids and flags are text, even
// "true" and "false"; appId alone is a real number, so one object covers both kinds.
AmfValue participantEntry()
{
    return AmfObject { { "id", "7" }, { "pseudo", "anna" }, { "role", "user" }, { "appId", 3 }, { "webcam", "true" },
        { "audio", "false" }, { "onlineStatus", "true" }, { "streamrotation", "false" }, { "room", "12" },
        { "PeerID", "00:11:22:33:44:55" } };
}

// Samples where the encodings differ: a 70000 character text is beyond the 65535 a plain string
// can state and turns into a long string, while makeLongString() keeps the long form for a short
// text. The object end stands here as a value of its own, which a member of an object can't be.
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
        AmfValue::makeStrictArray(
            { AmfValue(1), AmfValue("two"), AmfValue::null(), participantEntry(), AmfValue::makeStrictArray({}) }),
        AmfObject { { "nested", AmfObject { { "deeper", AmfValue::makeStrictArray({ AmfValue::makeEcmaArray() }) } } } },
    };
}

TEST(Amf0, EveryTypeRoundTrips)
{
    for (const AmfValue& v : everyType()) {
        // The text is cut to 80 characters because one sample would otherwise print 70000.
        SCOPED_TRACE(v.toDebugString().substr(0, 80));
        const Bytes wire = encode(v);
        // encodedSize() has to match the bytes written exactly, and consumed() has to reach the
        // last of them; size() counts top-level values, so a nested object still gives 1.
        EXPECT_EQ(wire.size(), encodedSize(v));
        auto back = decode(wire);
        ASSERT_TRUE(back.ok()) << toString(back.error().code);
        EXPECT_EQ(back->root().toValue(), v);
        EXPECT_EQ(back->root().toDebugString(), v.toDebugString());
        EXPECT_EQ(back->consumed(), wire.size());
        EXPECT_EQ(back->size(), 1u);
    }
}

TEST(Amf0, KnownWireForms)
{
    struct Case {
        AmfValue value;
        const char* hex;
    };
    // A round trip would also pass if encoder and decoder shared a mistake, so the bytes are fixed
    // here. "hello" is marker 02, length 0005, then five letters. The object writes b before a, as
    // inserted, and closes with 000009; the strict array states its count, 2, and has no closing
    // bytes.
    const Case cases[] = {
        { AmfValue(1.0), "003ff0000000000000" },
        { AmfValue(true), "0101" },
        { AmfValue("hello"), "02000568656c6c6f" },
        { AmfValue::makeLongString("ab"), "0c000000026162" },
        { AmfValue::null(), "05" },
        { AmfValue::undefined(), "06" },
        { AmfValue::makeDate(0, 0), "0b00000000000000000000" },
        { AmfObject { { "b", 1 }, { "a", true } },
            "0300016200"
            "3ff0000000000000"
            "0001610101"
            "000009" },
        { AmfValue::makeEcmaArray(AmfObject { { "k", AmfValue::null() } }), "080000000100016b05000009" },
        { AmfValue::makeStrictArray({ AmfValue::undefined(), AmfValue(false) }), "0a00000002060100" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::hex(encode(c.value)), c.hex) << c.value.toDebugString();
    }
}

TEST(Amf0, LongTextBecomesLongString)
{
    // 0x10000 is 65536, one more than a two-byte length can hold; 0xFFFF still fits. The type is
    // settled when the value is built, before any encoding.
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
    // The order stays z, a, m and "new" lands at index 3. Once z is erased the others move up, so
    // a is first after decoding.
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
    EXPECT_EQ(back->root().at(0).key(), "a");
    EXPECT_EQ(back->root().getString("new"), "x");
    EXPECT_EQ(back->root().getNumber("missing", 9), 9);
}

TEST(Amf0, ObjectJoinedFromEncodedMembersIsTheEncodedObject)
{
    // Every type as a member value, and a key longer than AMF0 allows (cut like encode() does).
    AmfObject object;
    std::size_t i = 0;
    // The object end is left out because inside an object its marker would close the object. The
    // counter gives each member a key of its own, m0 to m16.
    for (const AmfValue& value : everyType())
        if (value.type() != AmfType::ObjectEnd)
            object.append("m" + std::to_string(i++), value);
    object.append(std::string(70000, 'k'), AmfValue("long key"));
    Bytes joined(std::begin(kAmfObjectStart), std::end(kAmfObjectStart));
    // Joining start bytes, members and end bytes by hand has to give the same bytes as encoding
    // the whole object, so that members encoded separately can be put together later without
    // encoding them again.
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
    // Starts with the empty prefix and stops one byte short of the whole. Input that merely ends
    // too early has to be reported as truncated, not as malformed, wherever the cut falls.
    for (std::size_t n = 0; n < wire.size(); ++n) {
        auto r = decode(ByteSpan(wire).first(n));
        ASSERT_FALSE(r.ok()) << "prefix of " << n << " bytes decoded";
        EXPECT_EQ(r.error().code, ErrorCode::AmfTruncated);
    }
}

TEST(Amf0, CorruptedBytesNeverCrash)
{
    const Bytes wire
        = encode(AmfValue::makeStrictArray({ participantEntry(), AmfValue::makeEcmaArray(AmfObject { { "x", 1 } }) }));
    for (std::size_t i = 0; i < wire.size(); ++i) {
        // The low values are type markers, which turn one kind of value into another; 0x7F and
        // 0xFF make lengths and counts huge. Each try changes one byte of a fresh copy.
        for (unsigned char b : { 0x00, 0x03, 0x08, 0x09, 0x0A, 0x0C, 0x7F, 0xFF }) {
            Bytes bad = wire;
            bad[i] = std::byte { b };
            auto r = decode(bad);
            // Decoding may succeed or fail. If it succeeds, the value must not need more than four
            // bytes beyond the input, so an altered count can't inflate it.
            if (r.ok()) {
                EXPECT_LE(encodedSize(r->root().toValue()), bad.size() + 4) << "decoded value larger than its input";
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
    EXPECT_EQ(toValues(*back), values);
    EXPECT_EQ(back->size(), 4u);
    EXPECT_EQ((*back)[0].asString(), "connect");
    EXPECT_TRUE((*back)[3].isNull());
    EXPECT_FALSE((*back)[4]) << "past the end";
    EXPECT_EQ(back->consumed(), wire.size());
    // One value at an offset, as a command body after an AMF3 marker byte is read.
    const SharedBytes shared = makeShared(wire);
    // "connect" takes 1 + 2 + 7 = 10 bytes, so offset 10 is the number. consumed() counts from the
    // offset: 9 bytes, marker and double.
    auto second = decode(shared, {}, 10);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->root().asNumber(), 1);
    EXPECT_EQ(second->consumed(), 9u);
    auto rest = decodeAll(shared, {}, 10);
    ASSERT_TRUE(rest.ok());
    EXPECT_EQ(rest->size(), 3u);
    // Empty input is a valid sequence of no values, but not a valid single value. A start beyond
    // the end is an error too.
    EXPECT_TRUE(decodeAll(ByteSpan()).ok());
    EXPECT_EQ(decodeAll(ByteSpan())->size(), 0u);
    EXPECT_FALSE(decode(ByteSpan()).ok());
    EXPECT_FALSE(decode(shared, {}, wire.size() + 1).ok());
    // A lone string marker with no length behind it spoils the whole sequence, although the four
    // values before it are complete.
    wire.push_back(std::byte { 0x02 });
    EXPECT_FALSE(decodeAll(wire).ok());
}

TEST(Amf0, LimitsHoldForEachValueOfASequence)
{
    // maxElements counts the values of one top-level value (members and items included); each
    // value of a sequence gets the whole budget, and no more.
    AmfLimits limits;
    limits.maxDepth = 3;
    limits.maxElements = 4;
    const AmfValue three = AmfValue::makeStrictArray({ AmfValue(1), AmfValue(2), AmfValue(3) }); // 4 values
    const AmfValue four = AmfValue::makeStrictArray({ AmfValue(1), AmfValue(2), AmfValue(3), AmfValue(4) }); // 5
    const AmfValue atLimit = AmfObject { { "a", AmfObject { { "b", AmfObject { { "c", 1 } } } } } }; // depth 3
    // Five values and four levels, so it breaks both limits. The fourth object is reached as the
    // fourth value, while the count is still allowed, hence the depth error comes first.
    const AmfValue deep = AmfObject { { "d", atLimit } }; // depth 4
    struct Case {
        std::vector<AmfValue> values;
        std::optional<ErrorCode> error;
    };
    // Three times four values make 12 and still pass, because the count starts again with each
    // top-level value; five in one of them fail.
    const Case cases[] = {
        { { three, three, three }, std::nullopt },
        { { three, four }, ErrorCode::AmfTooLarge },
        { { AmfValue("x"), deep }, ErrorCode::AmfTooDeep },
        { { atLimit, AmfValue("x") }, std::nullopt },
    };
    for (const Case& c : cases) {
        Bytes wire;
        encodeAll(c.values, wire);
        auto all = decodeAll(wire, limits);
        ASSERT_EQ(all.ok(), !c.error) << test::hex(wire);
        if (c.error)
            EXPECT_EQ(all.error().code, *c.error);
        else
            EXPECT_EQ(toValues(*all), c.values);
    }
}

TEST(Amf0, TypedAccessFallsBack)
{
    const AmfValue n(5);
    // Typed getters don't convert: the number 5 is neither "5" nor true, and the caller's fallback
    // comes back. Views have to behave the same way as built values.
    EXPECT_EQ(n.asString("none"), "none");
    EXPECT_EQ(n.asBoolean(true), true);
    EXPECT_EQ(n.find("x"), nullptr);
    auto doc = decodeAll(Bytes(encode(n)));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->root().asString("none"), "none");
    EXPECT_EQ(doc->root().asBoolean(true), true);
    EXPECT_FALSE(doc->root().find("x"));
    EXPECT_EQ(doc->root().at(0).type(), AmfType::Undefined);
    const AmfValue s("x");
    EXPECT_EQ(s.asNumber(-1), -1);
    // find() returns a pointer into the temporary entry, valid up to the end of this statement, so
    // it must not be stored.
    EXPECT_EQ(participantEntry().find("pseudo")->asString(), "anna");
}

TEST(Amf0, DebugStringIsCompact)
{
    EXPECT_EQ(participantEntry().toDebugString().substr(0, 24), "{id:\"7\",pseudo:\"anna\",ro");
    EXPECT_EQ(AmfValue::makeStrictArray({ AmfValue(0.25), AmfValue::undefined() }).toDebugString(), "[0.25,undefined]");
}

TEST(AmfView, ReadsMembersInPlace)
{
    const AmfValue list = AmfObject { { "k1", participantEntry() }, { "k2", participantEntry() }, { "n", 5 },
        { "u", AmfValue::undefined() }, { "items", AmfValue::makeStrictArray({ AmfValue("a"), AmfValue(true) }) } };
    const SharedBytes wire = makeShared(encode(list));
    AmfView root;
    {
        auto doc = decode(wire);
        ASSERT_TRUE(doc.ok());
        root = doc->root();
        const AmfDocument kept = *doc; // a copy keeps the views valid after the first one goes
        // Overwriting the result drops the first document while root is still in use. Everything
        // read below relies on the copy made just before.
        doc = Error(ErrorCode::AmfMalformed, "gone");
        ASSERT_TRUE(root.isObject());
        EXPECT_EQ(root.size(), 5u);
        std::vector<std::string> keys;
        for (AmfView member : root)
            keys.emplace_back(member.key());
        EXPECT_EQ(keys, (std::vector<std::string> { "k1", "k2", "n", "u", "items" }));
        // The text is a window into the encoded bytes, not a copy; the two address checks prove
        // it. Such a string_view must not outlive the bytes.
        const std::string_view pseudo = root.find("k2").getString("pseudo");
        EXPECT_EQ(pseudo, "anna");
        EXPECT_GE(reinterpret_cast<const std::byte*>(pseudo.data()), wire->data());
        EXPECT_LT(reinterpret_cast<const std::byte*>(pseudo.data()), wire->data() + wire->size()) << "points into the input";
        EXPECT_EQ(root.getNumber("n"), 5);
        EXPECT_EQ(root.find("k1").find("appId").asNumber(), 3);
        // A missing member tests false; a member that is undefined is there.
        EXPECT_FALSE(root.find("missing"));
        EXPECT_TRUE(root.find("missing").isNullish());
        EXPECT_TRUE(root.find("u"));
        EXPECT_TRUE(root.find("u").isUndefined());
        EXPECT_TRUE(root.contains("u"));
        // Searching inside a number gives a missing view instead of failing, so calls to find()
        // can be chained without a check between them.
        EXPECT_FALSE(root.find("n").find("x"));
        EXPECT_EQ(root.find("n").size(), 0u);
        const AmfView items = root.find("items");
        ASSERT_TRUE(items.isStrictArray());
        EXPECT_EQ(items.size(), 2u);
        EXPECT_EQ(items.at(0).asString(), "a");
        EXPECT_TRUE(items.at(1).asBoolean());
        EXPECT_FALSE(items.at(2));
        EXPECT_EQ(items.at(0).key(), "");
        EXPECT_EQ(root.at(4).key(), "items");
        EXPECT_EQ(root.toValue(), list);
        EXPECT_EQ(kept.root().getString("n", "fallback"), "fallback");
    }
}

TEST(AmfView, DocumentOfBuiltValues)
{
    const AmfValue values[] = { AmfValue("_result"), AmfValue(2), participantEntry() };
    // A document made from built values is read through the same views as a decoded one, so code
    // that takes a document need not know where it came from.
    const AmfDocument doc = AmfDocument::of(values);
    EXPECT_EQ(toValues(doc), std::vector<AmfValue>(std::begin(values), std::end(values)));
    EXPECT_EQ(doc[2].getString("pseudo"), "anna");
    const AmfDocument none;
    EXPECT_EQ(none.size(), 0u);
    // A document without values still has a root to ask for; it tests false, like a missing
    // member.
    EXPECT_FALSE(none.root());
    EXPECT_TRUE(none.begin() == none.end());
}

} // namespace
} // namespace quillo::rtmp
