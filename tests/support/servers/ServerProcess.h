// Starts a server binary for a test, waits for its ready line and stops it again.
//
//   quillo::test::ServerProcess web(webBinary, {"serve", "--listen", "127.0.0.1:0", ...});
//   web.url();   // "http://127.0.0.1:41234/", parsed from "... listening on http://127.0.0.1:41234/"
//
// The ready line is the first line on the child's standard output that contains
// `readyMarker`; the URL is the rest of that line after the marker. The child's standard error
// goes to the test's standard error. The destructor sends SIGTERM, waits up to 10 s, then
// SIGKILLs. Throws std::runtime_error when the binary exits or stays silent before it is ready.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "support/process/ChildProcess.h"

namespace quillo::test {

class ServerProcess {
public:
    ServerProcess(std::string binary, std::vector<std::string> arguments, std::string readyMarker = "listening on ",
        std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& url() const { return m_url; } // as printed, e.g. "http://127.0.0.1:41234/"
    const std::string& host() const { return m_host; }
    unsigned short port() const { return m_port; }
    // The port of an address announced before the ready line, as in "status on http://127.0.0.1:41235/"
    // for `marker` "status on " (0 when nothing was announced so).
    unsigned short announcedPort(const std::string& marker) const;
    pid_t pid() const { return m_child.pid(); }

    // Sends `signal`; then stop()/the destructor only reaps.
    void kill(int signal);
    // SIGTERM, then waits; returns the exit status as waitpid() reports it (or -1 if it had to
    // be killed after `grace`).
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
    bool running();

private:
    ChildProcess m_child;
    std::thread m_drain;
    std::vector<std::string> m_startup; // the lines before the ready line
    std::string m_url;
    std::string m_host;
    unsigned short m_port { 0 };
};

} // namespace quillo::test
