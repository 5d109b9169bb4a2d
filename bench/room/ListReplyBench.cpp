// Reading a web-service list reply on the client: decoding the form body and taking the counted
// list apart into entries, as QuilloDataBase does for rooms, contacts and wall postings —
// next to the shared reader alone on the same body (the servers' and tests' peer).
// Prints `figure <name> <value> <unit>` lines.

#include "common/FormCodec.h"
#include "webservice/FormPoster.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string roomsReply(int rows)
{
    std::string body;
    quillo::form::CountedListWriter list(body);
    for (int i = 0; i < rows; ++i) {
        list.add("id", std::to_string(i + 1));
        list.add("type", "0");
        list.add("privacy", "0");
        list.add("owner", "owner" + std::to_string(i));
        list.add("description", "a room for talking");
        list.add("roomname", "Room " + std::to_string(i));
        list.next();
    }
    list.finish();
    return body;
}

template <typename F> double medianMs(F&& run, int repeats)
{
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    using quillo::FormPoster;
    const std::vector<FormPoster::Column> columns { { "id", "id" }, { "type", "type" }, { "privacy", "privacy" },
        { "owner", "owner" }, { "description", "description" }, { "roomname", "roomname" } };
    const std::vector<std::string> bases { "id", "type", "privacy", "owner", "description", "roomname" };
    for (int rows : { 1000, 4000 }) {
        const std::string body = roomsReply(rows);
        std::size_t seen = 0;
        double client = medianMs(
            [&] {
                auto reply = FormPoster::decodeReply(body);
                seen += FormPoster::countedList(*reply, columns).size();
            },
            9);
        double shared = medianMs(
            [&] {
                auto decoded = quillo::form::decode(body, { 4 << 20, 200000, 256, 64 * 1024 });
                seen += quillo::form::readCountedList(decoded.fields, bases).size();
            },
            9);
        if (seen == 0)
            return 1;
        std::printf("figure client_list_reply_%d_rows %.2f ms\n", rows, client);
        std::printf("figure shared_reader_%d_rows %.2f ms\n", rows, shared);
        std::printf("figure client_over_shared_%d_rows %.2f ratio\n", rows, client / shared);
    }
    return 0;
}
