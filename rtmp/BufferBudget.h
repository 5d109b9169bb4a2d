// A budget of bytes that many chunk readers share: what every connection of a server may hold in
// partial (not yet assembled) messages together, on top of each connection's own limits. Readers
// take bytes as they buffer them and give them back when the message completes, is aborted or the
// reader goes; a reader that cannot take what it needs fails, which ends its connection only.
// Safe to share between threads (one atomic counter), so it holds for a server that runs several
// event loops.
#pragma once

#include <atomic>
#include <cstddef>

namespace quillo::rtmp {

class BufferBudget {
public:
    explicit BufferBudget(std::size_t capacity)
        : m_capacity(capacity)
    {
    }
    BufferBudget(const BufferBudget&) = delete;
    BufferBudget& operator=(const BufferBudget&) = delete;

    // Takes n bytes; false, taking nothing, when that would pass the capacity.
    bool take(std::size_t n)
    {
        std::size_t used = m_used.load(std::memory_order_relaxed);
        do {
            if (n > m_capacity - used)
                return false;
        } while (!m_used.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
        return true;
    }
    // Gives back n bytes taken before.
    void give(std::size_t n) { m_used.fetch_sub(n, std::memory_order_relaxed); }

    std::size_t used() const { return m_used.load(std::memory_order_relaxed); }
    std::size_t capacity() const { return m_capacity; }

private:
    const std::size_t m_capacity;
    std::atomic<std::size_t> m_used { 0 };
};

} // namespace quillo::rtmp
