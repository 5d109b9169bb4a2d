// An encrypted deployment end to end: both servers serve TLS with certificates from a throw-away
// CA, two real clients (told to trust that CA) sign in over HTTPS, meet in a room over RTMPS, chat
// and call. A capture of the loopback traffic meanwhile holds none of the token, the chat line or
// the user names; the same run over plain HTTP and RTMP shows all of them, so the check can fail.
// A conference whose certificate the client does not trust is refused, and the connect window
// says so.
#include "E2eDeployment.h"

#include "common/Token.h"
#include "support/process/ChildProcess.h"
#include "support/process/RequiredTool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAnna = "tlsanna7";
constexpr const char* kBerta = "tlsberta7";
constexpr const char* kLine = "marmalade42";

// tcpdump on the loopback interface, for the two servers' ports, until stopped.
class Capture {
public:
    Capture(const std::filesystem::path& file, unsigned short webPort, unsigned short conferencePort)
        : m_file(file)
        , m_log(file.string() + ".log")
        , m_tcpdump({ "tcpdump", "-i", "lo", "-U", "-s", "0", "-w", file.string(),
                        "tcp port " + std::to_string(webPort) + " or tcp port " + std::to_string(conferencePort) },
              { .in = Stream::null(), .out = Stream::toFile(m_log.string()), .err = Stream::toFile(m_log.string()) })
    {
    }
    // tcpdump says "listening on" once it captures (or why it cannot).
    bool ready()
    {
        for (int i = 0; i < 200; ++i) {
            if (read(m_log).find("listening on") != std::string::npos)
                return true;
            if (!m_tcpdump.running())
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::string log() const { return read(m_log); }
    // Stops the capture and returns what it holds.
    std::string stop()
    {
        std::this_thread::sleep_for(500ms); // the last packets reach the file
        m_tcpdump.stop(std::chrono::seconds(10));
        return read(m_file);
    }

private:
    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path m_file;
    std::filesystem::path m_log;
    ChildProcess m_tcpdump;
};

// Sign-in, a public chat line, a private call set up and ended: what both clients do.
std::string annaScript()
{
    return signInSteps(kAnna)
        + "wait-text \"online: 2\" 30000\n"
          "type inputField "
        + std::string(kLine)
        + "\n"
          "tap send_btn\n"
          "wait-text \""
        + std::string(kBerta)
        + ": seen\" 30000\n"
          "screenshot chat.png\n"
          "tap room_users_btn\n"
          "wait-shown roomList_layout 10000\n"
          "wait-text "
        + std::string(kBerta)
        + " 10000\n"
          "sleep 1000\n"
          "tap-text "
        + std::string(kBerta)
        + "\n"
          "wait-shown anruff_btn 10000\n"
          "tap anruff_btn\n"
          "wait-shown "
        + std::string(kBerta)
        + " 30000\n"
          "sleep 1500\n"
          "dump call.json\n"
          "type inputField done\n"
          "tap send_btn\n"
          "wait-text \""
        + std::string(kBerta) + ": done\" 30000\n";
}

std::string bertaScript()
{
    return signInSteps(kBerta)
        + "wait-text \"online: 2\" 30000\n"
          "wait-text "
        + std::string(kLine)
        + " 30000\n"
          "type inputField seen\n"
          "tap send_btn\n"
          "wait-shown call_acsepted_btn 30000\n"
          "tap call_acsepted_btn\n"
          "wait-shown "
        + std::string(kAnna)
        + " 30000\n"
          "wait-text \""
        + std::string(kAnna)
        + ": done\" 30000\n"
          "type inputField done\n"
          "tap send_btn\n"
          "sleep 1000\n";
}

struct Wire {
    std::string bytes;
    std::string tokenPiece; // what every session token of kAnna holds: "q1.<id>.<name>."
};

// Runs the scenario on a deployment and returns the captured traffic.
Wire runScenario(bool tls)
{
    Deployment world({ .tls = tls });
    world.registerUser(kAnna);
    world.registerUser(kBerta);
    Capture capture(world.dir() / "wire.pcap", world.webPort(), world.conferencePort());
    if (!capture.ready()) {
        ADD_FAILURE() << "tcpdump does not capture (scripts/setup-deps installs it; capturing needs root or "
                         "CAP_NET_RAW): "
                      << capture.log();
        return {};
    }
    DrivenClient anna(world, kAnna, annaScript());
    DrivenClient berta(world, kBerta, bertaScript());
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    EXPECT_EQ(annaDone.exitCode, 0) << annaDone.output;
    EXPECT_EQ(bertaDone.exitCode, 0) << bertaDone.output;
    Wire wire { capture.stop(), {} };

    // The partner's window stood in the call, and the connection was the kind asked for.
    EXPECT_TRUE(showsName(anna.dump("call.json"), kBerta)) << "the call stood";
    const auto calls = traced(anna, "call", "send_public");
    EXPECT_FALSE(calls.empty());
    for (const auto& call : calls)
        EXPECT_EQ(call["uri"].get<std::string>().rfind(tls ? "rtmps://" : "rtmp://", 0), 0u) << call.dump();
    EXPECT_EQ(world.serviceUrl().rfind(tls ? "https://" : "http://", 0), 0u);

    // Any token of anna's holds her name so, whatever its id, expiry and MAC.
    wire.tokenPiece = "." + base64UrlEncode(kAnna) + ".";
    return wire;
}

TEST(TlsTest, TwoClientsMeetChatAndCallOverTlsAndTheWireShowsNoneOfIt)
{
    ASSERT_TRUE(installed("tcpdump", "tcpdump"));
    const Wire wire = runScenario(true);
    ASSERT_GT(wire.bytes.size(), 100'000u) << "the call's pictures crossed the wire";
    for (const std::string& secret :
        { std::string(kAnna), std::string(kBerta), std::string(kLine), wire.tokenPiece, std::string("pw-") + kAnna })
        EXPECT_EQ(wire.bytes.find(secret), std::string::npos) << "\"" << secret << "\" crossed the network in clear";
}

TEST(TlsTest, TheSameOverPlainHttpAndRtmpShowsAllOfIt)
{
    ASSERT_TRUE(installed("tcpdump", "tcpdump"));
    const Wire wire = runScenario(false);
    for (const std::string& secret : { std::string(kAnna), std::string(kBerta), std::string(kLine), wire.tokenPiece })
        EXPECT_NE(wire.bytes.find(secret), std::string::npos) << "\"" << secret << "\" not seen: the capture misses something";
}

TEST(TlsTest, AConferenceCertificateTheClientDoesNotTrustIsRefusedAndSaid)
{
    Deployment world({ .tls = true, .untrustedConference = true });
    world.registerUser(kAnna);
    DrivenClient anna(world, kAnna,
        signInSteps(kAnna)
            + "wait-text \"the server's certificate is not trusted\" 30000\n"
              "dump refused.json\n"
              "screenshot refused.png\n"
              "sleep 1000\n"
              "dump later.json\n");
    const DriveOutcome done = anna.wait(90s);
    ASSERT_EQ(done.exitCode, 0) << done.output;
    for (const char* dump : { "refused.json", "later.json" }) {
        const auto scene = anna.dump(dump);
        EXPECT_TRUE(showsName(scene, "lost_connection") || showsTextContaining(scene, "the server's certificate is not trusted"))
            << dump;
        EXPECT_TRUE(showsTextContaining(scene, "the server's certificate is not trusted")) << dump;
        EXPECT_FALSE(showsName(scene, "inputField")) << "no room view without a connection: " << dump;
    }
    // Never a plain fallback: no call ever went out.
    EXPECT_TRUE(traced(anna, "call", "changeProfil").empty());
}

} // namespace
} // namespace quillo::test
