// Work from the application's loop for the connections of one I/O loop, handed over in batches:
// one wake-up of the loop carries every job queued since its last turn (a line to a room of a
// hundred is a hundred jobs, but at most one hand-over per loop). Jobs run in the order queued.
// When the connections live on the application's own loop (no I/O threads) jobs run at once,
// inside push(): there is nothing to hand over.
#pragma once

#include "rtmp/Bytes.h"
#include "rtmp/asio/AsioTransport.h"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quillo::conference {

class LoopQueue {
public:
    // One job for one connection: an encoded call to send (the common case, no allocation), or
    // any other work. Skipped when the connection has closed by then.
    struct Job {
        std::shared_ptr<void> owner; // keeps what `work` refers to alive
        std::shared_ptr<rtmp::asio::ServerConnection> connection;
        rtmp::SharedBytes call;
        std::function<void(rtmp::asio::ServerConnection&)> work;
    };

    // inline: the connections live on the pushing thread's loop.
    LoopQueue(boost::asio::any_io_executor loop, bool inline_)
        : m_loop(std::move(loop))
        , m_inline(inline_)
    {
    }

    const boost::asio::any_io_executor& loop() const { return m_loop; }
    // From any thread.
    void push(Job job);

private:
    void drain();
    static void run(Job& job);

    boost::asio::any_io_executor m_loop;
    std::mutex m_mutex;
    std::vector<Job> m_jobs;
    std::vector<Job> m_running; // the loop's own, swapped with m_jobs
    bool m_posted = false;
    const bool m_inline;
};

} // namespace quillo::conference
