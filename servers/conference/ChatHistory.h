// The public chat lines this node relays, handed to the web service to keep: in batches, off the
// relay's path (a line reaches its room first; add() only queues it), at most one batch in flight.
// A slow or absent web service delays no line: what the bounded buffer cannot hold is dropped and
// counted; a batch the web service refuses for what it holds ("invalid") is dropped and counted
// too, while one it did not answer or answered "denied" (the secrets differ) is sent again. Each
// line carries a key unique across the cluster (this node's id, its process epoch
// and a number), so a batch sent again after a lost answer is kept once; only the node a line was
// written on hands it over, so with Redis each line is kept once for the cluster. Private lines
// never come here.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "common/Lifetime.h"

namespace quillo::conference {

struct ChatHistoryLine {
    std::string roomId;
    std::string accountId;
    std::string username;
    std::string text;
    std::string spracheFrom;
    std::string spracheFromKZ;
    std::string spracheTo;
    std::string spracheToKZ;
    std::int64_t time = 0; // Unix seconds
};

struct ChatHistoryOptions {
    std::size_t capacity = 20'000; // lines waiting at most; more are dropped
    std::size_t batchLines = 100; // what the web service takes in one request
    std::size_t batchBytes = 56 * 1024; // encoded, below the web service's body limit
    std::chrono::milliseconds delay { 200 }; // a batch waits this long for more lines
    std::chrono::milliseconds retry { 1000 }; // after a batch was not taken
};

struct ChatHistoryCounters {
    std::uint64_t waiting = 0; // gauge: lines in the buffer
    std::uint64_t handedOver = 0; // lines the web service answered for
    std::uint64_t dropped = 0; // lines the full buffer could not hold, or the web service refused
    std::uint64_t batchesFailed = 0; // batches the web service did not take (sent again)
};

class ChatHistoryOutbox {
public:
    // POSTs a form body to the web service's history endpoint; the reply body of a 200 answer, or
    // nullopt when there was none. Signs it itself.
    using Reply = std::function<void(std::optional<std::string>)>;
    using Send = std::function<void(std::string body, Reply reply)>;

    // `node`: this node's id ("" alone).
    ChatHistoryOutbox(boost::asio::io_context& io, Send send, const std::string& node, ChatHistoryOptions options = {});
    ~ChatHistoryOutbox();

    void add(ChatHistoryLine line);
    const ChatHistoryCounters& counters() const { return m_counters; }

    // One batch's form body from the front of `lines` (at most the options' bounds, at least one
    // line); `taken` says how many it holds.
    static std::string encodeBatch(
        const std::deque<std::pair<std::string, ChatHistoryLine>>& lines, const ChatHistoryOptions& options, std::size_t& taken);

private:
    void schedule(std::chrono::milliseconds after);
    void flush();

    boost::asio::io_context& m_io;
    Send m_send;
    ChatHistoryOptions m_options;
    std::string m_keyPrefix;
    std::uint64_t m_next = 1;
    std::deque<std::pair<std::string, ChatHistoryLine>> m_lines; // key, line
    boost::asio::steady_timer m_timer;
    bool m_scheduled = false;
    bool m_inFlight = false;
    ChatHistoryCounters m_counters;
    Lifetime m_lifetime; // ends first: no reply or timer reaches a gone outbox
};

} // namespace quillo::conference
