// Fuzzes the decoding of the web service's replies to the conference server (an admission
// answer, the rooms' video switches): any bytes are decoded within their bounds or refused, and
// what passes holds only what the decoder promises.
#include "conference/WebDirectory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto answer = quillo::conference::decodeAdmissionAnswer(text)) {
        if (answer->bans.size() > quillo::conference::kMaxBanRelations || (!answer->bansKnown && !answer->bans.empty()))
            std::abort();
        for (const std::string& id : answer->bans) {
            if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
                std::abort();
        }
    }
    if (auto switches = quillo::conference::decodeRoomSwitches(text)) {
        if (switches->last < 0 || switches->rooms.size() > 1000)
            std::abort();
        for (const auto& [room, video] : switches->rooms) {
            if (room.empty())
                std::abort();
        }
    }
    return 0;
}
