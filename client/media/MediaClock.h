#pragma once
// MediaClock: the one monotonic clock that stamps captured pictures and sound, so that the
// publisher can turn capture times into stream timestamps.

#include <chrono>
#include <cstdint>

namespace quillo::media {

inline std::int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace quillo::media
