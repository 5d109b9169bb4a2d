#pragma once
// TaskQueue: a stand-in event loop for code without Qt (tests, benchmarks, tools): workers
// post functions to it from any thread, and the owning thread runs them.

#include "media/MediaWorker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quillo::media {

class TaskQueue {
public:
    // A Post that queues here.
    Post poster();
    void post(std::function<void()> task);

    // Runs what is queued now; returns how many ran.
    int runPending();
    // Runs tasks as they come until `done` holds or the time is up; returns whether it holds.
    bool runUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
};

} // namespace quillo::media
