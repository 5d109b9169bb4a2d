// The client's share of a "getUserList" answer in a room of 50: the _result message body as it
// arrives (name, transaction id, null, an object of 50 participant entries) decoded and turned
// into the core's Value, the path from ClientSession to a responder. Beside it, librtmp's AMF
// decoder on the same bytes (nodes pointing into the input, nothing converted), so a reader sees
// when the machine moved.
//
// Prints `figure <name> <value> <unit>` lines.
#include "client/conference/AmfValues.h"
#include "rtmp/Amf0.h"

#include <benchmark/benchmark.h>

#include <librtmp/amf.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace quillo::rtmp;

Bytes replyBody()
{
    AmfObject list;
    for (int i = 0; i < 50; ++i) {
        const std::string id = std::to_string(1000 + i);
        AmfObject entry { { "id", AmfValue(id) }, { "pseudo", AmfValue("user" + id) },
            { "role", AmfValue(i % 10 == 0 ? "admin" : "user") }, { "webcam", AmfValue("true") }, { "audio", AmfValue("true") },
            { "onlineStatus", AmfValue(i % 3 ? "true" : "false") }, { "streamrotation", AmfValue("false") },
            { "room", AmfValue("12") }, { "roomtype", AmfValue("0") }, { "roomname", AmfValue("Room 12") },
            { "roomowner", AmfValue("owner12") }, { "PeerID", AmfValue("02:42:ac:11:00:" + std::to_string(10 + i)) } };
        list.append("conn" + id, AmfValue(std::move(entry)));
    }
    const AmfValue values[] = { AmfValue("_result"), AmfValue(3.0), AmfValue::null(), AmfValue(std::move(list)) };
    Bytes body;
    encodeAll(values, body);
    return body;
}

const SharedBytes& reply()
{
    static const SharedBytes bytes = makeShared(replyBody());
    return bytes;
}

// The reply decoded into a document and, when `convert`, its list turned into the client's values.
void decodeReply(benchmark::State& state, bool convert)
{
    const SharedBytes& body = reply();
    for (auto _ : state) {
        auto values = decodeAll(body);
        if (!values || values->size() != 4) {
            state.SkipWithError("decode failed");
            break;
        }
        if (convert) {
            quillo::Value value = quillo::fromAmf((*values)[3]);
            benchmark::DoNotOptimize(value);
        } else {
            benchmark::DoNotOptimize(values);
        }
    }
}

void decodeLibrtmp(benchmark::State& state)
{
    const SharedBytes& body = reply();
    for (auto _ : state) {
        AMFObject obj;
        if (AMF_Decode(&obj, reinterpret_cast<const char*>(body->data()), static_cast<int>(body->size()), 0) < 0) {
            state.SkipWithError("librtmp decode failed");
            break;
        }
        benchmark::DoNotOptimize(obj);
        AMF_Reset(&obj);
    }
}

BENCHMARK_CAPTURE(decodeReply, decodeAndConvert, true)->Name("decodeAndConvert");
BENCHMARK_CAPTURE(decodeReply, decodeOnly, false)->Name("decodeOnly");
BENCHMARK(decodeLibrtmp);

class FigureReporter : public benchmark::ConsoleReporter {
public:
    // Plain columns: a colour code left at the end of the table would hide the first figure line.
    FigureReporter()
        : benchmark::ConsoleReporter(benchmark::ConsoleReporter::OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred)
                m_micros[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;
    }
    std::map<std::string, double> m_micros;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& us = reporter.m_micros;
    std::printf("figure client_getuserlist50_decode_convert %.1f us\n", us["decodeAndConvert"]);
    std::printf("figure client_getuserlist50_decode %.1f us\n", us["decodeOnly"]);
    std::printf("figure client_getuserlist50_librtmp_decode %.1f us\n", us["decodeLibrtmp"]);
    benchmark::Shutdown();
    return 0;
}
