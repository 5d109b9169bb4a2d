// A quillo-web for one test: its own temporary folder (database file or PostgreSQL cluster,
// token secret), started on a free loopback port, with helpers that register users.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/servers/HttpClient.h"
#include "support/servers/PostgresCluster.h"
#include "support/servers/ServerProcess.h"

namespace quillo::test {

using Form = std::vector<std::pair<std::string, std::string>>;

enum class Backend { Sqlite, Postgres };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

struct User {
    std::string name;
    std::string id;
    std::string token;
};

class WebTestServer {
public:
    WebTestServer(Backend backend, std::vector<std::string> extraArguments = {});
    ~WebTestServer();

    void start();
    void restart()
    {
        m_process.reset();
        start();
    }
    void kill(int signal) { m_process->kill(signal); }
    void stop() { m_process.reset(); }

    HttpClient& http() { return *m_http; }
    const std::string& url() const { return m_process->url(); }
    // The operators' listener, when started with --status ("" without).
    std::string statusUrl() const
    {
        const unsigned short port = m_process->announcedPort("status on ");
        return port == 0 ? std::string() : "http://127.0.0.1:" + std::to_string(port) + "/";
    }
    const std::string& databaseUrl() const { return m_databaseUrl; }
    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path secretFile() const { return m_folder / "secret"; }
    std::vector<std::string> commonArguments() const;

    HttpReply post(const std::string& path, const Form& fields) { return m_http->post(path, fields); }
    // Registers `name` with a fixed password; the test fails when that does not answer "ok".
    User registerUser(const std::string& name, const std::string& peerId = "");

private:
    Backend m_backend;
    std::vector<std::string> m_extraArguments;
    std::filesystem::path m_folder;
    std::unique_ptr<PostgresCluster> m_cluster;
    std::string m_databaseUrl;
    std::unique_ptr<ServerProcess> m_process;
    std::unique_ptr<HttpClient> m_http;
};

inline constexpr const char* kPassword = "correct horse";

// Fails the current test when it runs on PostgreSQL and the server programs are missing:
// scripts/setup-deps installs them, so that is a broken machine, not a reason to pass.
#define QUILLO_REQUIRE_BACKEND(backend)                                                                                          \
    do {                                                                                                                         \
        if ((backend) == ::quillo::test::Backend::Postgres)                                                                      \
            ASSERT_TRUE(::quillo::test::PostgresCluster::available())                                                            \
                << ::quillo::test::PostgresCluster::whyUnavailable() << " (scripts/setup-deps installs PostgreSQL)";             \
    } while (false)

} // namespace quillo::test
