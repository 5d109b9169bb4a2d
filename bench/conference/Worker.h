// A load-generator thread: one io_context and the clients that live on it. The main thread
// hands it work with run(), which waits for the answer.
#pragma once

#include "LoadClient.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace quillo::conference::bench {

class Worker {
public:
    Worker()
        : m_guard(net::make_work_guard(m_io))
        , m_thread([this] { m_io.run(); })
    {
    }
    ~Worker()
    {
        run([this] { clients.clear(); });
        m_guard.reset();
        m_io.stop();
        m_thread.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    net::io_context& io() { return m_io; }

    // Runs f on the worker's thread and returns its result.
    template <class F> auto run(F f) -> decltype(f())
    {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        net::post(m_io, [&task] { task(); });
        return result.get();
    }

    // Only touched on the worker's thread.
    std::vector<std::unique_ptr<LoadClient>> clients;
    WorkerStats stats;

private:
    net::io_context m_io;
    net::executor_work_guard<net::io_context::executor_type> m_guard;
    std::thread m_thread;
};

} // namespace quillo::conference::bench
