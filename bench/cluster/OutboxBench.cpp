// What numbering and keeping cost per cross-node message, each beside the plain message as it
// was sent before the outbox (encodeRemoteCall and a PUBLISH; decodeRemoteCall at the receiver):
//   - sender, in process: encodeRemoteCall beside Outbox::add on a full outbox (10,000 kept);
//   - receiver, in process: the decoder as it was beside decodeRemoteCall + ReceiveOrder::take;
//   - end to end through a real redis-server: 50,000 chat lines published by one node and
//     delivered to the inbox of another, beside the same lines PUBLISHed plainly and decoded.
// Each figure is the median of five runs. Prints `figure <name> <value> <unit>` lines.
#include "conference/Participant.h"
#include "conference/cluster/Cluster.h"
#include "conference/cluster/Outbox.h"
#include "conference/cluster/ReceiveOrder.h"
#include "conference/cluster/RedisCluster.h"
#include "conference/cluster/RedisConnection.h"
#include "support/servers/NullPeer.h"
#include "support/servers/RedisServer.h"

#include <boost/asio/io_context.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace quillo;
using namespace quillo::conference;
using Clock = std::chrono::steady_clock;

const std::vector<rtmp::AmfValue> kLine { "anna", "a line of chat of an ordinary length, said in a room", "ENGLISH", "en",
    "GERMAN", "de" };

double median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Nanoseconds per call of `each`, the median of five runs of `count`.
double perCall(int count, const std::function<void(int)>& each)
{
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
            each(i);
        runs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count);
    }
    return median(runs);
}

std::size_t g_sink = 0;

// The channel message's decoder as it was before messages were numbered: the receiver's figure
// of before.
std::optional<RemoteCall> decodeAsBefore(rtmp::ByteSpan bytes)
{
    if (bytes.size() > kMaxRemoteCallBytes)
        return std::nullopt;
    // The array and the scalar arguments of a call: nothing deeper is ever sent.
    const rtmp::AmfLimits limits { .maxDepth = 2, .maxElements = 64 };
    auto decoded = rtmp::decode(bytes, limits);
    if (!decoded || decoded->consumed() != bytes.size() || !decoded->root().isStrictArray())
        return std::nullopt;
    const rtmp::AmfView items = decoded->root();
    if (items.size() < 3 || !items.at(0).isString() || !items.at(1).isString() || !items.at(2).isString())
        return std::nullopt;
    RemoteCall call;
    call.origin = std::string(items.at(0).asString());
    call.name = std::string(items.at(1).asString());
    call.target = std::string(items.at(2).asString());
    if (call.origin.empty() || call.name.empty())
        return std::nullopt;
    call.args.reserve(items.size() - 3);
    for (auto it = std::next(items.begin(), 3); it != items.end(); ++it) {
        if ((*it).isObject() || (*it).isStrictArray())
            return std::nullopt;
        call.args.push_back((*it).toValue());
    }
    return call;
}

bool runUntil(boost::asio::io_context& io, const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
        io.restart();
        io.run_for(std::chrono::milliseconds(2));
    }
    return done();
}

// This process's CPU time: both nodes run on this thread, redis-server in its own process, so
// the figure is what sending and taking a line costs the nodes, whatever else the machine does.
double cpuMicros()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Microseconds per line, published by the sender and taken by the receiver, plain or numbered:
// the wall time and the nodes' CPU time.
struct EndToEnd {
    double plain = 0;
    double numbered = 0;
    double plainCpu = 0;
    double numberedCpu = 0;
};

EndToEnd endToEnd(int lines, std::size_t kept)
{
    test::RedisServer redis;
    boost::asio::io_context io;
    const RedisAddress address { "127.0.0.1", redis.port() };
    const std::string channel = "quillo:chan:room:12";
    EndToEnd result;

    // Before the outbox, as RedisCluster sent and took a room's line: the channel's name made,
    // encode, PUBLISH; the receiver decodes and checks origin and channel.
    auto key = [](std::string_view part) { return "quillo:" + std::string(part); };
    {
        std::size_t got = 0;
        bool subscribed = false;
        RedisConnection publisher(io, address, {});
        RedisConnection subscriber(io, address,
            { .ready = {},
                .lost = {},
                .message =
                    [&](std::string_view channel, std::string_view payload) {
                        const rtmp::ByteSpan bytes(reinterpret_cast<const std::byte*>(payload.data()), payload.size());
                        auto call = decodeAsBefore(bytes);
                        if (!call || call->origin == "n2")
                            return;
                        const bool matches
                            = !channel.starts_with(key("chan:room:")) || channel == key("chan:room:" + call->target);
                        got += matches && call->args.size() == 6;
                    },
                .subscribed = [&](std::string_view) { subscribed = true; } });
        publisher.start();
        subscriber.start();
        runUntil(
            io, [&] { return publisher.connected() && subscriber.connected(); }, std::chrono::seconds(5));
        subscriber.subscribe(channel);
        runUntil(
            io, [&] { return subscribed; }, std::chrono::seconds(5));
        std::vector<double> runs;
        std::vector<double> cpuRuns;
        for (int run = 0; run < 5; ++run) {
            got = 0;
            const auto start = Clock::now();
            const double startCpu = cpuMicros();
            for (int i = 0; i < lines; ++i) {
                const std::string room = "12";
                const std::string roomChannel = key("chan:room:" + room);
                const rtmp::Bytes message = encodeRemoteCall("n1", "receivePublicMsg", room, kLine);
                publisher.command(
                    { "PUBLISH", roomChannel, std::string_view(reinterpret_cast<const char*>(message.data()), message.size()) });
            }
            runUntil(
                io, [&] { return got >= static_cast<std::size_t>(lines); }, std::chrono::seconds(30));
            runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / lines);
            cpuRuns.push_back((cpuMicros() - startCpu) / lines);
        }
        result.plain = median(runs);
        result.plainCpu = median(cpuRuns);
    }

    // With the outbox: one node's toRoom to another node's inbox.
    {
        RedisClusterOptions one { .address = address, .nodeId = "n1" };
        one.outbox.messages = kept;
        RedisClusterOptions two { .address = address, .nodeId = "n2" };
        RedisCluster n1(io, one);
        RedisCluster n2(io, two);
        std::size_t got = 0;
        n2.setInbox([&](const RemoteCall& call) {
            got += call.args.size() == 6;
            return true;
        });
        n1.setInbox([](const RemoteCall&) { return true; });
        if (!n1.start().empty() || !n2.start().empty())
            return result;
        NullPeer peer;
        Participant member(1, peer, "n2");
        Profile profile;
        profile.id = "8";
        profile.username = "bobby";
        member.join("12", profile);
        n2.joined(member);
        runUntil(
            io, [&] { return n1.linkWhole() && n2.linkWhole(); }, std::chrono::seconds(5));
        std::vector<double> runs;
        std::vector<double> cpuRuns;
        for (int run = 0; run < 5; ++run) {
            got = 0;
            const auto start = Clock::now();
            const double startCpu = cpuMicros();
            for (int i = 0; i < lines; ++i)
                n1.toRoom("12", "receivePublicMsg", kLine);
            runUntil(
                io, [&] { return got >= static_cast<std::size_t>(lines); }, std::chrono::seconds(30));
            runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / lines);
            cpuRuns.push_back((cpuMicros() - startCpu) / lines);
        }
        result.numbered = median(runs);
        result.numberedCpu = median(cpuRuns);
        n2.left(member);
    }
    return result;
}

} // namespace

int main()
{
    spdlog::set_level(spdlog::level::warn);
    constexpr int kCalls = 200000;

    const double encode = perCall(kCalls, [](int) { g_sink += encodeRemoteCall("n1", "receivePublicMsg", "12", kLine).size(); });
    Outbox outbox("n1", "0123456789ab");
    for (int i = 0; i < 10000; ++i)
        outbox.add("receivePublicMsg", "12", kLine, false); // full: every add lets one go
    const double numbered = perCall(kCalls, [&](int) { g_sink += outbox.add("receivePublicMsg", "12", kLine, false).seq; });

    std::uint64_t seqs = 0;
    const double encodeOnly = perCall(kCalls,
        [&](int) { g_sink += encodeSequencedCall("n1", "0123456789ab", ++seqs, "receivePublicMsg", "12", kLine).size(); });
    const rtmp::Bytes plainMessage = encodeRemoteCall("n1", "receivePublicMsg", "12", kLine);
    const double decode = perCall(kCalls, [&](int) { g_sink += decodeAsBefore(plainMessage)->args.size(); });
    std::vector<rtmp::Bytes> sequenced;
    for (int i = 1; i <= 1000; ++i)
        sequenced.push_back(
            encodeSequencedCall("n1", "0123456789ab", static_cast<std::uint64_t>(i), "receivePublicMsg", "12", kLine));
    const double decodeNumbered = perCall(
        kCalls, [&](int i) { g_sink += decodeRemoteCall(sequenced[static_cast<std::size_t>(i) % sequenced.size()])->seq; });
    ReceiveOrder order;
    std::uint64_t next = 0;
    std::vector<RemoteCall> ready; // the receiver's reused buffer
    const double ordered = perCall(kCalls, [&](int i) {
        auto call = decodeRemoteCall(sequenced[static_cast<std::size_t>(i) % sequenced.size()]);
        call->seq = ++next; // always new, as live messages are
        ready.clear();
        order.take(std::move(*call), ready);
        g_sink += ready.size();
    });

    const EndToEnd e2e = endToEnd(50000, 10000);
    const EndToEnd numberedOnly = endToEnd(50000, 1);

    std::printf("figure cluster_send_plain_encode %.0f ns\n", encode);
    std::printf("figure cluster_send_numbered_and_kept %.0f ns\n", numbered);
    std::printf("figure cluster_send_numbered_vs_plain %.2f x\n", numbered / encode);
    std::printf("figure cluster_receive_plain_decode %.0f ns\n", decode);
    std::printf("figure cluster_receive_numbered_decode_only %.0f ns\n", decodeNumbered);
    std::printf("figure cluster_receive_decode_and_order %.0f ns\n", ordered);
    std::printf("figure cluster_receive_ordered_vs_plain %.2f x\n", ordered / decode);
    std::printf("figure cluster_line_through_redis_plain %.2f us\n", e2e.plain);
    std::printf("figure cluster_line_through_redis_numbered %.2f us\n", e2e.numbered);
    std::printf("figure cluster_line_through_redis_numbered_vs_plain %.2f x\n", e2e.plain > 0 ? e2e.numbered / e2e.plain : 0.0);
    std::printf("figure cluster_line_cpu_plain %.2f us\n", e2e.plainCpu);
    std::printf("figure cluster_line_cpu_numbered %.2f us\n", e2e.numberedCpu);
    std::printf("figure cluster_line_cpu_numbered_vs_plain %.2f x\n", e2e.plainCpu > 0 ? e2e.numberedCpu / e2e.plainCpu : 0.0);
    std::printf("figure cluster_line_through_redis_numbered_keeping_one %.2f us\n", numberedOnly.numbered);
    std::printf("figure cluster_line_through_redis_keeping_one_vs_plain %.2f x\n",
        numberedOnly.plain > 0 ? numberedOnly.numbered / numberedOnly.plain : 0.0);
    std::printf("figure cluster_send_numbered_encode_only %.0f ns\n", encodeOnly);
    std::printf("figure cluster_outbox_depth_kept %zu messages\n", outbox.depth());
    return g_sink == 0 ? 1 : 0;
}
