// rtmp/ throughput beside a peer measured in the same run:
//  - AMF0 decode and encode of a participant-list reply (an object of 1,000 entries of 14 text
//    members), with rtmp/ and with librtmp's AMF functions: decode() into a document over the
//    message's shared bytes beside librtmp's tree over its input (neither copies a string), the
//    owning convenience (the document copied into AmfValue) beside the same, and encode;
//  - chunk-stream parsing of 4 KiB video messages in 4 KiB chunks, beside memcpy of the same bytes.
// Prints Google Benchmark's table, then `figure <name> <value> <unit>` lines with the ratios.
#include "rtmp/Amf0.h"
#include "rtmp/ChunkStream.h"
#include "rtmp/ClientSession.h"
#include "rtmp/ServerSession.h"

#include <benchmark/benchmark.h>
#include <librtmp/amf.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <new>
#include <cstring>
#include <map>
#include <set>
#include <string>

// Live heap bytes, for the idle-session figure.
std::atomic<std::int64_t> g_liveBytes { 0 };

void* operator new(std::size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    g_liveBytes += static_cast<std::int64_t>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept
{
    if (p)
        g_liveBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace {

using namespace quillo::rtmp;

AmfValue participantList()
{
    AmfObject list;
    list.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        const std::string id = std::to_string(1000 + i);
        AmfObject entry {
            { "id", AmfValue(id) },
            { "pseudo", AmfValue("user" + id) },
            { "role", AmfValue(i % 10 == 0 ? "admin" : "user") },
            { "appId", AmfValue(std::to_string(i)) },
            { "webcam", AmfValue("true") },
            { "audio", AmfValue("true") },
            { "onlineStatus", AmfValue(i % 3 ? "true" : "false") },
            { "streamrotation", AmfValue("false") },
            { "room", AmfValue(std::to_string(1 + i % 20)) },
            { "roomtype", AmfValue("0") },
            { "roomname", AmfValue("Room " + std::to_string(1 + i % 20)) },
            { "roomowner", AmfValue("owner" + std::to_string(i % 20)) },
            { "roomdescription", AmfValue("A room to talk in") },
            { "PeerID", AmfValue("02:42:ac:11:00:" + std::to_string(10 + i % 90)) },
        };
        list.append("conn" + id, AmfValue(std::move(entry)));
    }
    return AmfValue(std::move(list));
}

const Bytes& participantBytes()
{
    static const Bytes bytes = encode(participantList());
    return bytes;
}

// The message body as a session holds it: shared, so the document refers to it without a copy.
const SharedBytes& participantMessage()
{
    static const SharedBytes bytes = makeShared(participantBytes());
    return bytes;
}

// decode(): a document of nodes over the shared bytes, as librtmp's AVal point into its input.
void amf0DecodeQuillo(benchmark::State& state)
{
    const SharedBytes& wire = participantMessage();
    for (auto _ : state) {
        auto doc = decode(wire);
        if (!doc.ok())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire->size()));
}

// The owning convenience: the document copied into an AmfValue tree.
void amf0DecodeQuilloOwning(benchmark::State& state)
{
    const SharedBytes& wire = participantMessage();
    for (auto _ : state) {
        auto doc = decode(wire);
        if (!doc.ok())
            state.SkipWithError("decode failed");
        AmfValue value = doc->root().toValue();
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire->size()));
}

void amf0DecodeLibrtmp(benchmark::State& state)
{
    const Bytes& wire = participantBytes();
    const char* data = reinterpret_cast<const char*>(wire.data());
    for (auto _ : state) {
        AMFObjectProperty prop;
        std::memset(&prop, 0, sizeof prop);
        if (AMFProp_Decode(&prop, data, static_cast<int>(wire.size()), 0) < 0)
            state.SkipWithError("librtmp decode failed");
        benchmark::DoNotOptimize(prop);
        AMFProp_Reset(&prop);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}

void amf0EncodeQuillo(benchmark::State& state)
{
    const AmfValue value = participantList();
    Bytes out;
    out.reserve(participantBytes().size());
    for (auto _ : state) {
        out.clear();
        encode(value, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * participantBytes().size()));
}

void amf0EncodeLibrtmp(benchmark::State& state)
{
    // librtmp's tree points into the bytes it was decoded from; build it once.
    const Bytes& wire = participantBytes();
    AMFObjectProperty prop;
    std::memset(&prop, 0, sizeof prop);
    AMFProp_Decode(&prop, reinterpret_cast<const char*>(wire.data()), static_cast<int>(wire.size()), 0);
    std::vector<char> out(wire.size() + 64);
    for (auto _ : state) {
        char* end = AMFProp_Encode(&prop, out.data(), out.data() + out.size());
        if (!end)
            state.SkipWithError("librtmp encode failed");
        benchmark::DoNotOptimize(end);
    }
    AMFProp_Reset(&prop);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}

constexpr std::size_t kVideoMessages = 256;
constexpr std::size_t kVideoSize = 4096;

// A chunk stream of 4 KiB video messages at chunk size 4096, led by its Set Chunk Size.
const Bytes& videoWire()
{
    static const Bytes wire = [] {
        ChunkWriter writer;
        OutputBuffer out;
        writer.write(out, ChunkStreamId::Control, MessageType::SetChunkSize, 0, 0, control::setChunkSize(4096));
        writer.setChunkSize(4096);
        Bytes body(kVideoSize);
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = std::byte(static_cast<unsigned char>(i * 13));
        body[0] = std::byte { 0x27 };
        for (std::size_t i = 0; i < kVideoMessages; ++i)
            writer.write(out, ChunkStreamId::Video, MessageType::Video, 1, static_cast<std::uint32_t>(i * 40), body);
        return out.flatten();
    }();
    return wire;
}

void chunkParseQuillo(benchmark::State& state)
{
    const Bytes& wire = videoWire();
    const std::size_t read = 64 * 1024; // what one socket read hands over
    ChunkLimits limits;
    for (auto _ : state) {
        ChunkReader reader(limits);
        std::size_t payload = 0;
        for (std::size_t i = 0; i < wire.size(); i += read) {
            reader.feed(
                ByteSpan(wire).subspan(i, std::min(read, wire.size() - i)), [&](Message&& m) { payload += m.body().size(); });
        }
        benchmark::DoNotOptimize(payload);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}

void memcpySameBytes(benchmark::State& state)
{
    const Bytes& wire = videoWire();
    Bytes dest(wire.size());
    for (auto _ : state) {
        std::memcpy(dest.data(), wire.data(), wire.size());
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}

BENCHMARK(amf0DecodeQuillo);
BENCHMARK(amf0DecodeQuilloOwning);
BENCHMARK(amf0DecodeLibrtmp);
BENCHMARK(amf0EncodeQuillo);
BENCHMARK(amf0EncodeLibrtmp);
BENCHMARK(chunkParseQuillo);
BENCHMARK(memcpySameBytes);

// Heap bytes that one idle server session holds after the handshake and a conference connect
// (13 connect arguments + a token), its output taken. (The transport adds its socket and timer.)
double idleServerSessionBytes()
{
    struct Accept final : ServerSessionListener {
        void onConnect(ServerSession& s, const ConnectRequest&) override { s.acceptConnect(); }
    } app;
    struct Quiet final : ClientSessionListener {
    } quiet;
    // What a client sends: recorded once from a real client session.
    ClientSession client(ClientSettings {}, quiet);
    ServerSession first(ServerSettings {}, app);
    std::vector<AmfValue> args { "7", "anna", "user", true, true, true, false, "12", "0", "Lobby", "bob", "A room to talk in",
        "02:42:ac:11:00:02", std::string(120, 't') };
    client.connect(ConnectParams { "room12", "rtmp://127.0.0.1/room12", {}, {}, {}, args });
    Bytes sent;
    for (int round = 0; round < 10; ++round) {
        const Bytes up = client.takeOutputBytes();
        sent.insert(sent.end(), up.begin(), up.end());
        first.receive(up);
        client.receive(first.takeOutputBytes());
    }
    if (!first.connected())
        return 0;
    constexpr int kSessions = 1000;
    std::vector<std::unique_ptr<ServerSession>> sessions;
    sessions.reserve(kSessions);
    const std::int64_t before = g_liveBytes.load();
    for (int i = 0; i < kSessions; ++i) {
        sessions.push_back(std::make_unique<ServerSession>(ServerSettings {}, app));
        sessions.back()->receive(sent);
        (void)sessions.back()->takeOutput();
    }
    return static_cast<double>(g_liveBytes.load() - before) / kSessions;
}

// Keeps each benchmark's bytes per second for the figures.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    // Plain columns: a colour code left at the end of the table would hide the first figure line.
    FigureReporter()
        : benchmark::ConsoleReporter(benchmark::ConsoleReporter::OO_Tabular)
    {
    }
    std::map<std::string, double> bytesPerSecond;
    std::set<std::string> medians;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the median stands for the benchmark; otherwise its one run.
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end())
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : !medians.count(name))
                bytesPerSecond[name] = it->second;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians.insert(name);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& r = reporter.bytesPerSecond;
    auto ratio = [&](const char* ours, const char* peer) {
        return r.count(ours) && r.count(peer) && r[peer] > 0 ? r[ours] / r[peer] : 0.0;
    };
    // Each ratio next to its anchor's raw figure, so a reader sees when the machine moved.
    std::printf("figure rtmp_amf0_librtmp_decode_throughput %.1f MB/s\n", r["amf0DecodeLibrtmp"] / 1e6);
    std::printf("figure rtmp_amf0_decode_throughput %.1f MB/s\n", r["amf0DecodeQuillo"] / 1e6);
    std::printf("figure rtmp_amf0_decode_vs_librtmp %.2f x\n", ratio("amf0DecodeQuillo", "amf0DecodeLibrtmp"));
    std::printf("figure rtmp_amf0_owning_decode_throughput %.1f MB/s\n", r["amf0DecodeQuilloOwning"] / 1e6);
    std::printf("figure rtmp_amf0_owning_decode_vs_librtmp %.2f x\n", ratio("amf0DecodeQuilloOwning", "amf0DecodeLibrtmp"));
    std::printf("figure rtmp_amf0_librtmp_encode_throughput %.1f MB/s\n", r["amf0EncodeLibrtmp"] / 1e6);
    std::printf("figure rtmp_amf0_encode_throughput %.1f MB/s\n", r["amf0EncodeQuillo"] / 1e6);
    std::printf("figure rtmp_amf0_encode_vs_librtmp %.2f x\n", ratio("amf0EncodeQuillo", "amf0EncodeLibrtmp"));
    std::printf("figure rtmp_chunk_parse_throughput %.1f MB/s\n", r["chunkParseQuillo"] / 1e6);
    std::printf("figure rtmp_chunk_parse_vs_memcpy %.3f x\n", ratio("chunkParseQuillo", "memcpySameBytes"));
    std::printf("figure rtmp_idle_server_session_heap %.0f bytes\n", idleServerSessionBytes());
    benchmark::Shutdown();
    return 0;
}
