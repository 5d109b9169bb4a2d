// A screen reader works the real client: quillo on the xcb platform under Xvfb, with a D-Bus
// session and the accessibility bus, and an AT-SPI client (screen_reader.py, pyatspi) that
// finds the login form by role and name, signs in by the controls' actions alone, reads the
// room's menu bar, chat input and last chat line, sends a line, and answers the announced
// incoming call through its accept action. Meanwhile the client opens and closes the rooms
// panel again and again while the reader walks the whole tree (the sanitizer build catches a
// reader reaching a freed control).
#include "E2eDeployment.h"
#include "Xvfb.h"

#include "support/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// A session bus of its own; the accessibility bus starts on it when the client asks for it.
class SessionBus {
public:
    SessionBus()
    {
        m_daemon = std::make_unique<ChildProcess>(
            std::vector<std::string> { "dbus-daemon", "--session", "--nofork", "--print-address=1" },
            ChildOptions { .in = Stream::null(), .out = Stream::pipe(), .err = Stream::null(), .ownGroup = true });
        char c = 0;
        while (::read(m_daemon->stdoutFd(), &c, 1) == 1 && c != '\n')
            m_address += c;
    }
    ~SessionBus()
    {
        // The bus launcher it started is in its group and goes with it.
        m_daemon->signal(SIGTERM);
        m_daemon->stop(std::chrono::seconds(5));
    }
    const std::string& address() const { return m_address; }

private:
    std::unique_ptr<ChildProcess> m_daemon;
    std::string m_address;
};

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ScreenReaderTest, SignsInReadsTheRoomAndAnswersTheAnnouncedCallByActionsAlone)
{
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb (Debian's xvfb, in scripts/setup-deps) did not start";
    SessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon (Debian's dbus) did not start";

    Deployment world;
    for (const char* name : { "anna", "berta" })
        world.registerUser(name);

    ClientSetup reading;
    reading.platform = "xcb";
    reading.display = x.display();
    // Qt turns its bridge on when a reader runs; the reader starts after the client here.
    reading.environment = { { "DBUS_SESSION_BUS_ADDRESS", bus.address() }, { "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1" } };
    // anna's own steps only wait, but for the panels she opens and closes under the reader
    // (between the reader's line and the call, so that no panel covers what it presses).
    std::string churn;
    for (int i = 0; i < 6; ++i)
        churn += "tap rooms_btn\n"
                 "wait-shown allroomList_layout 10000\n"
                 "sleep 300\n"
                 "tap allroomList_layout.close_btn\n"
                 "wait-gone allroomList_layout 10000\n";
    DrivenClient anna(world, "anna",
        "wait-text \"Internet connection OK\" 30000\n"
        "wait-gone login_btn 120000\n"
        "wait-text \"online: 2\" 60000\n"
        "wait-text \"anna: read you\" 120000\n"
            + churn
            + "type inputField churned\n"
              "tap send_btn\n"
              "wait-shown call_close_btn 120000\n"
              "screenshot in-call.png\n"
              "wait-gone call_close_btn 60000\n",
        reading);
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-text \"online: 2\" 60000\n"
              "type inputField \"hello reader\"\n"
              "tap send_btn\n"
              "wait-text \"anna: churned\" 120000\n"
              "tap room_users_btn\n"
              "wait-shown roomList_layout 10000\n"
              "wait-text anna 10000\n"
              "sleep 1000\n"
              "tap-text anna\n"
              "wait-shown anruff_btn 10000\n"
              "tap anruff_btn\n"
              "wait-shown anna 60000\n"
              "sleep 2000\n"
              "tap call_close_btn\n"
              "wait-gone anna 30000\n");

    const std::string readerLog = (world.dir() / "reader.log").string();
    ChildOptions options { .in = Stream::null(), .out = Stream::toFile(readerLog), .err = Stream::toFile(readerLog) };
    options.environment = { { "DBUS_SESSION_BUS_ADDRESS", bus.address() }, { "DISPLAY", x.display() } };
    ChildProcess reader(
        { "/usr/bin/python3", QUILLO_E2E_SOURCE_DIR "/screen_reader.py", "anna", "pw-anna", "berta: hello reader", "read you" },
        std::move(options));
    const auto status = reader.wait(std::chrono::seconds(280));
    const std::string said = fileText(readerLog);
    const DriveOutcome annaDone = anna.wait(60s);
    const DriveOutcome bertaDone = berta.wait(60s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << said << "\nanna:\n" << annaDone.output;
    EXPECT_NE(said.find("reader: login form: user name (text), password (password), login (button)"), std::string::npos) << said;
    EXPECT_NE(said.find("reader: menu bar: contacts, search, rooms, bans, invite"), std::string::npos) << said;
    EXPECT_NE(said.find("reader: chat input: chat message"), std::string::npos) << said;
    EXPECT_NE(said.find("reader: last chat line: berta: hello reader"), std::string::npos) << said;
    EXPECT_NE(said.find("reader: announced:"), std::string::npos) << said;
    EXPECT_NE(said.find("reader: pressed accept call"), std::string::npos) << said;
    EXPECT_EQ(annaDone.exitCode, 0) << annaDone.output;
    EXPECT_EQ(bertaDone.exitCode, 0) << bertaDone.output;
}

} // namespace
} // namespace quillo::test
