// quillo-web and quillo-conference, the real binaries, as an operator starts them: the same bad
// input gives both the same exit code and the same one line; the example config files start
// both and /healthz answers; SIGHUP applies a changed file.
#include "support/process/ChildProcess.h"
#include "support/process/TestCertificates.h"
#include "support/servers/HttpClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using quillo::test::ChildOptions;
using quillo::test::ChildProcess;
using quillo::test::HttpClient;
using quillo::test::Stream;

// Gives an empty string for a file that cannot be opened. The waiting loops of Started rely on
// this, as they may look before the server's output file exists.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // before the next line runs, which may be the SIGHUP that makes a server read it.
    std::ofstream(path, std::ios::trunc) << text;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Skips blank lines and also returns a last line that has no newline.
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// A new temporary folder that is removed with its contents when the object goes. Declare it before
// the servers that keep files in it, so that it is destroyed after them.
class Folder {
public:
    Folder()
    {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and
        // afterwards the same string holds the real path.
        std::string pattern = (fs::temp_directory_path() / "quillo-startup-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~Folder()
    {
        // The overload with an error code does not throw for a file that cannot be removed, which
        // matters in a destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// One of the two servers, and how its command line begins.
struct Server {
    const char* name;
    // The part that comes before a test's own arguments: for the web server it includes the
    // "serve" subcommand and a database in the test's folder.
    std::vector<std::string> command;
};

std::vector<Server> bothServers(const Folder& folder)
{
    return {
        { "quillo-web", { QUILLO_WEB_BINARY, "serve", "--db", "sqlite:" + (folder / "web.db").string() } },
        { "quillo-conference", { QUILLO_CONFERENCE_BINARY, "--stats-interval", "0" } },
    };
}

struct Exit {
    // Keeps -1 when the process was ended by a signal or had to be stopped, so such a run cannot
    // match an expected code of 0, 1 or 2.
    int exitCode { -1 };
    std::string err;
};

// Runs a server that is expected to exit; one that keeps running after a minute is a failure.
Exit runToExit(const Folder& folder, std::vector<std::string> argv)
{
    // Runs in the same folder reuse this file. They follow one another, and the text is read back
    // before the next begins.
    const fs::path err = folder / "err.log";
    ChildProcess child(std::move(argv),
        { .in = Stream::null(),
            .out = Stream::null(),
            .err = Stream::toFile(err.string()),
            .ownGroup = false,
            .environment = {},
            .unset = {} });
    // An empty result means that the time ran out; otherwise it is a raw wait status, which has to
    // be taken apart with the W macros.
    const auto status = child.wait(std::chrono::seconds(60));
    Exit run;
    if (!status) {
        ADD_FAILURE() << "still running after a minute";
        child.stop();
    } else if (WIFEXITED(*status)) {
        run.exitCode = WEXITSTATUS(*status);
    }
    run.err = readFile(err);
    return run;
}

// The line without what tells the two servers apart: the program's name of a usage line, the
// time of a log line.
std::string withoutProgramAndTime(const std::string& line, const std::string& program)
{
    // "quillo-web: --status: expected" becomes "--status: expected". A log line loses its date and
    // time and keeps the level and message; a line of neither form comes back unchanged.
    if (line.starts_with(program + ": "))
        return line.substr(program.size() + 2);
    static const std::regex logged(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$)");
    std::smatch match;
    return std::regex_match(line, match, logged) ? match[1].str() : line;
}

TEST(Startup, TheSameBadInputGivesBothServersTheSameExitCodeAndOneLine)
{
    Folder folder;
    // A regular file. The secret file case below uses it as if it were a folder, so creating a
    // file under it fails for root as well.
    writeFile(folder / "not-a-folder", "x");
    writeFile(folder / "strict.conf", "# both servers have this one\nlisten = 127.0.0.1:0\nbogus-key = 1\n");
    writeFile(folder / "typed.conf", "listen = 127.0.0.1:0\n\nidle-timeout = soon\n");
    writeFile(folder / "unquoted.conf", "log-level = \"debug\n");
    writeFile(folder / "locked.conf", "listen = 127.0.0.1:0\n");
    // With no permission bits set, opening the file fails for an ordinary user. The case that uses
    // it is added only when the test does not run as root.
    chmod((folder / "locked.conf").c_str(), 0);
    const std::string secret = (folder / "secret").string();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        // Bad flags and bad config files give 2. The one case with 1 has valid arguments and fails
        // on making the secret file.
        int exitCode;
        // Looked for anywhere in the line, so it may be just the beginning of the message, as with
        // "--status: expected HOST:PORT".
        std::string says; // in the one line, after the program's name or the time
    };
    std::vector<Case> cases = {
        { "unknown flag", { "--bogus" }, 2, "unknown flag or argument: --bogus" },
        { "bad listen address", { "--listen", "example.org:80" }, 2,
            "--listen: expected HOST:PORT, [IPv6]:PORT or :PORT with a numeric address, got 'example.org:80'" },
        { "bad status address", { "--status", "127.0.0.1:99999" }, 2, "--status: expected HOST:PORT" },
        { "bad log level", { "--log-level", "verbose" }, 2,
            "--log-level: 'verbose' is not one of trace, debug, info, warn, error" },
        { "bad log format", { "--log-format", "xml" }, 2, "--log-format: 'xml' is not one of text, json" },
        { "bad duration", { "--idle-timeout", "soon" }, 2, "--idle-timeout: 'soon' is no duration" },
        { "duration out of bounds", { "--handshake-timeout", "1e3" }, 2, "--handshake-timeout: '1e3' is no duration" },
        { "secret file that cannot be made",
            { "--listen", "127.0.0.1:0", "--secret-file", (folder / "not-a-folder" / "secret").string() }, 1,
            "critical secret file " + (folder / "not-a-folder" / "secret").string() },
        { "missing config file", { "--config", (folder / "missing.conf").string() }, 2,
            (folder / "missing.conf").string() + ": cannot read: No such file or directory" },
        { "config that is a folder", { "--config", folder.path().string() }, 2,
            folder.path().string() + ": cannot read: not a regular file" },
        { "unknown key with --strict-config", { "--strict-config", "--config", (folder / "strict.conf").string() }, 2,
            (folder / "strict.conf").string() + ":3: unknown key 'bogus-key' (--strict-config)" },
        { "wrong type in the config", { "--config", (folder / "typed.conf").string() }, 2,
            (folder / "typed.conf").string() + ":3: idle-timeout = soon: --idle-timeout: 'soon' is no duration" },
        { "config that does not parse", { "--config", (folder / "unquoted.conf").string() }, 2,
            (folder / "unquoted.conf").string() + ":1: a quoted value without its closing quote" },
    };
    if (geteuid() != 0) // root reads any file
        cases.push_back({ "unreadable config", { "--config", (folder / "locked.conf").string() }, 2,
            (folder / "locked.conf").string() + ": cannot read: Permission denied" });
    // "--handshake-timeout" is the web's "--tls-handshake-timeout".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> said;
        for (const Server& server : bothServers(folder)) {
            SCOPED_TRACE(server.name);
            std::vector<std::string> argv = server.command;
            // Takes a copy, because the web server's name for the flag may have to be put in its
            // place.
            for (std::string argument : c.arguments) {
                if (argument == "--handshake-timeout" && std::string(server.name) == "quillo-web")
                    argument = "--tls-handshake-timeout";
                argv.push_back(argument);
            }
            // Gives both servers a secret file in the test's folder, except in the case that
            // brings its own path.
            if (std::find(c.arguments.begin(), c.arguments.end(), "--secret-file") == c.arguments.end())
                argv.insert(argv.end(), { "--secret-file", secret });
            const Exit run = runToExit(folder, argv);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            const auto lines = linesOf(run.err);
            // Stops the test here if the count is wrong, since lines[0] is read next. Blank lines
            // were dropped before counting.
            ASSERT_EQ(lines.size(), 1u) << run.err;
            std::string line = withoutProgramAndTime(lines[0], server.name);
            // Usage errors start with the program's name. The failure with code 1 is a log line
            // and starts with the time instead.
            if (c.exitCode == 2) {
                EXPECT_TRUE(lines[0].starts_with(std::string(server.name) + ": ")) << lines[0];
            }
            // Both replacements remove differences that are expected, the program's name inside
            // the message and the web server's longer flag name. What remains has to be equal word
            // for word. The folder's own name contains neither program name, so paths stay as they
            // are.
            line = std::regex_replace(line, std::regex(server.name), "PROGRAM");
            if (std::string(server.name) == "quillo-web")
                line = std::regex_replace(line, std::regex("--tls-handshake-timeout"), "--handshake-timeout");
            EXPECT_NE(line.find(c.says), std::string::npos) << lines[0];
            said.push_back(line);
        }
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[0], said[1]) << "the two servers say it differently";
    }
}

// A server started in the background with its output in files; the ready line on stdout gives
// its address, and the status line before it the status listener's.
class Started {
public:
    // `journal`: standard error is made to look like systemd's stream to the journal.
    Started(const Folder& folder, const std::string& name, std::vector<std::string> argv, bool journal = false)
        : m_out(folder / (name + ".out"))
        , m_err(folder / (name + ".err"))
        , m_child(std::move(argv),
              { .in = Stream::null(),
                  .out = Stream::toFile(m_out.string()),
                  .err = Stream::toFile(m_err.string()),
                  .ownGroup = false,
                  .environment = journal ? journalStream(m_err) : std::vector<std::pair<std::string, std::string>> {},
                  .unset = { "JOURNAL_STREAM" } })
    {
        // Waits for the ready line first. The status line is printed before it, so the second wait
        // finds it at once. If the server stops early, or is not ready in time, waitFor throws and
        // the test fails with the server's log in the message.
        m_url = waitFor(m_out, " listening on ");
        m_status = waitFor(m_out, " status on ");
    }
    const std::string& url() const { return m_url; }
    const std::string& statusUrl() const { return m_status; }
    // Reads the file anew on each call, so it shows what has been written up to now.
    std::string err() const { return readFile(m_err); }
    void signal(int number) { m_child.signal(number); }
    std::optional<int> stop() { return m_child.stop(); }

    // Waits (a minute at most) until the log holds a line with `text`; returns that line.
    std::string waitForLog(const std::string& text)
    {
        // 600 rounds with a pause of 100 ms make the minute. The search starts at the top of the
        // log each time and returns the first match, so waiting for a text that has already
        // appeared gives the old line at once. A test that signals twice needs a different text
        // for the second wait.
        for (int i = 0; i < 600; ++i) {
            for (const std::string& line : linesOf(err()))
                if (line.find(text) != std::string::npos)
                    return line;
            // Checked after the log has been searched, so the log of a server that has already
            // stopped is still read once.
            if (!m_child.running())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Marks the test as failed but lets it go on; the caller gets an empty string.
        ADD_FAILURE() << "no log line with \"" << text << "\":\n" << err();
        return {};
    }

private:
    // JOURNAL_STREAM as systemd sets it: "DEVICE:INODE" of the file standard error goes to
    // (made here, then truncated, not replaced, by the child's start).
    static std::vector<std::pair<std::string, std::string>> journalStream(const fs::path& file)
    {
        // The file has to exist before it has an inode to name. The constructor also lists
        // JOURNAL_STREAM among the variables to unset, so that the one of the test's own
        // environment does not decide how the server writes its log.
        writeFile(file, "");
        struct stat info { };
        if (stat(file.c_str(), &info) != 0)
            throw std::runtime_error("cannot stat " + file.string());
        return { { "JOURNAL_STREAM", std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) } };
    }

    // The rest of the first line of `file` that holds `marker`.
    std::string waitFor(const fs::path& file, const std::string& marker)
    {
        for (int i = 0; i < 600; ++i) {
            // With the marker " listening on " the result is the address alone, as the cut is made
            // behind the marker.
            for (const std::string& line : linesOf(readFile(file)))
                if (const auto at = line.find(marker); at != std::string::npos)
                    return line.substr(at + marker.size());
            // Throws instead of recording a failure, because this runs in the constructor and
            // there is no usable object without an address.
            if (!m_child.running())
                throw std::runtime_error("stopped before it was ready:\n" + err());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        throw std::runtime_error("not ready after a minute:\n" + err());
    }

    // The two paths must stay declared before `m_child`: members are initialized in this order,
    // and the child's output files are named from them.
    fs::path m_out;
    fs::path m_err;
    ChildProcess m_child;
    std::string m_url;
    std::string m_status;
};

// The flags of a binary, from its --help.
std::set<std::string> flagsOf(std::vector<std::string> argv)
{
    Folder folder;
    const fs::path out = folder / "help";
    ChildProcess child(std::move(argv),
        { .in = Stream::null(),
            .out = Stream::toFile(out.string()),
            .err = Stream::inherit(),
            .ownGroup = false,
            .environment = {},
            .unset = {} });
    EXPECT_TRUE(child.wait(std::chrono::seconds(60)));
    std::set<std::string> flags;
    const std::string help = readFile(out);
    // Takes the long name at the start of an indented line: "  -h,--help" gives "help". A flag
    // mentioned later in a description is not matched, as the pattern is tied to the line's start.
    static const std::regex flag(R"(^\s+(?:-\w,)?--([a-z0-9-]+))");
    for (const std::string& line : linesOf(help)) {
        std::smatch match;
        if (std::regex_search(line, match, flag))
            flags.insert(match[1]);
    }
    return flags;
}

TEST(Startup, TheExampleConfigFilesStartBothServersAndHealthzAnswers)
{
    const fs::path examples = fs::path(QUILLO_SOURCE_ROOT) / "deploy/etc/quillo";
    const std::string webConf = (examples / "quillo-web.conf").string();
    const std::string conferenceConf = (examples / "quillo-conference.conf").string();

    // Every setting is in its example, set or commented out, and the examples name nothing else.
    const std::set<std::string> notInFiles { "help", "config", "check-config" };
    const std::pair<std::string, std::set<std::string>> files[] = {
        { webConf,
            [] {
                auto flags = flagsOf({ QUILLO_WEB_BINARY, "--help" });
                // The web server's flags are spread over two help texts, that of the program and
                // that of its "serve" subcommand. A name found in both is kept once.
                flags.merge(flagsOf({ QUILLO_WEB_BINARY, "serve", "--help" }));
                return flags;
            }() },
        { conferenceConf, flagsOf({ QUILLO_CONFERENCE_BINARY, "--help" }) },
    };
    for (const auto& [file, flags] : files) {
        SCOPED_TRACE(file);
        // Guards the loop below: if the help text changed its form and no flag were found, the
        // loop would check nothing and pass.
        ASSERT_GT(flags.size(), 20u);
        const std::string text = readFile(file);
        for (const std::string& flag : flags)
            if (!notInFiles.contains(flag))
                EXPECT_TRUE(std::regex_search(text, std::regex("(^|\\n)(# )?" + flag + " = ")))
                    << flag << " is not in the example";
    }

    Folder folder;
    // With --strict-config an unknown key is an error, so exit code 0 shows that the examples name
    // no setting the servers do not know.
    for (const auto& argv : { std::vector<std::string> { QUILLO_WEB_BINARY, "--strict-config", "check-config", webConf },
             std::vector<std::string> { QUILLO_CONFERENCE_BINARY, "--strict-config", "--check-config", conferenceConf } }) {
        const Exit run = runToExit(folder, argv);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }

    // As installed, with the paths of this test: the command line wins over the file.
    const std::string secret = (folder / "secret").string();
    // Port 0 lets the system pick a free port, which is why the addresses are read from the
    // output. The web server starts first because the conference server is given its address, and
    // both use the same secret file.
    Started web(folder, "web",
        { QUILLO_WEB_BINARY, "--strict-config", "--config", webConf, "serve", "--listen", "127.0.0.1:0", "--status",
            "127.0.0.1:0", "--db", "sqlite:" + (folder / "web.db").string(), "--secret-file", secret });
    Started conference(folder, "conference",
        { QUILLO_CONFERENCE_BINARY, "--strict-config", "--config", conferenceConf, "--listen", "127.0.0.1:0", "--status",
            "127.0.0.1:0", "--secret-file", secret, "--web-url", web.url() });
    EXPECT_TRUE(conference.url().starts_with("rtmp://127.0.0.1:")) << conference.url();
    for (const std::string& status : { web.statusUrl(), conference.statusUrl() }) {
        SCOPED_TRACE(status);
        const auto health = HttpClient(status).get("healthz");
        EXPECT_EQ(health.status, 200) << health.body;
        const auto metrics = HttpClient(status).get("metrics");
        EXPECT_EQ(metrics.status, 200);
        // "# TYPE" begins the type lines of the Prometheus text format, so this tells a metrics
        // page from some other page with status 200.
        EXPECT_NE(metrics.body.find("# TYPE"), std::string::npos);
    }
    // The web service's public port serves no metrics, and its old health path still answers.
    EXPECT_EQ(HttpClient(web.url()).get("health").status, 200);
    EXPECT_EQ(HttpClient(web.url()).get("healthz").status, 200);
    EXPECT_NE(HttpClient(web.url()).get("metrics").status, 200);
    // Both say they are ready in the same form.
    EXPECT_NE(web.waitForLog(" info ready url=" + web.url() + " status=" + web.statusUrl()), "");
    EXPECT_NE(conference.waitForLog(" info ready url=" + conference.url() + " status=" + conference.statusUrl()), "");
    // The conference server is stopped first, as it was started with the address of the web
    // server.
    for (Started* server : { &conference, &web }) {
        const auto status = server->stop();
        ASSERT_TRUE(status);
        // Requires a normal exit with code 0; a server ended by a signal fails here.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << server->err();
        EXPECT_NE(server->err().find("stopping"), std::string::npos) << server->err();
    }
}

quillo::test::HttpReply registerUser(const std::string& url, const std::string& name)
{
    // Sends the whole form with the optional-looking fields empty. Callers read the "status" field
    // of the reply: "ok" when registered, "busy" when the limit for the address is used up.
    return HttpClient(url).post("api/register",
        { { "pseudo", name }, { "pass", "pw-" + name }, { "peerID", "" }, { "realname", "" }, { "tel", "" }, { "adr", "" } });
}

TEST(Startup, SighupAppliesTheChangedFileToTheWebService)
{
    Folder folder;
    const fs::path conf = folder / "web.conf";
    // The burst of 1000 keeps the first registrations clear of the limit. The refill of one hour
    // means that no further attempt is earned while the test runs.
    writeFile(conf, "log-level = warn\nlogin-burst-per-address = 1000\nlogin-refill-per-address = 1h\n");
    // Under systemd: the journal takes the level from each line's prefix.
    Started web(folder, "web",
        { QUILLO_WEB_BINARY, "--config", conf.string(), "serve", "--listen", "127.0.0.1:0", "--status", "127.0.0.1:0", "--db",
            "sqlite:" + (folder / "web.db").string(), "--secret-file", (folder / "secret").string() },
        true);
    EXPECT_EQ(registerUser(web.url(), "anna").form("status"), "ok");
    EXPECT_EQ(registerUser(web.url(), "bert").form("status"), "ok");

    // A file that does not read changes nothing.
    writeFile(conf, "log-level = loud\n");
    web.signal(SIGHUP);
    // In the journal's form a line starts with its syslog priority: 3 is an error, 6 further down
    // is information. The message names the file and the line at fault.
    EXPECT_TRUE(web.waitForLog(conf.string() + ":1: log-level = loud").starts_with("<3>SIGHUP: quillo-web: "));
    EXPECT_NE(web.waitForLog("the settings in use stay"), "");

    writeFile(conf, "log-level = info\nlogin-burst-per-address = 1\nlogin-refill-per-address = 1h\n");
    web.signal(SIGHUP);
    // The wait comes before the next registration, so that the new limits are in force by then.
    // The message names the level with its value and the login settings as one group.
    EXPECT_EQ(web.waitForLog("SIGHUP: reloaded"), "<6>SIGHUP: reloaded log-level=info login-limits");
    // One more registration from this address, then none for an hour.
    EXPECT_EQ(registerUser(web.url(), "cleo").form("status"), "ok");
    // The burst is now 1: cleo uses it up and dora is refused. The registrations made before the
    // reload do not count against it, or cleo would have been refused too.
    EXPECT_EQ(registerUser(web.url(), "dora").form("status"), "busy");
    EXPECT_EQ(HttpClient(web.statusUrl()).get("healthz").status, 200);
}

// The certificate a TLS listener at `port` hands a client, as PEM ("" when none).
std::string servedCertificate(const Folder& folder, unsigned short port)
{
    const fs::path out = folder / "served.txt";
    // The shell is needed for the pipe. s_client gets an empty input, so it ends after the
    // handshake instead of waiting for something to send. The x509 command keeps the certificate
    // and drops the rest of the report; with no certificate it writes nothing to the file.
    ChildProcess openssl({ "sh", "-c",
                             "openssl s_client -connect 127.0.0.1:" + std::to_string(port)
                                 + " </dev/null 2>/dev/null | openssl x509 -outform PEM" },
        { .in = Stream::null(),
            .out = Stream::toFile(out.string()),
            .err = Stream::null(),
            .ownGroup = false,
            .environment = {},
            .unset = {} });
    EXPECT_TRUE(openssl.wait(std::chrono::seconds(60)));
    return readFile(out);
}

std::string pemOf(const Folder& folder, const fs::path& certificate)
{
    const fs::path out = folder / "pem.txt";
    // Passes the file through the same openssl command that servedCertificate uses, so both texts
    // have the same form and can be compared as strings.
    ChildProcess openssl({ "openssl", "x509", "-in", certificate.string(), "-outform", "PEM" },
        { .in = Stream::null(),
            .out = Stream::toFile(out.string()),
            .err = Stream::null(),
            .ownGroup = false,
            .environment = {},
            .unset = {} });
    EXPECT_TRUE(openssl.wait(std::chrono::seconds(60)));
    return readFile(out);
}

TEST(Startup, SighupServesTheWebServiceARenewedCertificate)
{
    Folder folder;
    const quillo::test::TestCertificates certs(folder / "tls");
    const fs::path served = folder / "served.pem";
    // The server gets a copy, which the test overwrites later. The original stays whole for the
    // comparison.
    fs::copy_file(certs.cert, served);
    const fs::path conf = folder / "web.conf";
    // One value is bare and the other quoted, so both ways of writing a path are read here.
    writeFile(conf, "tls-cert = " + served.string() + "\ntls-key = \"" + certs.key.string() + "\"\n");
    Started web(folder, "web",
        { QUILLO_WEB_BINARY, "--config", conf.string(), "serve", "--listen", "127.0.0.1:0", "--status", "127.0.0.1:0", "--db",
            "sqlite:" + (folder / "web.db").string(), "--secret-file", (folder / "secret").string() });
    ASSERT_TRUE(web.url().starts_with("https://127.0.0.1:")) << web.url();
    // The port is what follows the last colon of the address.
    const auto port = static_cast<unsigned short>(std::stoi(web.url().substr(web.url().rfind(':') + 1)));
    const std::string first = pemOf(folder, certs.cert);
    // Both helpers give an empty string when openssl fails, and two empty strings would compare
    // equal below.
    ASSERT_NE(first, "");
    EXPECT_EQ(servedCertificate(folder, port), first);

    const auto renewed = certs.issue("renewed.pem");
    // Replaces the contents under the same path. The config file is not touched, so the key stays
    // the same and the new certificate has to fit it.
    fs::copy_file(renewed, served, fs::copy_options::overwrite_existing);
    web.signal(SIGHUP);
    // The reload runs in the server's own time after the signal, so the test waits for the log
    // line before it connects again.
    EXPECT_NE(web.waitForLog("SIGHUP: reloaded tls-cert=" + served.string()), "");
    EXPECT_EQ(servedCertificate(folder, port), pemOf(folder, renewed)) << "the next connection gets the renewed certificate";

    // A file that cannot be used keeps the renewed certificate in service.
    writeFile(served, "not a certificate\n");
    web.signal(SIGHUP);
    EXPECT_NE(web.waitForLog("SIGHUP: keeping the certificate in use"), "");
    EXPECT_EQ(servedCertificate(folder, port), pemOf(folder, renewed));
}

TEST(Startup, SighupReloadsTheConferenceAndJsonLinesCarryTheFields)
{
    Folder folder;
    const fs::path conf = folder / "conference.conf";
    writeFile(conf, "log-format = json\nlog-level = info\ncalls-per-second = 200\n");
    Started conference(folder, "conference",
        { QUILLO_CONFERENCE_BINARY, "--config", conf.string(), "--listen", "127.0.0.1:0", "--status", "127.0.0.1:0",
            "--secret-file", (folder / "secret").string(), "--stats-interval", "0" });
    // The searched text is part of the raw JSON, up to the space after "ready". The line found is
    // then parsed as a whole, so the fields are checked as values and not as text.
    const auto ready = nlohmann::json::parse(conference.waitForLog("\"msg\":\"ready "));
    EXPECT_EQ(ready["level"], "info");
    EXPECT_EQ(ready["program"], "quillo-conference");
    EXPECT_EQ(ready["url"], conference.url());
    EXPECT_EQ(ready["status"], conference.statusUrl());
    EXPECT_GT(ready["max_connections"].get<long>(), 0);

    // The format stays JSON while the level and the call limit change and a fanout limit is added.
    // The reload message has to name exactly these three.
    writeFile(conf, "log-format = json\nlog-level = debug\ncalls-per-second = 5\nfanout-burst = 100\n");
    conference.signal(SIGHUP);
    const auto reloaded = nlohmann::json::parse(conference.waitForLog("SIGHUP: reloaded"));
    EXPECT_EQ(reloaded["msg"], "SIGHUP: reloaded log-level=debug call-limits fanout-limits");
    conference.signal(SIGTERM);
    // Waits for the closing message before the whole log is read, so that the lines written during
    // shutdown are parsed as well.
    EXPECT_NE(conference.waitForLog("\"msg\":\"stopped\""), "");
    // Every line is one JSON object.
    for (const std::string& line : linesOf(conference.err()))
        EXPECT_NO_THROW((void)nlohmann::json::parse(line)) << line;
}

} // namespace
