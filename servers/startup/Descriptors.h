// The connection cap both servers keep below the descriptor limit, so that clients beyond it
// are turned away instead of the accept loop running out of descriptors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillo::startup {

// Descriptors a server needs besides its connections: 64 for listeners, logs, the secret and
// the status listener, 4 for each thread (an event loop's epoll, its wake-ups, a child's pipes)
// and one for each database connection.
std::uint64_t reservedDescriptors(std::size_t threads, std::size_t databaseConnections);

// The cap for descriptor limit `limit` (0: unlimited): `wanted`, or what the limit leaves after
// `reserve`, at least 1.
std::size_t connectionCap(std::size_t wanted, std::uint64_t limit, std::uint64_t reserve);

struct DescriptorCap {
    std::size_t connections; // the cap to apply
    std::uint64_t limit; // the descriptor limit in force (0: unlimited or unknown)
};

// Raises the soft descriptor limit to the hard one, then applies connectionCap().
DescriptorCap capConnectionsByDescriptors(std::size_t wanted, std::uint64_t reserve);

} // namespace quillo::startup
