/*
 * Sets up loopback TCP pairs in one process, then runs two kinds of thread against them: a paced
 * sender writing to the server ends and receivers draining the client ends through epoll. The
 * calling thread connects everything before any thread starts, so the socket list stays fixed
 * while they run. The sender is joined first, then the receivers are stopped through a shared
 * flag. CPU cost comes from the sender's own clock and successful sends, while throughput comes
 * from the bytes that arrived.
 */
#include "BareSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <thread>

namespace quillo::conference::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Counts the calling thread only, so it has to be called on the sending thread itself; the
// receivers' work then stays out of the figure.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// An empty list leaves the affinity the thread inherited from its creator.
void pinThisThread(const std::vector<int>& cores)
{
    if (cores.empty())
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores)
        CPU_SET(core, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Closes the sockets and epolls on every way out, including the throw and the early return.
struct Fds {
    std::vector<int> fds;
    ~Fds()
    {
        for (int fd : fds)
            ::close(fd);
    }
};

} // namespace

BareSenderResult runBareSender(const BareSenderRun& run)
{
    Fds owned;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    owned.fds.push_back(listener);
    // The port stays zero, so the kernel picks a free one; getsockname then writes it back into
    // address, which the connects below use.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 512) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("bare sender: cannot listen on loopback");

    // Client ends go to the receivers' epolls; server ends to the sender.
    std::vector<int> epolls;
    for (std::size_t i = 0; i < std::max<std::size_t>(1, run.receiverThreads); ++i) {
        epolls.push_back(::epoll_create1(0));
        owned.fds.push_back(epolls.back());
    }
    std::vector<int> senders;
    BareSenderResult result;
    for (std::size_t i = 0; i < run.clients; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (client < 0)
            break;
        owned.fds.push_back(client);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            break;
        // One thread can connect and then accept because the kernel completes the handshake from
        // the listen backlog.
        const int server = ::accept(listener, nullptr, nullptr);
        if (server < 0)
            break;
        owned.fds.push_back(server);
        // Without this, Nagle's algorithm could hold back small messages and merge them.
        const int one = 1;
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = client;
        ::epoll_ctl(epolls[i % epolls.size()], EPOLL_CTL_ADD, client, &event);
        senders.push_back(server);
    }
    // A failed connect ends the loop early, and the run goes on with the pairs made so far.
    result.connected = senders.size();
    if (senders.empty())
        return result;

    std::atomic<bool> stop { false };
    std::atomic<std::uint64_t> received { 0 };
    std::vector<std::thread> receivers;
    for (int epoll : epolls) {
        receivers.emplace_back([epoll, &stop, &received] {
            std::vector<char> buffer(64 * 1024);
            epoll_event events[64];
            while (!stop.load()) {
                // The 50 ms timeout lets an idle receiver notice the stop flag.
                const int n = ::epoll_wait(epoll, events, 64, 50);
                for (int i = 0; i < n; ++i) {
                    // One read per event is enough: epoll is level-triggered here, so leftover
                    // bytes are reported again.
                    const ssize_t got = ::recv(events[i].data.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (got > 0)
                        received += static_cast<std::uint64_t>(got);
                }
            }
        });
    }

    double cpu = 0;
    std::uint64_t sends = 0;
    std::thread sender([&] {
        pinThisThread(run.senderCores);
        const std::vector<char> message(run.bytesPerDelivery, 'x');
        // Rounds up: 2,000 sockets in rooms of 100 give 20 rooms, and room 3 holds sockets 3, 23,
        // 43 and so on.
        const std::size_t rooms = (senders.size() + run.roomSize - 1) / run.roomSize;
        // A line costs one delivery per room member, so 200,000 deliveries a second in rooms of
        // 100 are 2,000 lines a second.
        const double linesPerSecond = run.deliveriesPerSecond / static_cast<double>(std::min(run.roomSize, senders.size()));
        const double cpuBefore = threadCpuSeconds();
        const auto start = Clock::now();
        const auto end = start + std::chrono::milliseconds(static_cast<long long>(run.seconds * 1000));
        std::uint64_t lines = 0;
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            // Counted from the start, not per tick, so a late wake-up is made up for: at 2,000
            // lines a second, 6 are due after 3 ms.
            const auto due = static_cast<std::uint64_t>(std::chrono::duration<double>(now - start).count() * linesPerSecond);
            for (; lines < due; ++lines) {
                // Room r holds the sockets i with i % rooms == r, as the chat run's rooms do.
                const std::size_t room = lines % rooms;
                for (std::size_t i = room; i < senders.size(); i += rooms) {
                    // A full socket buffer fails at once instead of blocking; that delivery is
                    // neither retried nor counted.
                    if (::send(senders[i], message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0)
                        ++sends;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        cpu = threadCpuSeconds() - cpuBefore;
    });
    sender.join();
    // Gives the receivers time to drain what is still in the socket buffers.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    for (auto& t : receivers)
        t.join();
    const double delivered = static_cast<double>(received.load()) / static_cast<double>(run.bytesPerDelivery);
    result.deliveriesPerSecond = delivered / run.seconds;
    result.cpuSecondsPerDelivery = sends > 0 ? cpu / static_cast<double>(sends) : 0;
    return result;
}

} // namespace quillo::conference::bench
