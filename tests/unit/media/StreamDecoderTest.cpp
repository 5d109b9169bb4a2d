/*
 * Feeds H.264 test streams to a StreamDecoder and checks two results: which pictures come out and
 * which lines reach the problem log. The test encoder stamps a running counter into its pictures,
 * so a test can tell exactly which ones were shown, and a smeared picture gives itself away by a
 * stamp that does not read back. Each decoder gets its log from a Recorder, declared first so that
 * it outlives the decoder. A decoder needs the stream's header before its pictures, and the tests
 * vary that order, damage packets or switch streams in between.
 */
#include "MediaTestStream.h"
#include "media/FrameStamp.h"
#include "media/StreamDecoder.h"
#include "rtmp/Flv.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillo::media {
namespace {

using test::EncodedStream;

struct Recorder {
    // The callback captures this, so a Recorder must stay where it was built: a copy would go on
    // writing into the lines of the first one.
    ProblemLog log { [this](const std::string& line) { lines.push_back(line); } };
    std::vector<std::string> lines;
};

// Gives nothing both for a missing picture and for one whose stamp cannot be read, so the callers
// list just the pictures that read back.
std::optional<std::uint32_t> counterOf(const StreamDecoder::Output& out)
{
    if (!out.picture)
        return std::nullopt;
    auto stamp = readStamp(*out.picture);
    return stamp ? std::optional(stamp->counter) : std::nullopt;
}

TEST(StreamDecoder, DamagedPacketsShowNothingNewUntilTheNextKeyFrame)
{
    struct Damage {
        const char* name;
        std::function<void(FlvTag&)> apply;
    };
    // The first five bytes of an H.264 video tag are its header: frame type and codec, packet
    // type, then three bytes of time offset. Resizing to 5 therefore leaves a header without data,
    // byte 1 is the packet type, and byte 5 begins the big-endian length of the first unit, which
    // 0x7F makes far larger than the packet.
    const std::vector<Damage> damages {
        { "truncated", [](FlvTag& t) { t.body.resize(t.body.size() / 2); } },
        { "header only", [](FlvTag& t) { t.body.resize(5); } },
        { "bytes flipped",
            [](FlvTag& t) {
                // Starting at 12 spares the tag header and the start of the data, so the packet
                // still looks like a picture and the damage sits in its coded content.
                for (std::size_t i = 12; i < t.body.size(); i += 7)
                    t.body[i] ^= std::byte { 0x5A };
            } },
        { "length past the end", [](FlvTag& t) { t.body[5] = std::byte { 0x7F }; } },
        { "empty body", [](FlvTag& t) { t.body.clear(); } },
        { "unknown packet type", [](FlvTag& t) { t.body[1] = std::byte { 9 }; } },
    };
    for (const Damage& damage : damages) {
        Recorder recorder;
        StreamDecoder decoder(recorder.log);
        EncodedStream stream;
        decoder.decode(stream.header());
        std::vector<std::uint32_t> shown;
        for (int n = 0; n < 30; ++n) {
            FlvTag tag = stream.next();
            // Packet 4 arrives intact between two damaged ones but builds on the lost packet 3, so
            // it must not be shown either. The second damage also gives the log a chance to repeat
            // itself.
            if (n == 3 || n == 5)
                damage.apply(tag);
            if (auto counter = counterOf(decoder.decode(tag)))
                shown.push_back(*counter);
        }
        // Pictures 0–2 before the damage, none of the smeared ones after it, all from the key
        // frame at 12 on. Every picture shown reads back whole.
        std::vector<std::uint32_t> expected { 0, 1, 2 };
        for (std::uint32_t n = 12; n < 30; ++n)
            expected.push_back(n);
        EXPECT_EQ(shown, expected) << damage.name;
        EXPECT_LE(recorder.lines.size(), 1u) << damage.name << ": the same problem is logged once";
    }
}

TEST(StreamDecoder, PacketsBeforeAnySequenceHeaderAreLoggedOnce)
{
    Recorder recorder;
    StreamDecoder decoder(recorder.log);
    EncodedStream stream;
    // These five packets include the key frame at 0, which is lost for good because no parameter
    // sets were there to decode it.
    for (int n = 0; n < 5; ++n)
        EXPECT_FALSE(decoder.decode(stream.next()).picture);
    EXPECT_EQ(recorder.lines, (std::vector<std::string> { "H.264 pictures before any sequence header" }));

    // A late header: pictures come from the next key frame.
    decoder.decode(stream.header());
    std::vector<std::uint32_t> shown;
    // Packets 5 to 11 build on the key frame missed above, so the first picture is 12, and 13 is
    // the last one fed.
    for (int n = 5; n < 14; ++n)
        if (auto counter = counterOf(decoder.decode(stream.next())))
            shown.push_back(*counter);
    EXPECT_EQ(shown, (std::vector<std::uint32_t> { 12, 13 }));
}

TEST(StreamDecoder, AStreamThatChangesSizeGoesOnAtTheNewSize)
{
    Recorder recorder;
    StreamDecoder decoder(recorder.log);
    EncodedStream big(320, 240);
    decoder.decode(big.header());
    auto first = decoder.decode(big.next());
    ASSERT_TRUE(first.picture);
    EXPECT_EQ(first.picture->width, 320);

    EncodedStream small(160, 120);
    // The second header goes to the same decoder, which has to drop the old size and decode the
    // next key frame at the new one.
    decoder.decode(small.header());
    auto second = decoder.decode(small.next());
    ASSERT_TRUE(second.picture);
    EXPECT_EQ(second.picture->width, 160);
    EXPECT_EQ(second.picture->height, 120);
    EXPECT_TRUE(readStamp(*second.picture));

    // Back to the first size without a new header: the decoder's own parameter sets no longer
    // fit, and whatever it makes of it must not crash.
    for (int n = 0; n < 3; ++n)
        decoder.decode(big.next());
    // Three packets that do not fit may give one line at most, since a repeated problem is logged
    // once.
    EXPECT_TRUE(recorder.lines.size() <= 1);
}

TEST(StreamDecoder, BadSequenceHeadersAndForeignCodecsAreLogged)
{
    Recorder recorder;
    StreamDecoder decoder(recorder.log);
    auto body = [](std::initializer_list<int> values) {
        rtmp::Bytes out;
        for (int v : values)
            out.push_back(static_cast<std::byte>(v));
        return out;
    };
    // 0x17 is a key frame (1) in H.264 (7), and the 0 after it marks a sequence header. In the
    // next two tags the codec is the low half of the video byte (0x12 gives 2) and the high half
    // of the audio byte (0x2F gives 2).
    decoder.decode({ FlvTag::Kind::Video, 0, body({ 0x17, 0, 0, 0, 0, 1, 2, 3 }) }); // a broken record
    decoder.decode({ FlvTag::Kind::Video, 0, body({ 0x12, 1, 2, 3 }) }); // Sorenson H.263
    decoder.decode({ FlvTag::Kind::Audio, 0, body({ 0x2F, 1, 2, 3 }) }); // MP3
    decoder.decode({ FlvTag::Kind::Audio, 0, {} });
    decoder.decode({ FlvTag::Kind::Data, 0, body({ 1, 2, 3 }) }); // metadata is ignored
    // Five tags give four lines, in the order fed; the empty audio tag is the one too short.
    EXPECT_EQ(recorder.lines,
        (std::vector<std::string> {
            "bad H.264 sequence header", "video codec 2 is not played", "audio codec 2 is not played", "audio tag too short" }));
}

} // namespace
} // namespace quillo::media
