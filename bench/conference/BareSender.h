// The anchor of the chat run: as many loopback connections as the run has clients, grouped in
// the same rooms, and for each line one send() of a message of the same size to every member
// socket, from one thread that does nothing else. Its CPU per delivery is what writing alone
// costs on this machine; receivers only count bytes, on the load generator's cores.
#pragma once

#include <cstddef>
#include <vector>

namespace quillo::conference::bench {

struct BareSenderRun {
    std::size_t clients = 2000;
    std::size_t roomSize = 100;
    double deliveriesPerSecond = 200000;
    double seconds = 10;
    std::size_t bytesPerDelivery = 100;
    std::vector<int> senderCores; // the sending thread may run on these (empty: anywhere)
    std::size_t receiverThreads = 4;
};

struct BareSenderResult {
    std::size_t connected = 0;
    double deliveriesPerSecond = 0;
    double cpuSecondsPerDelivery = 0;
};

BareSenderResult runBareSender(const BareSenderRun& run);

} // namespace quillo::conference::bench
