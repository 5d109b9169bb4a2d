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
//
// One cluster per suite: initdb costs seconds, a database a few milliseconds. When the
// environment variable QUILLO_TEST_PG names a folder where `quillo_pg_fixture start` left a
// running cluster (ctest starts one for a suite made with quillo_test(… POSTGRES) before its
// first test and stops it after its last), the object uses that cluster: its databases get
// names of their own (createDatabase adds the process and a count), and the destructor drops
// them. Without it (a test binary run by hand) the object makes a cluster of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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
    // Creates a fresh database named after `name` and returns its URI.
    std::string createDatabase(const std::string& name);

    // For the suite's fixture: a cluster made and started in `folder` (which must be empty or
    // absent), its port written to folder/port; and stopped and removed again.
    static void startShared(const std::filesystem::path& folder);
    static void stopShared(const std::filesystem::path& folder);

private:
    // initdb and start in `folder`; returns the port. Throws with the server's log.
    static unsigned short startIn(const std::filesystem::path& folder);
    static void stopIn(const std::filesystem::path& folder);
    void execute(const std::string& statement);

    std::filesystem::path m_folder;
    unsigned short m_port { 0 };
    bool m_started { false };
    bool m_shared { false };
    std::vector<std::string> m_databases; // created in a shared cluster, dropped at the end
};

} // namespace quillo::test
