// A throw-away PostgreSQL cluster for a test: initdb into a temporary folder, started on a free
// loopback port with trust authentication, stopped and removed by the destructor.
//
//   ASSERT_TRUE(quillo::test::PostgresCluster::available()) << PostgresCluster::whyUnavailable();
//   quillo::test::PostgresCluster pg;
//   std::string url = pg.createDatabase("web_test");   // "postgresql://postgres@127.0.0.1:PORT/web_test"
//
// PostgreSQL refuses to run as root, so when the test runs as root the server programs run as
// the `postgres` system user (through runuser) and the folder is handed to that user. The
// programs are looked up in /usr/lib/postgresql/<version>/bin (newest first), then in PATH.
// Durability is switched off (fsync=off): the cluster dies with the test anyway.
#pragma once

#include <filesystem>
#include <string>

namespace quillo::test {

class PostgresCluster {
public:
    static bool available();
    static std::string whyUnavailable();

    PostgresCluster(); // throws std::runtime_error with the server's log when it cannot start
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    unsigned short port() const { return m_port; }
    // The connection URI of database `name` ("postgres" always exists).
    std::string url(const std::string& name = "postgres") const;
    // Creates database `name` and returns its URI.
    std::string createDatabase(const std::string& name);

private:
    std::filesystem::path m_folder;
    unsigned short m_port { 0 };
    bool m_started { false };
};

} // namespace quillo::test
