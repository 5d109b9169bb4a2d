/*
 * Runs a real redis-server as a child process in a temporary folder and talks to it over a new
 * loopback connection for each command. m_process says whether a server is held: start() fills it,
 * while kill() and shutdownSaving() empty it. m_keepDump carries one fact from a saving shutdown
 * to the next start(), which otherwise deletes dump.rdb. The constructor chooses the port, and
 * start() polls with command() until the server answers.
 */
#include "support/servers/RedisServer.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace quillo::test {

RedisServer::RedisServer()
    : m_folder(makeTempDir("quillo-redis"))
{
    if (findExecutable("redis-server").empty())
        throw std::runtime_error("redis-server is not installed (scripts/setup-deps installs it)");
    if (m_folder.empty())
        throw std::runtime_error("no folder for redis-server");
    // redis-server cannot report a port it chose: a free one may be taken between choosing and
    // binding by a test running beside us, so try a few. Restarts keep the port it got.
    for (int attempt = 1;; ++attempt) {
        m_port = freePort();
        if (m_port == 0)
            throw std::runtime_error("no free port for redis-server");
        // A failed start() leaves m_process empty, so the next round can try another port; the
        // fifth failure goes to the caller.
        try {
            start();
            return;
        } catch (const std::runtime_error&) {
            if (attempt == 5)
                throw;
        }
    }
}

RedisServer::~RedisServer()
{
    // The process goes first: its log and working directory are inside the folder.
    m_process.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void RedisServer::start()
{
    if (m_process)
        return;
    // A crash loses everything; only shutdownSaving() leaves a dump to read.
    if (!m_keepDump) {
        std::error_code ignored;
        std::filesystem::remove(m_folder + "/dump.rdb", ignored);
    }
    // A dump serves one restart: a later kill() and start() come up empty again.
    m_keepDump = false;
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string> { "redis-server", "--bind", "127.0.0.1", "--port", std::to_string(m_port), "--save", "",
            "--appendonly", "no", "--dir", m_folder, "--protected-mode", "yes" },
        ChildOptions { .out = Stream::toFile(m_folder + "/redis.log"), .err = Stream::toFile(m_folder + "/redis.log") });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Ready means an answered PING, not just a living process. A child that has already exited
        // ends the wait early instead of using up the 10 s.
        if (command("PING") == "+PONG")
            return;
        if (!m_process->running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_process.reset();
    throw std::runtime_error("redis-server did not start: " + readFile(m_folder + "/redis.log"));
}

void RedisServer::kill()
{
    if (!m_process)
        return;
    m_process->signal(SIGKILL);
    m_process->wait(std::chrono::seconds(5));
    m_process.reset();
}

void RedisServer::shutdownSaving()
{
    if (!m_process)
        return;
    // A successful shutdown closes the connection without a reply, so wait() tells the outcome,
    // not the answer.
    command("SHUTDOWN SAVE");
    m_keepDump = true;
    if (!m_process->wait(std::chrono::seconds(10)))
        m_process->signal(SIGKILL);
    m_process.reset();
}

std::string RedisServer::publish(const std::string& channel, const std::string& message) const
{
    // Lengths count bytes, so the message may hold spaces and line breaks, which the inline form
    // would split on. For "hi" this gives $2, CRLF, hi, CRLF.
    auto bulk = [](const std::string& text) { return "$" + std::to_string(text.size()) + "\r\n" + text + "\r\n"; };
    std::string request = "*3\r\n" + bulk("PUBLISH") + bulk(channel) + bulk(message);
    request.resize(request.size() - 2); // command() ends the request
    return command(request);
}

std::string RedisServer::command(const std::string& line) const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = line + "\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            pollfd readable { fd, POLLIN, 0 };
            char buffer[512];
            // The answer may come in pieces, and each wait has its own 2 s. If no line end
            // arrives, the substr() below returns whatever was read.
            while (answer.find("\r\n") == std::string::npos && ::poll(&readable, 1, 2000) > 0) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                answer.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

} // namespace quillo::test
