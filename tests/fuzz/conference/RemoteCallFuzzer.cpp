// Fuzzes what another node can put on the channels: the decoder of a channel message, the
// receivers' numbering rule (ReceiveOrder) and the application's handling of the decoded call,
// with clients joined in two rooms.
//
// Input: one channel message; when it holds several AMF0 values, each is also tried as a
// message of its own. An odd first byte holds every origin first, as after a reconnect, and
// the replays are then taken as done with each value's number.
#include "SinkPeer.h"

#include "conference/ConferenceApp.h"
#include "conference/cluster/Cluster.h"
#include "conference/cluster/ReceiveOrder.h"

#include "common/Token.h"
#include "rtmp/Amf0.h"

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace quillo;
using namespace quillo::conference;

using fuzz::kNow;
using fuzz::kSecret;
using fuzz::SinkPeer;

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
        rtmp::ConnectRequest request;
        request.app = "quillo/room" + room;
        request.tcUrl = "rtmp://127.0.0.1/quillo/room" + room;
        const rtmp::AmfValue args[] = { id, names[i], "user", true, true, true, true, room, "0", "n", "o", "d", "p",
            makeToken(kSecret, id, names[i], kNow + std::chrono::hours(1)) };
        request.document = rtmp::AmfDocument::of(args);
        request.args.assign(request.document.begin(), request.document.end());
        app.onConnect(clients.back(), request);
    }

    ReceiveOrder order(
        { .syncWait = std::chrono::milliseconds(3000), .maxHeld = 8, .farAhead = 1000, .maxOrigins = 4 }, fuzz::fixedClock());
    const bool hold = size > 0 && (data[0] & 1) != 0;
    auto take = [&](RemoteCall call) {
        const std::string origin = call.origin;
        const std::string epoch = call.epoch;
        const std::uint64_t seq = call.seq;
        if (hold)
            order.holdAll();
        for (const RemoteCall& ready : order.take(std::move(call)))
            app.onRemote(ready);
        if (hold) {
            for (const RemoteCall& ready : order.replayDone(origin, epoch, seq))
                app.onRemote(ready);
        }
        for (const RemoteCall& ready : order.mark(origin, epoch, seq / 2))
            app.onRemote(ready);
    };
    const rtmp::ByteSpan input(reinterpret_cast<const std::byte*>(data), size);
    if (auto call = decodeRemoteCall(input))
        take(std::move(*call));
    const rtmp::SharedBytes shared = rtmp::makeShared(input);
    std::size_t offset = 0;
    for (int steps = 0; offset < shared->size() && steps < 64; ++steps) {
        auto value = rtmp::decode(shared, { 8, 4096 }, offset);
        if (!value.ok())
            break;
        offset += value->consumed();
        if (auto call = decodeRemoteCall(rtmp::encode(value->root().toValue())))
            take(std::move(*call));
    }
    for (const RemoteCall& ready : order.expire())
        app.onRemote(ready);
    for (ConnectionId client : clients)
        app.detach(client);
    return 0;
}
