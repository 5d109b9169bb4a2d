/*
 * Keeps a set of the problem texts already seen and writes a text only when it is new to the set.
 */
#include "media/ProblemLog.h"

#include <cstdio>

namespace quillo::media {

ProblemLog::ProblemLog(Writer writer)
    : m_writer(std::move(writer))
{
}

bool ProblemLog::report(const std::string& problem)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_seen.insert(problem).second)
            return false;
    }
    // The lock is released by now, so the writer may itself call report() or count() without
    // deadlock.
    if (m_writer)
        m_writer(problem);
    else
        std::fprintf(stderr, "media: %s\n", problem.c_str());
    return true;
}

std::size_t ProblemLog::count() const
{
    std::lock_guard lock(m_mutex);
    return m_seen.size();
}

} // namespace quillo::media
