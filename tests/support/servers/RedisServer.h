// A throw-away redis-server for tests: on a free loopback port, nothing saved to disk. stop()
// and start() again keep the port, so the clients of a restarted server find it where it was
// (and empty).
#pragma once

#include "support/process/ChildProcess.h"

#include <memory>
#include <string>

namespace quillo::test {

class RedisServer {
public:
    // Throws std::runtime_error when redis-server is missing or does not answer in time.
    RedisServer();
    ~RedisServer();

    unsigned short port() const { return m_port; }
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(m_port); }

    void start();
    // SIGKILL: gone at once, as a crash (and empty when started again).
    void kill();
    // SHUTDOWN SAVE: what it holds is read again by the next start().
    void shutdownSaving();
    bool running() const { return m_process != nullptr; }

    // Sends one command (inline form, e.g. "PUBLISH quillo:chan:everyone junk") and returns the
    // first line of the answer ("" when none came).
    std::string command(const std::string& line) const;
    // PUBLISH with any bytes as the message; the answer's first line.
    std::string publish(const std::string& channel, const std::string& message) const;

private:
    std::string m_folder;
    unsigned short m_port { 0 };
    bool m_keepDump { false };
    std::unique_ptr<ChildProcess> m_process;
};

} // namespace quillo::test
