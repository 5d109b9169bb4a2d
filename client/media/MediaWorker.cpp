/*
 * Runs queued tasks one at a time, in order, on a thread of its own.
 */
#include "media/MediaWorker.h"

#include <pthread.h>
#include <time.h>

namespace quillo::media {

MediaWorker::MediaWorker()
    : m_thread([this] { loop(); })
{
}

// Waiting tasks are discarded, but a running one is finished before join returns. A task must
// therefore not destroy its own worker.
MediaWorker::~MediaWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_tasks.clear();
    }
    m_wake.notify_one();
    m_thread.join();
}

void MediaWorker::run(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

std::size_t MediaWorker::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

std::int64_t MediaWorker::cpuTimeUs() const
{
    clockid_t clock;
    timespec spent {};
    if (pthread_getcpuclockid(const_cast<std::thread&>(m_thread).native_handle(), &clock) != 0
        || clock_gettime(clock, &spent) != 0)
        return 0;
    return static_cast<std::int64_t>(spent.tv_sec) * 1000000 + spent.tv_nsec / 1000;
}

void MediaWorker::loop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            // The condition is tested before sleeping, so a task queued earlier is not missed.
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs without the lock, so other threads, and the task itself, can queue more work
        // meanwhile.
        task();
    }
}

} // namespace quillo::media
