/*
 * Runs real shell commands through ChildProcess and checks how they end, where their streams go
 * and what is left running afterwards. A test starts a child, waits for it or stops it, and turns
 * the status into a code with exitCode. Processes that are not direct children cannot be waited
 * for, so their state is read from /proc with alive. Where another process has to reach some point
 * first, the tests poll for a file or for output with a time limit, so a failure ends the test and
 * does not hang it.
 */
#include "support/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// A process that still runs: not gone, and not a zombie waiting for its parent to reap it.
bool alive(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in brackets and may itself contain a bracket, so the last one is
    // searched for. In "42 (sleep) S 1" the state letter S is two characters after it. Text
    // without a bracket, as when nothing could be read, counts as not alive.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class ChildProcessTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body. With an empty dir the paths built below would lie
    // in the root directory.
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir = makeTempDir("quillo-child-test");
};

TEST_F(ChildProcessTest, ReportsExitCodesAndSignals)
{
    struct Case {
        const char* script;
        int code;
    };
    // A death by signal is given as the negative signal number, so it cannot be mistaken for an
    // exit code. In the last script $$ is the shell's own pid, so the shell kills itself.
    const Case cases[] = { { "exit 0", 0 }, { "exit 3", 3 }, { "kill -9 $$", -SIGKILL } };
    for (const Case& c : cases) {
        ChildProcess child({ "sh", "-c", c.script });
        const auto status = child.wait(10s);
        ASSERT_TRUE(status) << c.script;
        EXPECT_EQ(exitCode(*status), c.code) << c.script;
        EXPECT_FALSE(child.running());
        EXPECT_EQ(child.wait(0ms), status) << "the status stays once reaped";
    }
}

TEST_F(ChildProcessTest, ACommandThatIsNotThereExitsWith127AndSaysWhy)
{
    const std::string err = dir + "/err";
    // Constructing the object succeeds even though the command does not exist; the failure shows
    // up in the child, as the shells' code 127 and a line on its standard error.
    ChildProcess child({ "quillo-no-such-command" }, { .err = Stream::toFile(err) });
    const auto status = child.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exitCode(*status), 127);
    EXPECT_NE(readFile(err).find("cannot run quillo-no-such-command"), std::string::npos) << readFile(err);
}

TEST_F(ChildProcessTest, StreamsGoWhereTheyAreSent)
{
    const std::string both = dir + "/both";
    {
        // The stream is closed at the end of this statement, so the old text is on disk before the
        // child starts and its absence later proves that the file was emptied.
        std::ofstream(both) << "old content that must go\n";
        // With a null input read fails at once, so the shell prints no-input. Output and errors
        // share one file and have to follow each other there without overwriting.
        ChildProcess child({ "sh", "-c", "read line || echo no-input; echo out; echo err >&2; echo \"$QUILLO_CHILD_TEST\"" },
            { .in = Stream::null(),
                .out = Stream::toFile(both),
                .err = Stream::toFile(both),
                .environment = { { "QUILLO_CHILD_TEST", "set in the child" } } });
        ASSERT_TRUE(child.wait(10s));
    }
    EXPECT_EQ(readFile(both), "no-input\nout\nerr\nset in the child\n");
    EXPECT_EQ(std::getenv("QUILLO_CHILD_TEST"), nullptr);

    ChildProcess piped({ "sh", "-c", "echo through the pipe" }, { .out = Stream::pipe() });
    ASSERT_GE(piped.stdoutFd(), 0);
    std::string text;
    char buffer[64];
    // Ends when read returns 0, which needs the last writing end of the pipe to be closed. A copy
    // left open in this process would make the loop wait for ever.
    for (ssize_t n; (n = ::read(piped.stdoutFd(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(text, "through the pipe\n");
    EXPECT_EQ(ChildProcess({ "true" }).stdoutFd(), -1);
}

TEST_F(ChildProcessTest, StopEscalatesToSigkillAfterTheGrace)
{
    ChildProcess polite({ "sleep", "30" });
    EXPECT_TRUE(polite.running());
    // A wait that runs out returns nothing and leaves the child running for the stop below.
    EXPECT_FALSE(polite.wait(50ms));
    const auto status = polite.stop(5s);
    ASSERT_TRUE(status) << "sleep ends on SIGTERM";
    EXPECT_EQ(exitCode(*status), -SIGTERM);

    const std::string ready = dir + "/ready";
    // The file is written after the trap is set, so once it exists SIGTERM is known to be ignored.
    // Stopping earlier could end the shell politely and miss the case.
    ChildProcess stubborn({ "sh", "-c", "trap '' TERM; echo > " + ready + "; while :; do sleep 1; done" });
    for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(10ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(stubborn.stop(300ms)) << "killed, not ended";
    // The lower bound shows that the child was given its full grace before the kill.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_FALSE(stubborn.running());
}

TEST_F(ChildProcessTest, OwnGroupSignalsReachGrandchildren)
{
    const std::string pidFile = dir + "/pid";
    pid_t grandchild = -1;
    {
        // $! is the pid of the background sleep, and the wait keeps the shell alive beside it.
        // Leaving this block destroys the ChildProcess, which has to stop the whole group and not
        // just the shell.
        ChildProcess child({ "sh", "-c", "sleep 30 & echo $! > " + pidFile + "; wait" }, { .ownGroup = true });
        // Tests for content and not for existence, since the shell creates the file before echo
        // writes the pid into it.
        for (int i = 0; i < 500 && readFile(pidFile).empty(); ++i)
            std::this_thread::sleep_for(10ms);
        grandchild = static_cast<pid_t>(std::stoi(readFile(pidFile)));
        ASSERT_TRUE(alive(grandchild));
    }
    for (int i = 0; i < 500 && alive(grandchild); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(grandchild)) << "the whole group is stopped";
}

TEST_F(ChildProcessTest, AChildDiesWithItsKilledParentAndLetsGoOfItsOutput)
{
    // The parent's standard output is our pipe, and the child it starts writes to it as well:
    // the pipe ends only when both are gone.
    ChildProcess parent({ CHILD_PROCESS_PARENT }, { .out = Stream::pipe() });
    std::string output;
    bool ended = false;
    // What arrives on the pipe until `until` holds, it ends, or the limit passes.
    auto read = [&](std::chrono::milliseconds limit, auto until) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ended && !until() && std::chrono::steady_clock::now() < deadline) {
            pollfd ready { parent.stdoutFd(), POLLIN, 0 };
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            char buffer[64];
            const ssize_t n = ::read(parent.stdoutFd(), buffer, sizeof buffer);
            if (n <= 0)
                ended = true;
            else
                output.append(buffer, static_cast<std::size_t>(n));
        }
    };
    // The pid may arrive in pieces; the newline shows that it is complete before it is converted.
    read(10s, [&] { return output.find('\n') != std::string::npos; });
    ASSERT_NE(output.find('\n'), std::string::npos) << "the parent names its child";
    const pid_t child = static_cast<pid_t>(std::stoi(output));
    ASSERT_TRUE(alive(child));

    // SIGKILL leaves the parent no chance to run a destructor, so the child has to end without its
    // help.
    parent.signal(SIGKILL);
    // The condition is never true, so this reads until the pipe ends or five seconds pass.
    read(5s, [] { return false; });
    EXPECT_TRUE(ended) << "the child still holds the pipe";
    for (int i = 0; i < 500 && alive(child); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(child)) << "the child outlived its parent";
    // Keeps a failed test from leaving the sleep behind.
    if (alive(child))
        ::kill(child, SIGKILL);
}

TEST(ChildProcessHelpers, FindExecutableAndFreePort)
{
    const std::string sh = findExecutable("sh");
    // Fatal, because taking the last three characters of a shorter string would go out of range.
    ASSERT_GT(sh.size(), 3u);
    EXPECT_EQ(sh.substr(sh.size() - 3), "/sh");
    EXPECT_EQ(::access(sh.c_str(), X_OK), 0);
    EXPECT_EQ(findExecutable("quillo-no-such-command"), "");
    // A name with a slash is taken as a path and comes back unchanged if it can be run.
    EXPECT_EQ(findExecutable("/bin/sh"), "/bin/sh");
    EXPECT_EQ(findExecutable("/no/such/file"), "");
    EXPECT_GT(freePort(), 0);
}

// A command run to its end: what it printed (standard error only when asked) and how it ended;
// one that outlives the limit is killed and has no code.
TEST_F(ChildProcessTest, RunToEndReadsTheOutputAndTheCode)
{
    struct Case {
        const char* script;
        bool withErrors;
        std::optional<int> code;
        const char* output;
    };
    // In the last row exec replaces the shell with sleep, so the kill hits the process that holds
    // the output. Otherwise the sleep could keep the pipe open after the shell is gone. What was
    // printed before the limit is still returned.
    const Case cases[] = {
        { "echo out; echo err >&2", false, 0, "out\n" },
        { "echo out; echo err >&2", true, 0, "out\nerr\n" },
        { "printf partial; exit 4", false, 4, "partial" },
        { "read line; echo \"got [$line]\"", false, 0, "got []\n" }, // stdin is /dev/null
        { "echo started; exec sleep 30", false, std::nullopt, "started\n" },
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const Finished finished = runToEnd({ "sh", "-c", c.script }, c.withErrors, 2s);
        EXPECT_EQ(finished.code, c.code) << c.script;
        EXPECT_EQ(finished.output, c.output) << c.script;
        // Well above the 2 s limit for a slow machine, but below the 30 s of the sleep, so waiting
        // for it to finish by itself would fail.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 25s) << c.script << ": the limit holds";
    }
}

TEST_F(ChildProcessTest, WritesToTheChildsStandardInput)
{
    ChildProcess child({ "sh", "-c", "tr a-z A-Z" }, { .in = Stream::pipe(), .out = Stream::pipe() });
    ASSERT_GE(child.stdinFd(), 0);
    const std::string text = "quillo\n";
    ASSERT_EQ(::write(child.stdinFd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // tr runs until its input ends, so this has to come before the reading loop; otherwise both
    // sides would wait for each other. The seven bytes written fit in the pipe, so the write above
    // does not block.
    child.closeStdin();
    EXPECT_EQ(child.stdinFd(), -1);
    std::string out;
    char buffer[64];
    for (ssize_t n; (n = ::read(child.stdoutFd(), buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(out, "QUILLO\n");
    const auto status = child.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exitCode(*status), 0) << "it saw the end of its input";
}

} // namespace
} // namespace quillo::test
