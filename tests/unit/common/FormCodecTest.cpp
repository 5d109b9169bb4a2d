/*
 * Checks the codec for form-encoded bodies and the counted lists built on top of it. Encoding is
 * compared with literal texts and with a plain byte-by-byte version of the rule; decoding is
 * checked for order, errors and limits, and a round trip joins the two. A counted list puts the
 * entry's index behind each field name and closes with "cant", the number of entries; the reading
 * tests take the same layout from decoded fields.
 */
#include <cctype>
#include <cstdint>

#include <gtest/gtest.h>

#include "common/FormCodec.h"

namespace quillo::form {
namespace {

TEST(FormCodec, EncodesEveryByteThatIsNotPlainAsPercentHex)
{
    // The tilde is escaped and the asterisk is not, as form encoding wants it, unlike the general
    // rule for URLs.
    EXPECT_EQ(encodeComponent("abc-XYZ_0.9*~"), "abc-XYZ_0.9*%7E");
    EXPECT_EQ(encodeComponent("a b&c=d%e+f"), "a+b%26c%3Dd%25e%2Bf");
    EXPECT_EQ(encodeComponent("ü\n"), "%C3%BC%0A");
    EXPECT_EQ(encode({ { "status", "ok" }, { "roomname", "A&B" } }), "status=ok&roomname=A%26B");
    EXPECT_EQ(encode({}), "");
}

TEST(FormCodec, DecodesPairsInOrder)
{
    struct Case {
        const char* body;
        Fields fields;
    };
    // The rules behind the rows: a piece without "=" is a name with an empty value, empty pieces
    // between or after "&" are skipped, only the first "=" splits, and escapes count in names and
    // with hex digits of either case. The NUL is built by length, since a literal would end at it.
    const std::vector<Case> cases {
        { "", {} },
        { "a=1", { { "a", "1" } } },
        { "a=1&b=2&a=3", { { "a", "1" }, { "b", "2" }, { "a", "3" } } },
        { "a=&b", { { "a", "" }, { "b", "" } } },
        { "a=1&&b=2&", { { "a", "1" }, { "b", "2" } } },
        { "x=a+b%20c", { { "x", "a b c" } } },
        { "x=%c3%BC%2b", { { "x", "ü+" } } },
        { "x=a=b", { { "x", "a=b" } } },
        { "%61%62=%00", { { "ab", std::string(1, '\0') } } },
    };
    for (const auto& c : cases) {
        auto result = decode(c.body);
        EXPECT_TRUE(result.ok()) << c.body;
        EXPECT_EQ(result.fields, c.fields) << c.body;
    }
}

TEST(FormCodec, ReportsMalformedAndOversizedInputAsErrors)
{
    // In order: 64 bytes of body, 3 fields, 4 bytes of name, 8 bytes of value. Each limit is
    // passed by just one in a case below.
    Limits limits { 64, 3, 4, 8 };
    struct Case {
        std::string body;
        DecodeError error;
    };
    // An escape may not reach across the "&" that ends its field, as in "a=%4&b=1". The 65 letters
    // would also be too long for a name, but the size of the body is judged first.
    const std::vector<Case> cases {
        { "a=%", DecodeError::BadEscape },
        { "a=%4", DecodeError::BadEscape },
        { "a=%G0", DecodeError::BadEscape },
        { "a=%4&b=1", DecodeError::BadEscape },
        { "=1", DecodeError::EmptyName },
        { "a=1&b=2&c=3&d=4", DecodeError::TooManyFields },
        { "abcde=1", DecodeError::NameTooLong },
        { "a=123456789", DecodeError::ValueTooLong },
        { "a=%41%41%41%41%41%41%41%41%41", DecodeError::ValueTooLong },
        { std::string(65, 'a'), DecodeError::BodyTooLarge },
    };
    for (const auto& c : cases) {
        auto result = decode(c.body, limits);
        EXPECT_EQ(result.error, c.error) << c.body;
        EXPECT_TRUE(result.fields.empty()) << "nothing half-decoded: " << c.body;
        EXPECT_STRNE(describe(result.error), "");
    }
    EXPECT_TRUE(decode("abcd=12345678", limits).ok()) << "limits are inclusive";
    EXPECT_TRUE(decode("a=%41%41%41%41%41%41%41%41", limits).ok()) << "lengths count decoded bytes";
}

TEST(FormCodec, EveryByteRoundTrips)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    // The first field has all 256 byte values in its name and its value, so an "=", "&" or "%"
    // left unescaped would split or change it.
    const Fields fields { { all, all }, { "quotes\"'`", "'; DROP TABLE rooms; --" }, { "é", "line\r\nnext" } };
    // The limits are given here to leave room: name and value are 256 bytes once decoded, well
    // under 1024.
    auto result = decode(encode(fields), Limits { 1 << 20, 10, 1024, 1024 });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.fields, fields);
}

TEST(FormCodec, AppendsEveryByteAfterWhatIsThere)
{
    // Byte by byte against the rule itself, on texts of every length from 0 to 300 (the encoder
    // grows its output ahead and cuts it back), after text already in the output.
    auto expected = [](std::string_view text) {
        std::string out;
        // Taken as unsigned char because a negative char is not allowed for isalnum() and would
        // give a negative index into the hex digits.
        for (unsigned char c : text) {
            // The bound keeps out bytes from 0x80 up, which isalnum() may call letters in some
            // locales.
            const bool plain = std::isalnum(c) && c < 0x80;
            if (plain || c == '*' || c == '-' || c == '.' || c == '_')
                out.push_back(static_cast<char>(c));
            else if (c == ' ')
                out.push_back('+');
            else
                out += "%" + std::string(1, "0123456789ABCDEF"[c >> 4]) + std::string(1, "0123456789ABCDEF"[c & 0xF]);
        }
        return out;
    };
    std::string text;
    for (int length = 0; length <= 300; ++length) {
        std::string out = "head=";
        appendComponent(out, text);
        ASSERT_EQ(out, "head=" + expected(text)) << "length " << length;
        // Added after the check, so the text has exactly "length" bytes when it is compared. As 37
        // is odd, the first 256 steps give each byte value once: 11, 48, 85 and so on.
        text.push_back(static_cast<char>((length * 37 + 11) % 256));
    }
    // Mostly letters and blanks, as replies are, with one byte that needs an escape at each place
    // of texts up to 70 bytes: runs of kept bytes are written a block at a time, so each place
    // of the escape within and across blocks gets its turn.
    for (const char escaped : { '&', '%', '+', '\x00', '\x7f', '\x80', '\xff', '@', '[', '`', '{', '/', ':' }) {
        for (std::size_t length = 0; length <= 70; ++length) {
            std::string plain;
            // The text has 33 characters, so the index never reaches its closing NUL.
            for (std::size_t i = 0; i < length; ++i)
                plain.push_back("Room for talking *-._ 09 AZ az Zz"[i % 33]);
            // The last round, with "at" equal to the length, replaces nothing and checks the text
            // without the extra escape.
            for (std::size_t at = 0; at <= length; ++at) {
                std::string withEscape = plain;
                if (at < length)
                    withEscape[at] = escaped;
                std::string out = "x";
                appendComponent(out, withEscape);
                ASSERT_EQ(out, "x" + expected(withEscape)) << "length " << length << " escape at " << at;
            }
        }
    }
}

TEST(CountedList, WritesNumbersAsDecimal)
{
    std::string body;
    CountedListWriter list(body);
    // INT64_MIN has no positive counterpart, so a writer that negates first and then prints the
    // digits would overflow on it.
    for (std::int64_t value : { std::int64_t { 0 }, std::int64_t { 42 }, std::int64_t { -7 }, INT64_MAX, INT64_MIN }) {
        list.addNumber("n", value);
        list.next();
    }
    list.finish();
    EXPECT_EQ(body, "n0=0&n1=42&n2=-7&n3=9223372036854775807&n4=-9223372036854775808&cant=5");
}

TEST(FormCodec, FindGivesTheFirstField)
{
    Fields fields { { "a", "1" }, { "b", "2" }, { "a", "3" } };
    EXPECT_EQ(find(fields, "a"), "1");
    EXPECT_EQ(find(fields, "b"), "2");
    EXPECT_FALSE(find(fields, "c"));
}

TEST(CountedList, WritesCantAfterTheEntries)
{
    std::string body = "status=ok";
    CountedListWriter list(body);
    list.add("roomname", "Lobby");
    list.add("owner", "quillo");
    // next() ends the entry: fields added afterwards carry the next index, and the count goes up
    // by one.
    list.next();
    list.add("roomname", "A&B");
    list.add("owner", "anna");
    list.next();
    list.finish();
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(body, "status=ok&roomname0=Lobby&owner0=quillo&roomname1=A%26B&owner1=anna&cant=2");

    // With nothing in the body yet, the first field gets no "&" in front of it.
    std::string empty;
    CountedListWriter none(empty);
    none.finish();
    EXPECT_EQ(empty, "cant=0");
}

TEST(CountedList, LongListsAndUnfinishedListsHoldJustWhatWasWritten)
{
    // The writer grows the body ahead of itself: a list of many KiB matches the same fields
    // encoded one by one, and a writer that ends without finish() leaves no room behind.
    Fields fields { { "status", "ok" } };
    std::string body = "status=ok";
    {
        // The writer lives in its own block because the body has its true length only once the
        // writer is gone; the comparison has to come after that.
        CountedListWriter list(body);
        for (std::size_t i = 0; i < 300; ++i) {
            // Lengths run from 0 to 96 letters and start again, so entries end at ever different
            // places in the grown body. The " & " makes each value need escapes.
            const std::string value = std::string(i % 97, 'x') + " & " + std::to_string(i);
            fields.push_back({ "text" + std::to_string(i), value });
            list.add("text", value);
            list.next();
        }
        EXPECT_EQ(list.count(), 300u);
    }
    EXPECT_EQ(body, encode(fields));
    fields.push_back({ "cant", "300" });
    std::string finished;
    CountedListWriter list(finished);
    for (std::size_t i = 0; i < 300; ++i) {
        // Shifted by one, because the first field is the status; the "cant" just added lies behind
        // the 300 values and is not reached.
        list.add("text", fields[i + 1].value);
        list.next();
    }
    list.finish();
    EXPECT_EQ("status=ok&" + finished, encode(fields));
}

TEST(CountedList, ReadsCountOrNothing)
{
    struct Case {
        const char* body;
        std::size_t size;
    };
    // A number too large for the type still counts as a number and is cut to the cap of 100, while
    // text that is not wholly digits counts as 0.
    const std::vector<Case> cases {
        { "", 0 },
        { "cant=0", 0 },
        { "cant=3", 3 },
        { "cant=abc", 0 },
        { "cant=-1", 0 },
        { "cant=2x", 0 },
        { "cant=", 0 },
        { "cant=99999999999999999999999", 100 },
        { "cant=500", 100 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(countedListSize(decode(c.body).fields, 100), c.size) << c.body;
}

TEST(CountedList, ReadsEntriesWithAbsentFieldsWhenCantPromisesMore)
{
    // Two rows are promised and only index 0 is there. "roomname01" is not index 1, index 7 lies
    // beyond the count, the second "roomname0" does not replace the first, and "x" is no column
    // that was asked for.
    auto fields = decode("cant=2&roomname0=Lobby&owner0=quillo&roomname01=wrong&roomname7=beyond&roomname0=second&x1=y").fields;
    auto rows = readCountedList(fields, { "roomname", "owner" });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (CountedRow { "Lobby", "quillo" }));
    EXPECT_EQ(rows[1], (CountedRow { std::nullopt, std::nullopt }));
    // Without "cant" there are no rows, even if an entry is present.
    EXPECT_TRUE(readCountedList(decode("roomname0=a").fields, { "roomname" }).empty());
}

} // namespace
} // namespace quillo::form
