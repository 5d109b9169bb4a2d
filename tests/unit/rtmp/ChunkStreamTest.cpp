/*
 * Checks the chunk layer by writing messages with a ChunkWriter into an OutputBuffer, flattening
 * it to wire bytes and feeding those to a ChunkReader, often in small pieces. Both sides remember
 * the previous header of a chunk stream, so messages must be read in the order they were written,
 * and the reader must learn a changed chunk size before the data. Further tests look at who owns
 * payload buffers and at the BufferBudget that several readers, also on different threads, draw
 * from. The last one checks the bodies of control messages.
 */
#include "rtmp/ChunkStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

namespace quillo::rtmp {
namespace {

// Byte i is i * 31 + seed, cut to 8 bits: seed 1 gives 1, 32, 63 and so on. Neighbouring bytes
// differ, and so do bodies with different small seeds, so shifted or swapped payloads show up in a
// comparison.
Bytes pattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::byte(static_cast<unsigned char>(i * 31 + seed));
    return b;
}

struct Sent {
    std::uint32_t csid;
    std::uint8_t type;
    std::uint32_t stream;
    std::uint32_t ts;
    Bytes body;
};

// Feeds the wire bytes to a fresh reader in pieces of the given size and returns the completed
// messages. They own their payloads through shared pointers, so they remain valid after the reader
// is gone.
std::vector<Message> readAll(ByteSpan wire, std::uint32_t readerChunkSize, std::size_t piece)
{
    ChunkReader reader;
    std::vector<Message> out;
    if (readerChunkSize != kDefaultChunkSize) {
        // Tell the reader about the writer's chunk size the way a peer would.
        ChunkWriter w;
        OutputBuffer o;
        // The announcement goes out on chunk stream 2 with message stream 0 and is fed before the
        // data. Otherwise the reader would look for continuation headers at the wrong offsets.
        w.write(o, 2, MessageType::SetChunkSize, 0, 0, control::setChunkSize(readerChunkSize));
        Bytes b = o.flatten();
        EXPECT_TRUE(reader.feed(b, [](Message&&) {}));
    }
    for (std::size_t i = 0; i < wire.size(); i += piece) {
        const bool ok
            = reader.feed(wire.subspan(i, std::min(piece, wire.size() - i)), [&](Message&& m) { out.push_back(std::move(m)); });
        EXPECT_TRUE(ok) << (reader.error() ? reader.error()->detail : "");
        // Stops at the first failure, so one broken message is not reported again for every
        // remaining piece.
        if (!ok)
            break;
    }
    return out;
}

TEST(ChunkStream, WriterAndReaderAgree)
{
    // The chunk stream ids sit at the edges of the header forms: 64 and 319 bound the two-byte
    // form, 320 and 65599 the three-byte form. Likewise 0x01FFFFFE - 0x00FFFFFF is 0x00FFFFFF, the
    // smallest delta that needs the extended field.
    const std::vector<Sent> messages {
        { 3, 20, 0, 0, pattern(0, 1) },
        { 3, 20, 0, 0, pattern(1, 2) },
        { 4, 9, 1, 40, pattern(4096, 3) },
        { 4, 9, 1, 80, pattern(4096, 4) }, // same length and delta: type 2 then type 3
        { 4, 9, 1, 120, pattern(4096, 5) },
        { 4, 9, 1, 160, pattern(12345, 6) }, // length changes: type 1
        { 6, 8, 1, 20, pattern(129, 7) },
        { 6, 8, 1, 0x00FFFFFF, pattern(300, 8) }, // the timestamp needs the extended field
        { 6, 8, 1, 0x01FFFFFE, pattern(300, 9) }, // and so does the delta
        { 6, 8, 1, 0x02FFFFFD, pattern(300, 10) },
        { 64, 18, 2, 5, pattern(200, 11) },
        { 319, 18, 2, 5, pattern(20, 12) },
        { 320, 18, 3, 4, pattern(1000, 13) }, // timestamp goes back: type 0
        { 65599, 8, 0xFFFFFFFF, 0xFFFFFFFF, pattern(128, 14) },
    };
    // With a chunk size of 1, every payload byte gets a chunk of its own; with 65536, even the
    // longest body of 12345 bytes fits into one.
    for (std::uint32_t chunkSize : { 1u, 128u, 4096u, 65536u }) {
        ChunkWriter writer;
        writer.setChunkSize(chunkSize);
        OutputBuffer out;
        for (const Sent& s : messages)
            writer.write(out, s.csid, s.type, s.stream, s.ts, s.body);
        const Bytes wire = out.flatten();
        // Pieces of one byte split every header and every extended timestamp across calls to
        // feed(), while the last size passes everything at once.
        for (std::size_t piece : { std::size_t(1), std::size_t(7), std::size_t(4096), wire.size() }) {
            SCOPED_TRACE("chunk size " + std::to_string(chunkSize) + ", pieces of " + std::to_string(piece));
            auto got = readAll(wire, chunkSize, piece);
            ASSERT_EQ(got.size(), messages.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].chunkStreamId, messages[i].csid) << i;
                EXPECT_EQ(got[i].typeId, messages[i].type) << i;
                EXPECT_EQ(got[i].streamId, messages[i].stream) << i;
                EXPECT_EQ(got[i].timestamp, messages[i].ts) << i;
                EXPECT_TRUE(std::ranges::equal(got[i].body(), messages[i].body)) << i;
            }
        }
    }
}

TEST(ChunkStream, WriterPicksTheSmallestHeader)
{
    ChunkWriter writer;
    OutputBuffer out;
    const Bytes body = pattern(10, 0);
    std::vector<std::size_t> sizes;
    for (std::uint32_t ts : { 0u, 20u, 40u, 60u }) {
        const std::size_t before = out.size();
        writer.write(out, 6, MessageType::Audio, 1, ts, body);
        // The growth of the buffer minus the body is the header. The 10-byte body fits into one
        // chunk, so no continuation headers are mixed in.
        sizes.push_back(out.size() - before - body.size());
    }
    writer.write(out, 6, MessageType::Audio, 1, 60, pattern(11, 0));
    EXPECT_EQ(sizes, (std::vector<std::size_t> { 12, 4, 1, 1 }));
    // The four bodies take 40 bytes and their headers 12 + 4 + 1 + 1 = 18. What is left is the
    // last message, with an 8-byte header and 11 bytes of body.
    EXPECT_EQ(out.size() - 4 * (10 + 0) - 18, 8u + 11u); // type 1 header for the new length
}

TEST(ChunkStream, SharedBodiesAreReferenced)
{
    const SharedBytes body = makeShared(pattern(10000, 1));
    ChunkWriter writer;
    writer.setChunkSize(4096);
    OutputBuffer out;
    writer.write(out, 7, MessageType::Video, 1, 0, body);
    std::size_t referenced = 0;
    // Counts the bytes of segments that point into the shared body; chunk headers live in other
    // segments. The chunks are 4096 + 4096 + 1808 bytes, and a sum of 10000 shows that no payload
    // byte was copied.
    for (std::size_t i = 0; i < out.segmentCount(); ++i)
        if (out.segment(i).owner == body)
            referenced += out.segment(i).length;
    EXPECT_EQ(referenced, 10000u);
    auto got = readAll(out.flatten(), 4096, 100);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::ranges::equal(got[0].body(), *body));
}

TEST(ChunkStream, KeptPayloadsAreNotOverwritten)
{
    ChunkWriter writer;
    OutputBuffer out;
    writer.write(out, 4, MessageType::Video, 1, 0, pattern(300, 1));
    writer.write(out, 4, MessageType::Video, 1, 10, pattern(300, 2));
    writer.write(out, 4, MessageType::Video, 1, 20, pattern(300, 3));
    ChunkReader reader;
    std::vector<SharedBytes> kept;
    std::vector<const std::byte*> buffers;
    const Bytes wire = out.flatten();
    ASSERT_TRUE(reader.feed(wire, [&](Message&& m) {
        // The raw pointers are only compared, not read through. Keeping just the first payload
        // forces a new buffer for the second message, while the second is released after its
        // callback and can serve the third.
        buffers.push_back(m.payload->data());
        if (kept.empty())
            kept.push_back(m.payload);
    }));
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_TRUE(std::ranges::equal(*kept[0], pattern(300, 1)));
    EXPECT_NE(buffers[0], buffers[1]);
    EXPECT_EQ(buffers[1], buffers[2]) << "a buffer no one kept is reused";
}

TEST(ChunkStream, AnnouncedLengthDoesNotReserveMemory)
{
    ChunkLimits limits;
    limits.maxMessageSize = 16 * 1024 * 1024;
    ChunkReader reader(limits);
    // A type 0 header announcing 16 MiB, then one 128-byte chunk.
    Bytes wire { std::byte { 0x04 }, std::byte { 0 }, std::byte { 0 }, std::byte { 0 }, std::byte { 0xFF }, std::byte { 0xFF },
        std::byte { 0xFF }, std::byte { 9 }, std::byte { 1 }, std::byte { 0 }, std::byte { 0 }, std::byte { 0 } };
    const Bytes chunk = pattern(128, 0);
    wire.insert(wire.end(), chunk.begin(), chunk.end());
    // 0xFFFFFF is one below the limit, so the header is accepted, but the message stays incomplete
    // and the handler must not run. Only the 128 bytes that arrived count as buffered.
    EXPECT_TRUE(reader.feed(wire, [](Message&&) { FAIL(); }));
    EXPECT_EQ(reader.bufferedBytes(), 128u);
    EXPECT_EQ(reader.bytesReceived(), wire.size());
}

// One 900-byte video message in 128-byte chunks on chunk stream 4.
Bytes longMessageWire()
{
    ChunkWriter writer;
    OutputBuffer out;
    // 900 bytes are seven chunks of 128 and one of 4, so the wire holds 12 + 900 + 7 = 919 bytes.
    writer.write(out, 4, MessageType::Video, 1, 0, pattern(900, 5));
    return out.flatten();
}

TEST(ChunkStream, SharedBudgetCapsThePartialMessagesOfAllReaders)
{
    const auto budget = std::make_shared<BufferBudget>(1000);
    const Bytes wire = longMessageWire();
    // Four whole chunks: a type 0 header (12 bytes), then type 3 headers (1 byte).
    const ByteSpan head = ByteSpan(wire).first(12 + 128 + 3 * (1 + 128));
    const ByteSpan rest = ByteSpan(wire).subspan(head.size());

    ChunkReader a({}, budget);
    auto b = std::make_unique<ChunkReader>(ChunkLimits {}, budget);
    int messages = 0;
    const auto count = [&](Message&&) { ++messages; };
    ASSERT_TRUE(a.feed(head, count));
    EXPECT_EQ(budget->used(), 512u);

    // The first reader holds 512 bytes and the second needs 512 for the same chunks. The total of
    // 1024 would exceed the 1000 available, so feed() fails partway through.
    EXPECT_FALSE(b->feed(head, count)) << "the second reader would pass the shared cap";
    ASSERT_TRUE(b->error());
    EXPECT_EQ(b->error()->code, ErrorCode::BufferBudgetSpent);
    EXPECT_LE(budget->used(), budget->capacity());

    b.reset(); // its connection is dropped
    // The first reader's message needs up to 900 of the 1000 bytes, so whatever the second one
    // held must be returned first. This is why that reader is a pointer that can be reset in the
    // middle of the test.
    ASSERT_TRUE(a.feed(rest, count)) << "the first reader is not hurt by the second";
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(budget->used(), 0u) << "completed and destroyed readers give everything back";

    // A message of one chunk never touches the budget; an aborted message gives its bytes back.
    ChunkWriter writer;
    OutputBuffer out;
    writer.write(out, 3, MessageType::CommandAmf0, 0, 0, pattern(100, 1));
    ASSERT_TRUE(a.feed(out.flatten(), count));
    EXPECT_EQ(messages, 2);
    ASSERT_TRUE(a.feed(head, count));
    EXPECT_EQ(budget->used(), 512u);
    OutputBuffer abort;
    // The abort travels on chunk stream 2 and names stream 4 in its body, the one holding the
    // partial message.
    writer.write(abort, 2, MessageType::Abort, 0, 0, control::abort(4));
    ASSERT_TRUE(a.feed(abort.flatten(), count));
    EXPECT_EQ(budget->used(), 0u);
}

TEST(ChunkStream, SharedBudgetHoldsAcrossThreads)
{
    // One message of 900 bytes fits into 1500, but two complete ones would need 1800, so the
    // threads compete for the budget.
    const auto budget = std::make_shared<BufferBudget>(1500);
    const Bytes wire = longMessageWire();
    std::atomic<int> completed { 0 }, refused { 0 };
    std::atomic<bool> overdrawn { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                // A new reader in each round returns its bytes when it is destroyed, including
                // those of a message that was refused halfway.
                ChunkReader reader({}, budget);
                bool ok = reader.feed(ByteSpan(wire).first(600), [](Message&&) {});
                if (budget->used() > budget->capacity())
                    overdrawn = true;
                // The second feed is skipped after a failure. Each reader thus ends up either
                // completed or refused once, which makes the sum 4 * 300 = 1200.
                ok = ok && reader.feed(ByteSpan(wire).subspan(600), [&](Message&&) { ++completed; });
                if (!ok)
                    ++refused;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overdrawn);
    EXPECT_EQ(completed + refused, 1200);
    EXPECT_GT(completed, 0);
    EXPECT_EQ(budget->used(), 0u);
}

TEST(ChunkStream, ControlMessageBodies)
{
    EXPECT_EQ(control::setChunkSize(4096), (Bytes { std::byte { 0 }, std::byte { 0 }, std::byte { 0x10 }, std::byte { 0 } }));
    const Bytes bw = control::setPeerBandwidth(2500000, 2);
    ASSERT_EQ(bw.size(), 5u);
    EXPECT_EQ(control::readU32(bw), 2500000u);
    EXPECT_EQ(bw[4], std::byte { 2 });
    const Bytes ping = control::userControl(UserControlEvent::PingRequest, 77);
    EXPECT_EQ(control::readU16(ping), 6);
    EXPECT_EQ(control::readU32(ping, 2), 77u);
    EXPECT_EQ(control::setBufferLength(1, 3000).size(), 10u);
    // The ping body has 2 + 4 = 6 bytes. Reading four bytes at offset 3 would need 7, so the
    // result is empty.
    EXPECT_FALSE(control::readU32(ping, 3).has_value());
}

} // namespace
} // namespace quillo::rtmp
