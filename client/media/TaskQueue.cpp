/*
 * Hands functions from the threads that post them to the thread that runs them, through one deque
 * guarded by a mutex, with a condition variable to wake runUntil.
 */
#include "media/TaskQueue.h"

namespace quillo::media {

Post TaskQueue::poster()
{
    return [this](std::function<void()> task) { post(std::move(task)); };
}

void TaskQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

int TaskQueue::runPending()
{
    std::deque<std::function<void()>> now;
    {
        std::lock_guard lock(m_mutex);
        // Swapping the queue out lets tasks run without the lock, so a task may post again; what
        // it posts waits for the next call.
        now.swap(m_tasks);
    }
    for (auto& task : now)
        task();
    return static_cast<int>(now.size());
}

bool TaskQueue::runUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait_until(lock, deadline, [this] { return !m_tasks.empty(); }))
                return done();
        }
        runPending();
    }
    return true;
}

} // namespace quillo::media
