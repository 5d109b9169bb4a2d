/*
 * Starts the two server processes the conference tests talk to and creates accounts and rooms on
 * them over HTTP. The web service comes up first, because the conference server is given its
 * address, and both get the same secret file so that tokens issued by one can be checked by the
 * other. Database and secret live in a fresh temporary folder, which is removed once the processes
 * are gone. A refused registration, login or room creation throws, so a test stops at the cause.
 */
#include "ConferenceServers.h"

#include "common/SecretFile.h"
#include "support/servers/HttpClient.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace quillo::conference::test {

namespace {
// Shared by registration and login, so that a name alone is enough to log in again.
constexpr const char* kPassword = "correct horse";

std::filesystem::path makeFolder()
{
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and pattern
    // then holds the path of the folder it made.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-conference-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

Account accountFrom(const quillo::test::HttpReply& reply, const std::string& name)
{
    if (reply.form("status") != "ok" || reply.form("id").empty() || reply.form("token").empty())
        throw std::runtime_error("web service refused " + name + ": " + reply.body);
    return { reply.form("id"), name, reply.form("token") };
}
} // namespace

ConferenceServers::ConferenceServers(std::vector<std::string> extraConferenceFlags, std::vector<std::string> launcher)
    : m_folder(makeFolder())
{
    // A constructor that throws gets no destructor call, so the folder must be removed here.
    try {
        const std::string secret = (m_folder / "secret").string();
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. url()
        // supplies the real address for the conference's flags.
        m_web = std::make_unique<quillo::test::ServerProcess>(QUILLO_WEB_BINARY,
            std::vector<std::string> {
                "serve", "--listen", "127.0.0.1:0", "--db", "sqlite:" + (m_folder / "q.db").string(), "--secret-file", secret });
        std::vector<std::string> flags { "--listen", "127.0.0.1:0", "--secret-file", secret, "--stats-interval", "0", "--web-url",
            m_web->url(), "--revocation-poll", "0.2" };
        // Several event loops whatever the machine, unless the test asks for its own number.
        if (std::find(extraConferenceFlags.begin(), extraConferenceFlags.end(), "--io-threads") == extraConferenceFlags.end())
            flags.insert(flags.end(), { "--io-threads", "3" });
        flags.insert(flags.end(), extraConferenceFlags.begin(), extraConferenceFlags.end());
        std::string binary = QUILLO_CONFERENCE_BINARY;
        if (!launcher.empty()) {
            // Both inserts go to the front, so the second lands before the first. With launcher
            // {"/usr/bin/prlimit", "--nofile=128"}, prlimit is run with --nofile=128, then the
            // conference binary, then its flags.
            flags.insert(flags.begin(), binary);
            flags.insert(flags.begin(), launcher.begin() + 1, launcher.end());
            binary = launcher.front();
        }
        m_conference = std::make_unique<quillo::test::ServerProcess>(binary, flags);
    } catch (...) {
        m_web.reset();
        // The error_code overload does not report a failed removal by throwing, so the original
        // exception is the one passed on.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        throw;
    }
}

ConferenceServers::~ConferenceServers()
{
    // The conference server uses the web service, so it stops first. Both must be gone before the
    // folder holding their files is deleted.
    m_conference.reset();
    m_web.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

Account ConferenceServers::registerAccount(const std::string& name)
{
    quillo::test::HttpClient http(m_web->url());
    return accountFrom(http.post("api/register", { { "pseudo", name }, { "pass", kPassword } }), name);
}

Account ConferenceServers::login(const std::string& name)
{
    quillo::test::HttpClient http(m_web->url());
    return accountFrom(http.post("api/login", { { "pseudo", name }, { "pass", kPassword } }), name);
}

std::string ConferenceServers::makeRoom(Account* owner)
{
    // The counter keeps names unique within this object: the first call registers "roomhost1" and
    // creates "Room 1".
    const std::string number = std::to_string(++m_rooms);
    const Account host = registerAccount("roomhost" + number);
    quillo::test::HttpClient http(m_web->url());
    const auto made = http.post("api/rooms/create",
        { { "owner", host.name }, { "roomname", "Room " + number }, { "type", "1" }, { "privacy", "0" },
            { "description", "room " + number }, { "token", host.token } });
    // The host is new and so owns just this room. That is why the count must be "1" and id0 is the
    // room just made.
    const auto list = http.post("api/rooms", { { "owner", host.name }, { "token", host.token } });
    if (made.form("status") != "ok" || list.form("cant") != "1" || list.form("id0").empty())
        throw std::runtime_error("web service made no room: " + made.body + " / " + list.body);
    if (owner)
        *owner = host;
    return list.form("id0");
}

std::vector<std::pair<std::string, std::string>> ConferenceServers::post(
    const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields)
{
    // The status is not checked here, so a refusal comes back as fields for the caller to judge.
    return quillo::test::HttpClient(m_web->url()).post(path, fields).formFields();
}

std::vector<unsigned char> ConferenceServers::secret() const
{
    // Reads the file both servers were started with, so tests can sign tokens of their own.
    return loadOrCreateSecret(m_folder / "secret");
}

} // namespace quillo::conference::test
