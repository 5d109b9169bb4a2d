// Real RTMP tools against three quillo-conference nodes sharing one redis-server: FFmpeg
// publishes on node 1, rtmpdump plays the stream through node 3 as the publisher's call partner,
// and node 3 lets go of its pull from node 1 when rtmpdump has gone.
#include "ChildCommand.h"

#include "integration/conference/ConferenceServers.h"
#include "integration/conference/ScriptedClient.h"
#include "support/process/RequiredTool.h"
#include "support/servers/HttpClient.h"
#include "support/servers/RedisServer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quillo::conference::test {
namespace {

using namespace std::chrono_literals;
using quillo::test::RedisServer;
using quillo::test::ServerProcess;

// Node 2 becomes "n2", the name that also labels its series on the status page. Port 0 lets the
// system choose a free port, so the nodes don't collide; the chosen one is read from what the node
// announces.
std::vector<std::string> clusterFlags(const RedisServer& redis, int node)
{
    return { "--redis", redis.url(), "--node-id", "n" + std::to_string(node), "--status", "127.0.0.1:0" };
}

// The value of one series of a /metrics page (-1 when absent).
double metric(unsigned short statusPort, const std::string& series)
{
    quillo::test::HttpClient http("http://127.0.0.1:" + std::to_string(statusPort) + "/");
    const std::string page = http.get("metrics").body;
    // The newline and the space make sure that the whole series name is matched at the start of a
    // line, and not a longer name that contains it. Past the name, + 2 skips these two characters:
    // for series "x" in "\nx 1", at is 0 and the number starts at 3.
    const auto at = page.find("\n" + series + " ");
    return at == std::string::npos ? -1 : std::stod(page.substr(at + series.size() + 2));
}

TEST(ClusterStreamTest, RtmpdumpOnNode3PlaysWhatFfmpegPublishesOnNode1)
{
    ASSERT_TRUE(quillo::test::installed("ffmpeg", "ffmpeg"));
    ASSERT_TRUE(quillo::test::installed("rtmpdump", "rtmpdump"));
    RedisServer redis;
    ConferenceServers servers(clusterFlags(redis, 1));
    const unsigned short status1 = servers.conference().announcedPort("status on ");
    ASSERT_NE(status1, 0) << "node 1 announced no status address";
    std::vector<std::unique_ptr<ServerProcess>> others;
    for (int node : { 2, 3 }) {
        std::vector<std::string> flags { "--listen", "127.0.0.1:0", "--secret-file", servers.secretFile(), "--stats-interval",
            "0", "--web-url", servers.webUrl() };
        const auto extra = clusterFlags(redis, node);
        flags.insert(flags.end(), extra.begin(), extra.end());
        others.push_back(std::make_unique<ServerProcess>(QUILLO_CONFERENCE_BINARY, flags));
    }
    const Account anna = servers.registerAccount("anna");
    const Account bobby = servers.registerAccount("bobby");
    const std::uint16_t node1 = servers.conferencePort();
    const std::uint16_t node3 = others[1]->port();

    // The call: bobby on node 1, anna on node 3.
    Loop loop;
    ScriptedClient b(loop, node1, "1", bobby);
    ScriptedClient a(loop, node3, "1", anna);
    ASSERT_TRUE(b.join());
    ASSERT_TRUE(a.join());
    a.call("request_private_call", { "anna", bobby.id });
    ASSERT_TRUE(loop.until([&] { return !b.received("receivePrivate_request_call").empty(); }));
    b.call("private_call_acsepted", { "bobby", anna.id });
    ASSERT_TRUE(loop.until([&] { return !a.received("receivePrivate_call_acsepted").empty(); }));

    const std::string url1 = "rtmp://127.0.0.1:" + std::to_string(node1) + "/quillo/room1";
    BackgroundCommand publish({ "ffmpeg", "-hide_banner", "-loglevel", "warning", "-re", "-f", "lavfi", "-i",
        "testsrc=size=320x240:rate=12", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=16000", "-c:v", "libx264",
        "-preset", "ultrafast", "-tune", "zerolatency", "-g", "12", "-c:a", "libspeex", "-ar", "16000", "-ac", "1", "-t", "20",
        "-f", "flv", "-rtmp_app", "quillo/room1", "-rtmp_playpath", "bobby", "-rtmp_conn",
        "S:" + bobby.id + " S:bobby S:user B:1 B:1 B:1 B:1 S:1 S:0 S:name S:owner S:desc S:peer S:" + bobby.token,
        url1 + "/bobby" });
    ASSERT_TRUE(loop.until([&] { return metric(status1, "quillo_conference_publishers{node=\"n1\"}") == 1; }, 15s));

    const std::string tcUrl3 = "rtmp://127.0.0.1:" + std::to_string(node3) + "/quillo/room1";
    const std::string out = (servers.folder() / "through-node3.flv").string();
    std::vector<std::string> dump { "rtmpdump", "-q", "-r", tcUrl3, "-a", "quillo/room1", "-t", tcUrl3, "-y", "bobby", "--live",
        "-o", out };
    for (const std::string& arg : { "S:" + anna.id, std::string("S:anna"), std::string("S:user"), std::string("B:1"),
             std::string("B:1"), std::string("B:1"), std::string("B:1"), std::string("S:1"), std::string("S:0"),
             std::string("S:name"), std::string("S:owner"), std::string("S:desc"), std::string("S:peer"), "S:" + anna.token }) {
        dump.push_back("-C");
        dump.push_back(arg);
    }
    // A live play has no end of its own: rtmpdump is stopped after a few seconds.
    const CommandResult played = runCommand(dump, 5s);
    ASSERT_TRUE(std::filesystem::exists(out)) << played.output;

    const CommandResult probe
        = runCommand({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", out }, 30s);
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_NE(probe.output.find("h264"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("speex"), std::string::npos) << probe.output;
    const CommandResult frames = runCommand({ "ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                                "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", out },
        30s);
    EXPECT_GE(std::atoi(frames.output.c_str()), 12) << "at least a second of video: " << frames.output;

    // rtmpdump has gone: node 3 ends its pull, and node 1 has no player left.
    EXPECT_TRUE(loop.until([&] { return metric(status1, "quillo_conference_players{node=\"n1\"}") == 0; }, 10s));
    EXPECT_EQ(metric(status1, "quillo_conference_publishers{node=\"n1\"}"), 1) << "FFmpeg still publishes";
    // FFmpeg is stopped with the test (the publisher's end is not what this test is about).
}

} // namespace
} // namespace quillo::conference::test
