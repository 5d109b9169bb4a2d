// A participant list reply as the client receives it: AMF0 bytes, read into values, every
// member read into a user record, new and refreshed, and kept in a participant map. Any input
// must be taken without a crash, an undefined conversion or unbounded growth.

#include "model/ParticipantMap.h"
#include "client/conference/AmfValues.h"
#include "room/ParticipantEntry.h"
#include "rtmp/Amf0.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillo;
    auto decoded = rtmp::decode(rtmp::ByteSpan(reinterpret_cast<const std::byte*>(data), size));
    if (!decoded)
        return 0;
    Value reply = fromAmf(decoded->root());
    if (!reply.isRecord())
        return 0;
    ParticipantMap map;
    for (const auto& [key, entry] : reply.asRecord()) {
        if (!participant_entry::isEntry(entry))
            continue;
        if (auto known = map.at(key))
            participant_entry::refresh(*known, entry);
        else
            map.put(key, participant_entry::makeUser(entry));
    }
    if (map.size() > reply.asRecord().size())
        __builtin_trap();
    for (const auto& [key, entry] : reply.asRecord())
        map.erase(key);
    if (!map.empty())
        __builtin_trap();
    return 0;
}
