// The chat lines a node hands to the web service: batches within their bounds, in order, at most
// one in flight; a full buffer drops and counts, a batch not taken is sent again before newer
// lines. The web service is a stand-in for the HTTP port: the test answers each batch itself.

#include "conference/ChatHistory.h"

#include "common/FormCodec.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillo::conference {
namespace {

struct Sent {
    std::vector<std::string> texts;
    std::vector<std::string> keys;
    ChatHistoryOutbox::Reply reply;
};

class ChatHistoryOutboxTest : public ::testing::Test {
protected:
    ChatHistoryOutbox make(ChatHistoryOptions options)
    {
        options.delay = std::chrono::milliseconds(0);
        options.retry = std::chrono::milliseconds(0);
        return ChatHistoryOutbox(
            io,
            [this](std::string body, ChatHistoryOutbox::Reply reply) {
                auto decoded = form::decode(body, form::Limits {});
                EXPECT_TRUE(decoded.ok());
                Sent batch { {}, {}, std::move(reply) };
                for (const auto& row : form::readCountedList(decoded.fields, { "text", "key", "room", "author" }, 1000)) {
                    batch.texts.push_back(row[0].value_or(""));
                    batch.keys.push_back(row[1].value_or(""));
                    EXPECT_EQ(row[2].value_or(""), "5");
                    EXPECT_EQ(row[3].value_or(""), "42");
                }
                sent.push_back(std::move(batch));
            },
            "n1", options);
    }
    static ChatHistoryLine line(const std::string& text)
    {
        return ChatHistoryLine { "5", "42", "anna", text, "ENGLISH", "en", "GERMAN", "de", 1767200000 };
    }
    void turn()
    {
        io.restart();
        io.poll();
    }

    boost::asio::io_context io;
    std::vector<Sent> sent;
};

TEST_F(ChatHistoryOutboxTest, BatchesGoOneAtATimeInOrderAndAFullBufferCountsWhatItDrops)
{
    auto outbox = make({ .capacity = 5, .batchLines = 2 });
    for (const char* text : { "a", "b", "c", "d", "e", "f", "g" })
        outbox.add(line(text));
    EXPECT_EQ(outbox.counters().dropped, 2u);
    EXPECT_EQ(outbox.counters().waiting, 5u);
    turn();
    ASSERT_EQ(sent.size(), 1u) << "one batch in flight";
    EXPECT_EQ(sent[0].texts, (std::vector<std::string> { "a", "b" }));
    turn();
    EXPECT_EQ(sent.size(), 1u);

    // Not taken: the same lines, under the same keys, go again before the newer ones.
    sent[0].reply(std::nullopt);
    turn();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].texts, sent[0].texts);
    EXPECT_EQ(sent[1].keys, sent[0].keys);
    EXPECT_EQ(outbox.counters().batchesFailed, 1u);
    sent[1].reply(std::string("status=denied"));
    turn();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].keys, sent[0].keys);

    sent[2].reply(std::string("status=ok&stored=2"));
    turn();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].texts, (std::vector<std::string> { "c", "d" }));
    // Refused for what it holds: dropped and counted, never in the way of the lines behind it.
    sent[3].reply(std::string("status=invalid"));
    EXPECT_EQ(outbox.counters().dropped, 4u);
    turn();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[4].texts, (std::vector<std::string> { "e" }));
    sent[4].reply(std::string("status=ok&stored=1"));
    turn();
    EXPECT_EQ(sent.size(), 5u);
    EXPECT_EQ(outbox.counters().handedOver, 3u);
    EXPECT_EQ(outbox.counters().waiting, 0u);

    // Keys never repeat for different lines.
    std::vector<std::string> keys;
    for (std::size_t i : { 0u, 3u, 4u })
        keys.insert(keys.end(), sent[i].keys.begin(), sent[i].keys.end());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    EXPECT_TRUE(keys.front().starts_with("n1-"));
}

TEST_F(ChatHistoryOutboxTest, ABatchStopsAtItsByteBoundButTakesAtLeastOneLine)
{
    auto outbox = make({ .batchLines = 100, .batchBytes = 4000 });
    outbox.add(line(std::string(3000, 'x')));
    for (int i = 0; i < 30; ++i)
        outbox.add(line(std::string(100, 'y')));
    turn();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].texts.size(), 1u) << "a long line goes alone";
    sent[0].reply(std::string("status=ok"));
    turn();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_GT(sent[1].texts.size(), 1u);
    EXPECT_LT(sent[1].texts.size(), 30u);
}

} // namespace
} // namespace quillo::conference
