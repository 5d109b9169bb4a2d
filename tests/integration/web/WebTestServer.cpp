/*
 * Runs a real quillo-web process for web tests, over a SQLite file or a private PostgreSQL
 * cluster. The constructor prepares folder and database before it launches the process. start()
 * may run again, as restart() does: the new process gets the same database URL and secret file
 * path.
 */
#include "WebTestServer.h"

#include <cstdlib>

namespace quillo::test {

WebTestServer::WebTestServer(Backend backend, std::vector<std::string> extraArguments)
    : m_backend(backend)
    , m_extraArguments(std::move(extraArguments))
{
    // mkdtemp overwrites the X's in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-web-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    try {
        if (backend == Backend::Postgres) {
            m_cluster = std::make_unique<PostgresCluster>();
            m_databaseUrl = m_cluster->createDatabase("quillo");
        } else {
            m_databaseUrl = "sqlite:" + (m_folder / "quillo.db").string();
        }
        start();
    } catch (...) {
        // The destructor does not run when the constructor throws, so the clean-up is repeated
        // here, cluster before folder.
        m_cluster.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        throw;
    }
}

WebTestServer::~WebTestServer()
{
    // The server goes first, while its database still exists.
    m_process.reset();
    m_cluster.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

std::vector<std::string> WebTestServer::commonArguments() const
{
    return { "--db", m_databaseUrl };
}

void WebTestServer::start()
{
    // Port 0 lets the system pick a free port.
    std::vector<std::string> arguments { "serve", "--listen", "127.0.0.1:0", "--db", m_databaseUrl, "--secret-file",
        secretFile().string(), "--rtmp", "rtmp://127.0.0.1:1935/quillo", "--download-link", "https://example.org/get?quillo&x=1",
        "--login-burst-per-address", "100000", "--login-burst-per-name", "1000", "--write-burst", "100000", "--log-level",
        "warn" };
    arguments.insert(arguments.end(), m_extraArguments.begin(), m_extraArguments.end());
    m_process = std::make_unique<ServerProcess>(QUILLO_WEB_BINARY, arguments);
    // The port can change with each start, so the client is replaced; references from http() do
    // not survive a restart.
    m_http = std::make_unique<HttpClient>(m_process->url());
}

User WebTestServer::registerUser(const std::string& name, const std::string& peerId)
{
    auto reply = post("api/register",
        { { "pseudo", name }, { "pass", kPassword }, { "peerID", peerId.empty() ? name : peerId }, { "realname", "" },
            { "tel", "" }, { "adr", "" } });
    EXPECT_EQ(reply.form("status"), "ok") << "registering " << name << ": " << reply.body;
    return User { name, reply.form("id"), reply.form("token") };
}

} // namespace quillo::test
