#pragma once
// MediaWorker: one thread that runs codec work in order, away from the event loop. Results go
// back through a Post function that the owner supplies (the Qt adapter queues them on its event
// loop; tests and benchmarks use a TaskQueue), so this library never needs the event loop itself.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quillo::media {

// Hands a function to the thread that owns the receiving objects.
using Post = std::function<void(std::function<void()>)>;

class MediaWorker {
public:
    MediaWorker();
    // Lets the running task finish, drops the queued ones and joins the thread.
    ~MediaWorker();
    MediaWorker(const MediaWorker&) = delete;
    MediaWorker& operator=(const MediaWorker&) = delete;

    void run(std::function<void()> task);
    std::size_t pending() const;
    // CPU time the thread has used, in microseconds.
    std::int64_t cpuTimeUs() const;

private:
    void loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping { false };
    std::thread m_thread;
};

} // namespace quillo::media
