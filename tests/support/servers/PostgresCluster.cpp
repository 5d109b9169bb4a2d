/*
 * Creates a PostgreSQL data folder, starts a server on it and removes both at the end. The
 * constructor finds the programs, makes a temporary folder, then runs initdb and pg_ctl through
 * runProgram, which changes user when the test is root. m_started tells the destructor whether
 * there is a server to stop. createDatabase needs the running server and connects to it through
 * libpq with the URI that url builds.
 */
#include "support/servers/PostgresCluster.h"

#include "support/process/ChildProcess.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillo::test {

namespace {

std::filesystem::path findBinFolder()
{
    std::vector<std::filesystem::path> candidates;
    std::error_code ec;
    // With the error code passed in, a missing folder gives an empty loop instead of an exception,
    // and the search moves on to PATH.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        if (std::filesystem::exists(entry.path() / "bin" / "initdb"))
            candidates.push_back(entry.path() / "bin");
    }
    // Versions are compared as numbers taken from the folder above bin: 16 comes before 9, where a
    // comparison of text would put "9" first.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return std::atoi(a.parent_path().filename().c_str()) > std::atoi(b.parent_path().filename().c_str());
    });
    if (!candidates.empty())
        return candidates.front();
    if (const char* path = std::getenv("PATH")) {
        std::stringstream folders(path);
        std::string folder;
        while (std::getline(folders, folder, ':')) {
            // Both programs must be in the same folder, since the callers build both paths from
            // the one returned.
            if (!folder.empty() && std::filesystem::exists(std::filesystem::path(folder) / "initdb")
                && std::filesystem::exists(std::filesystem::path(folder) / "pg_ctl"))
                return folder;
        }
    }
    return {};
}

bool runningAsRoot() { return ::geteuid() == 0; }

// Runs a program (as `postgres` when we are root) and waits; returns its exit status.
int runProgram(const std::vector<std::string>& command)
{
    std::vector<std::string> full;
    if (runningAsRoot()) {
        full = { "/usr/sbin/runuser", "-u", "postgres", "--" };
        if (!std::filesystem::exists(full.front()))
            full.front() = "/sbin/runuser";
    }
    full.insert(full.end(), command.begin(), command.end());
    // Children must not hold the test's stdout (ctest waits for it to close).
    try {
        ChildProcess child(std::move(full), { .out = Stream::null() });
        const auto status = child.wait(std::chrono::minutes(5));
        // -1 stands for no status within the five minutes, an end by a signal, or a runtime_error
        // from running the child. A real exit status is 0 to 255, so the two cannot be confused.
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    } catch (const std::runtime_error&) {
        return -1;
    }
}

} // namespace

bool PostgresCluster::available() { return whyUnavailable().empty(); }

std::string PostgresCluster::whyUnavailable()
{
    // An empty text means that nothing is in the way; available() depends on that.
    if (findBinFolder().empty())
        return "PostgreSQL server programs (initdb, pg_ctl) not found; install the postgresql package";
    if (runningAsRoot() && ::getpwnam("postgres") == nullptr)
        return "running as root and there is no postgres system user to run PostgreSQL as";
    return {};
}

PostgresCluster::PostgresCluster()
{
    const auto bin = findBinFolder();
    if (bin.empty())
        throw std::runtime_error(whyUnavailable());
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-pg-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable string. The folder it
    // makes is open to its owner alone, which is why it has to be handed to postgres below when
    // running as root.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    // The destructor does not run for an object whose constructor throws, so the folder has to be
    // removed here.
    auto fail = [this](const std::string& what) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        throw std::runtime_error(what);
    };
    if (runningAsRoot()) {
        passwd* user = ::getpwnam("postgres");
        if (!user || ::chown(m_folder.c_str(), user->pw_uid, user->pw_gid) != 0)
            fail("cannot hand " + m_folder.string() + " to the postgres user");
    }
    const std::string data = (m_folder / "data").string();
    const std::string log = (m_folder / "server.log").string();
    // Trust authentication and the superuser name postgres match url(), which names that user and
    // carries no password.
    if (runProgram({ (bin / "initdb").string(), "-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C", "-N" }) != 0)
        fail("initdb failed in " + m_folder.string());

    // The port may be taken between choosing and binding; try a few.
    for (int attempt = 0; attempt < 5 && !m_started; ++attempt) {
        m_port = freePort();
        if (m_port == 0)
            throw std::runtime_error("no free port");
        // The Unix socket goes into the cluster's own folder, so the server does not depend on the
        // system's socket folder or share it with other clusters.
        std::string options = "-p " + std::to_string(m_port) + " -k " + m_folder.string()
            + " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
              " -c shared_buffers=16MB -c max_connections=200";
        // With -w, pg_ctl returns only when the server is ready or 60 seconds have passed, so
        // status 0 means that connections can be made at once.
        m_started = runProgram({ (bin / "pg_ctl").string(), "-D", data, "-l", log, "-w", "-t", "60", "-o", options, "start" }) == 0;
    }
    if (!m_started)
        fail("PostgreSQL did not start:\n" + readFile(log));
}

PostgresCluster::~PostgresCluster()
{
    if (m_started) {
        const auto bin = findBinFolder();
        // Immediate mode skips the orderly shutdown, as the data is deleted next; -w makes sure
        // the server has stopped before its folder goes.
        runProgram({ (bin / "pg_ctl").string(), "-D", (m_folder / "data").string(), "-m", "immediate", "-w", "stop" });
    }
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

std::string PostgresCluster::url(const std::string& name) const
{
    return "postgresql://postgres@127.0.0.1:" + std::to_string(m_port) + "/" + name;
}

std::string PostgresCluster::createDatabase(const std::string& name)
{
    // The name is pasted unquoted into the SQL text and the URI, so characters with a meaning in
    // either are refused.
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            throw std::invalid_argument("database names here are [A-Za-z0-9_]: " + name);
    }
    PGconn* connection = PQconnectdb(url().c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish, which is needed
        // even when connecting failed.
        std::string error = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("cannot connect to the test cluster: " + error);
    }
    PGresult* result = PQexec(connection, ("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'").c_str());
    bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    std::string error = ok ? "" : PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
    if (!ok)
        throw std::runtime_error("CREATE DATABASE " + name + ": " + error);
    return url(name);
}

} // namespace quillo::test
