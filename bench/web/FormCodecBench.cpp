// The form codec on a room-list reply of 100 rooms, the largest reply the client decodes often.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "common/FormCodec.h"

namespace {

// Builds the reply through the codec's own writer, so both benchmarks and the headline loop in
// main work on the same body. Each row carries the six fields decodeRoomList asks for, and each
// description holds spaces and an ampersand, which a form body can't carry as they are.
std::string roomListReply()
{
    std::string body = "status=ok";
    quillo::form::CountedListWriter list(body);
    for (int i = 0; i < 100; ++i) {
        list.add("id", std::to_string(i + 1));
        list.add("type", "0");
        list.add("privacy", "0");
        // Integer division gives three rows in a row the same owner: rows 0 to 2 get "owner 0",
        // row 99 gets "owner 33".
        list.add("owner", "owner " + std::to_string(i / 3));
        list.add("description", "A room for talking about things & stuff, number " + std::to_string(i));
        list.add("roomname", "Room " + std::to_string(i));
        list.next();
    }
    list.finish();
    return body;
}

void encodeRoomList(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(roomListReply());
}
BENCHMARK(encodeRoomList);

void decodeRoomList(benchmark::State& state)
{
    // Built once before the timed loop, so encoding doesn't count towards the decoding time.
    const std::string body = roomListReply();
    for (auto _ : state) {
        auto decoded = quillo::form::decode(body);
        auto rows
            = quillo::form::readCountedList(decoded.fields, { "id", "type", "privacy", "owner", "description", "roomname" });
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(decodeRoomList);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Headline figure: room-list replies decoded per second.
    const std::string body = roomListReply();
    auto start = std::chrono::steady_clock::now();
    int n = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
        auto decoded = quillo::form::decode(body);
        // Reads two fields per row where decodeRoomList reads six, so the two results aren't
        // directly comparable.
        benchmark::DoNotOptimize(quillo::form::readCountedList(decoded.fields, { "id", "roomname" }));
        ++n;
    }
    // The clock is read again because the last pass may end after the 500 ms limit; dividing by a
    // fixed 0.5 would overstate the rate.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("figure form_decode_room_list %.0f replies/s\n", n / seconds);
    return 0;
}
