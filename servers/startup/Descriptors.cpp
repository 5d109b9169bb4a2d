/*
 * Works out how many connections fit under the process's descriptor limit. The caller passes
 * reservedDescriptors() as the reserve to capConnectionsByDescriptors(), which raises the limit
 * where it can and lets connectionCap() do the arithmetic.
 */
#include "startup/Descriptors.h"

#include <algorithm>

#include <sys/resource.h>

namespace quillo::startup {

std::uint64_t reservedDescriptors(std::size_t threads, std::size_t databaseConnections)
{
    // With 4 threads and 10 database connections: 64 + 16 + 10 = 90.
    return 64 + 4 * static_cast<std::uint64_t>(threads) + static_cast<std::uint64_t>(databaseConnections);
}

std::size_t connectionCap(std::size_t wanted, std::uint64_t limit, std::uint64_t reserve)
{
    if (limit == 0)
        return std::max<std::size_t>(wanted, 1);
    // Compared before subtracting, because the unsigned difference would wrap to a huge cap. Limit
    // 1024 with reserve 90 leaves 934.
    const std::uint64_t left = limit > reserve ? limit - reserve : 1;
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(wanted, left)));
}

DescriptorCap capConnectionsByDescriptors(std::size_t wanted, std::uint64_t reserve)
{
    rlimit limit {};
    // An unknown limit is passed on as 0, so `wanted` applies uncut.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return { connectionCap(wanted, 0, reserve), 0 };
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // If raising fails, `limit` still holds the soft limit in force, and the cap follows that.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    const std::uint64_t current = limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<std::uint64_t>(limit.rlim_cur);
    return { connectionCap(wanted, current, reserve), current };
}

} // namespace quillo::startup
