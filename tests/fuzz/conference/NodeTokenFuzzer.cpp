// Fuzzes the check of a node token, as a peer that connects in place of a client sends it: any
// text, within its bound, is refused or names a node, and a token that passes was made with the
// secret (the fuzzer does not know it, so nothing it makes may pass).
#include "conference/cluster/NodeToken.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const quillo::TokenKey key(std::vector<unsigned char>(32, 0x42));
    const auto now = std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (quillo::conference::verifyNodeToken(key, text, now).has_value())
        std::abort();
    return 0;
}
