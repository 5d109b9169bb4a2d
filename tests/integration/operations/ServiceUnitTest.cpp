// The systemd units under deploy/systemd: they pass systemd-analyze, keep a low exposure, and
// each server run with the unit's own command line (and the example configuration) tells the
// service manager it is ready only once it answers, then feeds the watchdog, and says it stops.
#include "Operations.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <set>

#include "support/process/ChildProcess.h"
#include "support/process/RequiredTool.h"
#include "support/servers/HttpClient.h"

namespace quillo::test {
namespace {

struct Server {
    std::string name; // the package, unit and binary name
    std::string binary; // the one built here
    std::string config; // the example configuration's name in /etc/quillo
};

const Server kServers[] = {
    { "quillo-web", QUILLO_WEB_BINARY, "quillo-web.conf" },
    { "quillo-conference", QUILLO_CONFERENCE_BINARY, "quillo-conference.conf" },
};

void PrintTo(const Server& server, std::ostream* out)
{
    *out << server.name;
}

std::string serverName(const ::testing::TestParamInfo<Server>& info)
{
    return info.param.name == "quillo-web" ? "Web" : "Conference";
}

class TempDir {
public:
    TempDir()
        : m_path(makeTempDir("quillo-unit"))
    {
        if (m_path.empty())
            throw std::runtime_error("no temporary folder");
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The unit with its ExecStart pointing at the binary built here, so that systemd-analyze finds
// an executable where the package would put one.
std::filesystem::path unitForBuild(const Server& server, const std::filesystem::path& folder)
{
    std::string text = readFile(deployFile("systemd/" + server.name + ".service").string());
    text = std::regex_replace(text, std::regex("/usr/bin/" + server.name), server.binary);
    const auto path = folder / (server.name + ".service");
    std::ofstream(path) << text;
    return path;
}

class ServiceUnit : public ::testing::TestWithParam<Server> { };

TEST_P(ServiceUnit, PassesVerifyWithoutAWord)
{
    std::string analyze;
    ASSERT_TRUE(installed("systemd-analyze", "systemd", &analyze));
    TempDir folder;
    const auto unit = unitForBuild(GetParam(), folder.path());
    // verify exits 0 on unknown keys and bad values too; it says so on stderr, which must stay empty.
    const Finished run = runToEnd({ analyze, "verify", unit.string() }, true);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(run.output, "") << "systemd-analyze verify " << unit;
}

TEST_P(ServiceUnit, ExposureStaysLow)
{
    std::string analyze;
    ASSERT_TRUE(installed("systemd-analyze", "systemd", &analyze));
    TempDir folder;
    const auto unit = unitForBuild(GetParam(), folder.path());
    const Finished run = runToEnd({ analyze, "security", "--offline=true", "--no-pager", unit.string() }, true);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.output, match, std::regex(R"(Overall exposure level for \S+: ([0-9.]+))"))) << run.output;
    // The README states the figure; a dropped hardening line shows here first.
    EXPECT_LE(std::stod(match[1].str()), 2.0) << run.output;
}

TEST_P(ServiceUnit, RunAsTheUnitRunsItSaysReadyWhenItAnswersAndFeedsTheWatchdog)
{
    const Server& server = GetParam();
    TempDir folder;
    const auto config = folder.path() / server.config;
    std::ofstream(config) << configForTest(deployFile("etc/quillo/" + server.config), folder.path() / "state");

    std::vector<std::string> argv = execStart(deployFile("systemd/" + server.name + ".service"));
    ASSERT_FALSE(argv.empty());
    ASSERT_EQ(argv[0], "/usr/bin/" + server.name);
    argv[0] = server.binary;
    const auto configArgument = std::find(argv.begin(), argv.end(), "/etc/quillo/" + server.config);
    ASSERT_NE(configArgument, argv.end()) << "the unit reads the example configuration";
    *configArgument = config.string();

    NotifySocket notify(folder.path() / "notify");
    const auto out = folder.path() / "stdout";
    ChildProcess child(argv,
        { .out = Stream::toFile(out.string()),
            .environment = { { "NOTIFY_SOCKET", notify.path().string() }, { "WATCHDOG_USEC", "400000" } },
            .unset = { "WATCHDOG_PID" } });

    // Limits on waiting only: a loaded machine may take its time, a broken server never says it.
    std::vector<std::string> heard;
    auto until = [&](const std::string& state, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const auto message = notify.next(std::max(left, std::chrono::milliseconds(1)));
            if (!message)
                break;
            heard.push_back(*message);
            if (*message == state)
                return true;
        }
        return false;
    };

    ASSERT_TRUE(until("READY=1", std::chrono::seconds(60))) << readFile(out.string());
    // Ready means answering: the status listener serves health at once.
    const unsigned short status = announcedPort(readFile(out.string()), "status on ");
    ASSERT_NE(status, 0) << readFile(out.string());
    const HttpReply health = HttpClient("http://127.0.0.1:" + std::to_string(status) + "/").get("healthz");
    EXPECT_EQ(health.status, 200) << health.body;

    // The pings go on: two after "ready" shows a timer that rearms, not one message at start.
    ASSERT_TRUE(until("WATCHDOG=1", std::chrono::seconds(30)));
    ASSERT_TRUE(until("WATCHDOG=1", std::chrono::seconds(30)));

    child.signal(SIGTERM);
    EXPECT_TRUE(until("STOPPING=1", std::chrono::seconds(30)));
    const auto status_ = child.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status_);
    EXPECT_EQ(exitCode(*status_), 0) << readFile(out.string());
    const std::set<std::string> kinds(heard.begin(), heard.end());
    EXPECT_EQ(kinds, (std::set<std::string> { "READY=1", "WATCHDOG=1", "STOPPING=1" }));
}

INSTANTIATE_TEST_SUITE_P(Servers, ServiceUnit, ::testing::ValuesIn(kServers), serverName);

} // namespace
} // namespace quillo::test
