/*
 * Runs a real PostgreSQL server for tests, either one of the object's own or one that a suite
 * shares. The constructor chooses: with QUILLO_TEST_PG set it only reads the port of a running
 * cluster, otherwise it makes a folder and calls startIn. startShared and stopShared are the
 * fixture's side, and the port file is the link between the two. Server programs run through
 * runProgram, while SQL goes through execute over libpq. The destructor undoes just what the
 * object made: databases in a shared cluster, the whole server and folder in its own.
 */
#include "support/servers/PostgresCluster.h"

#include "support/process/ChildProcess.h"

#include <algorithm>
#include <atomic>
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
    // With the error code a missing folder gives an empty loop instead of a throw, and the search
    // moves on to PATH.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        if (std::filesystem::exists(entry.path() / "bin" / "initdb"))
            candidates.push_back(entry.path() / "bin");
    }
    // Versions are compared as numbers, because as text "9" would sort ahead of "16". The version
    // is the name of the folder above bin.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return std::atoi(a.parent_path().filename().c_str()) > std::atoi(b.parent_path().filename().c_str());
    });
    if (!candidates.empty())
        return candidates.front();
    if (const char* path = std::getenv("PATH")) {
        std::stringstream folders(path);
        std::string folder;
        while (std::getline(folders, folder, ':')) {
            // Both programs must sit in the same folder, since callers build both paths from the
            // one result.
            if (!folder.empty() && std::filesystem::exists(std::filesystem::path(folder) / "initdb")
                && std::filesystem::exists(std::filesystem::path(folder) / "pg_ctl"))
                return folder;
        }
    }
    return {};
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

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
        // -1 stands for every end but a normal exit: no status within five minutes, death by a
        // signal, or a program that could not be started.
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    } catch (const std::runtime_error&) {
        return -1;
    }
}

} // namespace

bool PostgresCluster::available()
{
    return whyUnavailable().empty();
}

// An empty text means available, and available() relies on that. startIn also uses the text for
// its exception.
std::string PostgresCluster::whyUnavailable()
{
    if (findBinFolder().empty())
        return "PostgreSQL server programs (initdb, pg_ctl) not found; install the postgresql package";
    if (runningAsRoot() && ::getpwnam("postgres") == nullptr)
        return "running as root and there is no postgres system user to run PostgreSQL as";
    return {};
}

PostgresCluster::PostgresCluster()
{
    if (const char* shared = std::getenv("QUILLO_TEST_PG"); shared && *shared) {
        const std::filesystem::path folder(shared);
        const std::string port = readFile((folder / "port").string());
        if (port.empty())
            throw std::runtime_error(
                "QUILLO_TEST_PG=" + folder.string() + " holds no running cluster (its fixture did not start)");
        // stoi stops at the newline that startShared writes after the number.
        m_port = static_cast<unsigned short>(std::stoi(port));
        m_shared = true;
        return;
    }
    // mkdtemp replaces the X's in place, so it needs a writable string. The unique name keeps
    // tests that run at once out of each other's folders.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-pg-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    try {
        m_port = startIn(m_folder);
        m_started = true;
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the folder has to
        // be removed here. The error code keeps a failed removal from replacing the first
        // exception.
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        throw;
    }
}

PostgresCluster::~PostgresCluster()
{
    if (m_shared) {
        for (const std::string& name : m_databases) {
            try {
                // FORCE ends sessions that are still connected; without it one open connection
                // would make the drop fail. The catch is needed because an exception must not
                // leave a destructor.
                execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
            } catch (const std::exception&) {
                // the fixture removes the whole cluster anyway
            }
        }
        return;
    }
    if (m_started)
        stopIn(m_folder);
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

unsigned short PostgresCluster::startIn(const std::filesystem::path& folder)
{
    const auto bin = findBinFolder();
    if (bin.empty())
        throw std::runtime_error(whyUnavailable());
    std::filesystem::create_directories(folder);
    // The folder must change hands before initdb, which then runs as postgres and creates data
    // inside it.
    if (runningAsRoot()) {
        passwd* user = ::getpwnam("postgres");
        if (!user || ::chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("cannot hand " + folder.string() + " to the postgres user");
    }
    const std::string data = (folder / "data").string();
    const std::string log = (folder / "server.log").string();
    // Trust authentication is what lets url() go without a password. The C locale keeps sort order
    // the same on every machine, and -N skips syncing the new files to disk.
    if (runProgram({ (bin / "initdb").string(), "-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C", "-N" })
        != 0)
        throw std::runtime_error("initdb failed in " + folder.string());

    // The port may be taken between choosing and binding; try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const unsigned short port = freePort();
        if (port == 0)
            throw std::runtime_error("no free port");
        // A suite's tests share the cluster, several at once, each server with its own pool.
        std::string options = "-p " + std::to_string(port) + " -k " + folder.string()
            + " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
              " -c shared_buffers=16MB -c max_connections=400";
        // With -w pg_ctl returns only once the server is ready or 60 seconds have passed, so
        // status 0 means the port can be used at once. A failed start tries again with a new port
        // on the same data folder. The options are one string split at spaces, and the folder also
        // holds the Unix socket, so its path must be short and without spaces.
        if (runProgram({ (bin / "pg_ctl").string(), "-D", data, "-l", log, "-w", "-t", "60", "-o", options, "start" }) == 0)
            return port;
    }
    throw std::runtime_error("PostgreSQL did not start:\n" + readFile(log));
}

void PostgresCluster::stopIn(const std::filesystem::path& folder)
{
    const auto bin = findBinFolder();
    // Immediate mode skips the final checkpoint and would need recovery at the next start, which
    // does not matter for data about to be deleted.
    runProgram({ (bin / "pg_ctl").string(), "-D", (folder / "data").string(), "-m", "immediate", "-w", "stop" });
}

void PostgresCluster::startShared(const std::filesystem::path& folder)
{
    stopShared(folder); // what a run that was killed may have left
    const unsigned short port = startIn(folder);
    // The port file appears only after the server is up. The stream closes at the end of its
    // statement, and the rename within one folder is atomic, so a reader finds either no port file
    // or a complete one.
    const auto temporary = folder / "port.new";
    std::ofstream(temporary) << port << "\n";
    std::filesystem::rename(temporary, folder / "port");
}

void PostgresCluster::stopShared(const std::filesystem::path& folder)
{
    std::error_code ec;
    // Without a data folder there is no server to stop, so this may be called before the first
    // start.
    if (std::filesystem::exists(folder / "data", ec))
        stopIn(folder);
    std::filesystem::remove_all(folder, ec);
}

std::string PostgresCluster::url(const std::string& name) const
{
    return "postgresql://postgres@127.0.0.1:" + std::to_string(m_port) + "/" + name;
}

// Each call opens its own connection to the "postgres" database, so it is never connected to the
// one being created or dropped. Only PGRES_COMMAND_OK counts as success: a statement that returns
// rows would be reported as failed.
void PostgresCluster::execute(const std::string& statement)
{
    PGconn* connection = PQconnectdb(url().c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        std::string error = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("cannot connect to the test cluster: " + error);
    }
    PGresult* result = PQexec(connection, statement.c_str());
    bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    // The message belongs to the connection, so it is copied before PQfinish frees it.
    std::string error = ok ? "" : PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
    if (!ok)
        throw std::runtime_error(statement + ": " + error);
}

std::string PostgresCluster::createDatabase(const std::string& name)
{
    // The name goes into the SQL and the URI without quoting or escaping, so other characters are
    // refused.
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            throw std::invalid_argument("database names here are [A-Za-z0-9_]: " + name);
    }
    std::string actual = name;
    if (m_shared) {
        // Tests of a suite run at once in processes of their own, on one cluster.
        static std::atomic<int> created { 0 };
        // "web_test" may become "web_test_4711_1": the process id separates tests running at once,
        // the count separates calls within one process.
        actual += "_" + std::to_string(::getpid()) + "_" + std::to_string(++created);
    }
    // template0 allows the encoding to be chosen and holds nothing that was added to the default
    // template.
    execute("CREATE DATABASE " + actual + " TEMPLATE template0 ENCODING 'UTF8'");
    // Noted only after the creation succeeded, so the destructor drops no database this object did
    // not make.
    if (m_shared)
        m_databases.push_back(actual);
    return url(actual);
}

} // namespace quillo::test
