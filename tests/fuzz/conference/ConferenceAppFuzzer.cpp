// Fuzzes the conference application with what clients can send it: connect parameters, calls
// with any arguments, publish/play names, media bodies and departures, in any order.
//
// Input: a sequence of AMF0 values. Each strict array is one step, [name, values...]:
//   "connect" args...            a new client connects with these parameters (mostly refused:
//                                the fuzzer cannot forge a token)
//   "publish"/"play" name id     a stream request of the current client
//   "video"/"audio"/"data" bytes media of the current client's stream 1
//   "leave"                      the current client goes
//   "next"                       the next client becomes the current one
//   anything else                a call of that name with the values as its arguments
// Three clients (two in room 1, one in room 2) have joined with valid tokens before the steps.
#include "SinkPeer.h"

#include "conference/ConferenceApp.h"

#include "common/Token.h"
#include "rtmp/Amf0.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using namespace quillo;
using namespace quillo::conference;

using fuzz::kNow;
using fuzz::kSecret;
using fuzz::SinkPeer;

// A connect request with these arguments, read from their document.
rtmp::ConnectRequest request(std::string room, rtmp::AmfDocument document, std::vector<rtmp::AmfView> args)
{
    rtmp::ConnectRequest r;
    r.app = "quillo/room" + room;
    r.tcUrl = "rtmp://127.0.0.1/quillo/room" + room;
    r.args = std::move(args);
    r.document = std::move(document);
    return r;
}

rtmp::ConnectRequest request(std::string room, const std::vector<rtmp::AmfValue>& values)
{
    rtmp::AmfDocument document = rtmp::AmfDocument::of(values);
    return request(std::move(room), document, std::vector<rtmp::AmfView>(document.begin(), document.end()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    spdlog::set_level(spdlog::level::off);
    ConferenceApp app(kSecret, {}, fuzz::fixedClock());

    std::vector<std::unique_ptr<SinkPeer>> peers;
    std::vector<ConnectionId> clients;
    const char* names[] = { "anna", "bobby", "carla" };
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<SinkPeer>());
        clients.push_back(app.attach(*peers.back()));
        const std::string id = std::to_string(i + 1);
        const std::string room = i < 2 ? "1" : "2";
        app.onConnect(clients.back(),
            request(room,
                { id, names[i], "user", true, true, true, true, room, "0", "n", "o", "d", "p",
                    makeToken(kSecret, id, names[i], kNow + std::chrono::hours(1)) }));
    }

    const rtmp::SharedBytes input = rtmp::makeShared(rtmp::ByteSpan(reinterpret_cast<const std::byte*>(data), size));
    std::size_t offset = 0;
    std::size_t current = 0;
    double tx = 1;
    for (int steps = 0; offset < input->size() && steps < 256; ++steps) {
        auto value = rtmp::decode(input, { 8, 4096 }, offset);
        if (!value.ok())
            break;
        offset += value->consumed();
        const rtmp::AmfView items = value->root();
        if (!items.isStrictArray() || items.empty() || !items.at(0).isString())
            continue;
        const std::string name(items.at(0).asString());
        std::vector<rtmp::AmfView> args(std::next(items.begin()), items.end());
        const ConnectionId client = clients[current % clients.size()];
        auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : rtmp::AmfView(); };
        if (name == "connect") {
            peers.push_back(std::make_unique<SinkPeer>());
            clients.push_back(app.attach(*peers.back()));
            app.onConnect(clients.back(), request(std::string(arg(0).asString("1")), *value, args));
        } else if (name == "publish" || name == "play") {
            // Stream ids are whole numbers below 2^32; anything else from the input becomes 1.
            const double wanted = arg(1).asNumber(1);
            const auto streamId = std::isfinite(wanted) && wanted >= 0 && wanted < 4294967296.0
                ? static_cast<std::uint32_t>(wanted)
                : std::uint32_t { 1 };
            if (name == "publish")
                app.onPublish(client, { streamId, std::string(arg(0).asString()), "live" });
            else
                app.onPlay(client, { streamId, std::string(arg(0).asString()) });
        } else if (name == "video" || name == "audio" || name == "data") {
            rtmp::Message message;
            message.streamId = 1;
            message.timestamp = static_cast<std::uint32_t>(steps * 40);
            message.payload = rtmp::makeShared(rtmp::asBytes(arg(0).asString()));
            if (name == "video")
                app.onVideo(client, message);
            else if (name == "audio")
                app.onAudio(client, message);
            else
                app.onData(client, message, rtmp::AmfDocument::of(rtmp::toValues(args)));
        } else if (name == "leave") {
            app.detach(client);
        } else if (name == "next") {
            ++current;
        } else {
            rtmp::Command call;
            call.name = name;
            call.transactionId = tx++;
            call.args = args;
            call.document = *value;
            app.onCall(client, call);
        }
    }
    for (ConnectionId client : clients)
        app.detach(client);
    return 0;
}
