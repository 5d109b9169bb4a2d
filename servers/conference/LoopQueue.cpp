/*
 * Queues jobs under a mutex and runs them on the loop in batches, or at once inside push() when
 * inline.
 */
#include "conference/LoopQueue.h"

#include <boost/asio/post.hpp>

namespace quillo::conference {

void LoopQueue::push(Job job)
{
    if (m_inline) {
        run(job);
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // Only the push that finds m_posted false posts a drain; later ones join that batch.
        wake = !std::exchange(m_posted, true);
    }
    if (wake)
        boost::asio::post(m_loop, [this] { drain(); });
}

void LoopQueue::drain()
{
    {
        // Jobs run after the lock is released, so a job may itself push; that push posts another
        // drain.
        std::lock_guard lock(m_mutex);
        m_running.swap(m_jobs);
        m_posted = false;
    }
    for (Job& job : m_running)
        run(job);
    m_running.clear();
}

void LoopQueue::run(Job& job)
{
    rtmp::asio::ServerConnection& connection = *job.connection;
    if (!connection.isOpen())
        return;
    if (job.work)
        job.work(connection);
    else
        connection.session().callEncoded(job.call);
}

} // namespace quillo::conference
