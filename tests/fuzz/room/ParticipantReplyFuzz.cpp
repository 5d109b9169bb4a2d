// A participant list reply as the client receives it: AMF0 bytes, read into values, and taken
// by the controller's lists — as a room reply twice (new entries, then the same refreshed in
// place) and as a server-wide reply. Any input must be taken without a crash, an undefined
// conversion or unbounded growth, and a reply that lists nobody must empty the room.

#include "client/conference/AmfValues.h"
#include "platform/Timers.h"
#include "room/ParticipantLists.h"
#include "rtmp/Amf0.h"

#include <cstddef>
#include <cstdint>

namespace {

// The lists never ask in here: time stands still and nothing ticks.
class StillTime final : public quillo::Timers {
public:
    std::unique_ptr<quillo::TickSource> every(double, std::function<void()>) override { return nullptr; }
    double now() const override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillo;
    auto decoded = rtmp::decode(rtmp::ByteSpan(reinterpret_cast<const std::byte*>(data), size));
    if (!decoded)
        return 0;
    Value reply = fromAmf(decoded->root());
    StillTime time;
    ParticipantLists lists(
        time, [](const Value&) {}, [](const Value&) {});
    const auto first = lists.applyRoomReply(reply);
    if (first.has_value() != reply.isRecord())
        __builtin_trap();
    if (!first)
        return 0;
    const std::size_t listed = reply.asRecord().size();
    if (lists.room()->size() > listed || first->joined.size() != lists.room()->size())
        __builtin_trap();
    const auto again = lists.applyRoomReply(reply);
    if (!again || again->changed || !again->joined.empty() || !again->left.empty())
        __builtin_trap(); // the same reply twice changes nothing the second time
    if (!lists.applyAllReply(reply) || lists.all()->size() > listed)
        __builtin_trap();
    const auto nobody = lists.applyRoomReply(Record {});
    if (!nobody || !lists.room()->empty() || nobody->changed != !first->joined.empty())
        __builtin_trap();
    return 0;
}
