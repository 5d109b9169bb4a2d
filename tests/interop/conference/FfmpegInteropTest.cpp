// Real RTMP tools against quillo-conference: FFmpeg publishes H.264 + Speex with a token, a second
// FFmpeg authorised as the call partner plays it, a non-partner's FFmpeg is refused, and rtmpdump
// without a token is rejected.
#include "ChildCommand.h"

#include "integration/conference/ConferenceServers.h"
#include "integration/conference/ScriptedClient.h"
#include "support/process/RequiredTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace quillo::conference::test {
namespace {

using namespace std::chrono_literals;

// FFmpeg's -rtmp_conn form of the fourteen connect parameters.
std::string rtmpConn(const Account& account, const std::string& room)
{
    // FFmpeg splits this single argument at the spaces and reads each piece as a type letter, a
    // colon and a value: S for a string, B for a boolean. The order is what carries the meaning,
    // and a space inside an id, name or token would shift everything after it.
    return "S:" + account.id + " S:" + account.name + " S:user B:1 B:1 B:1 B:1 S:" + room
        + " S:0 S:name S:owner S:desc S:peer S:" + account.token;
}

class FfmpegInteropTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One server process serves the whole suite. It has to be up before the accounts are
        // registered through it.
        servers = new ConferenceServers();
        anna = servers->registerAccount("anna");
        bobby = servers->registerAccount("bobby");
        carla = servers->registerAccount("carla");
    }
    static void TearDownTestSuite()
    {
        delete servers;
        servers = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp() makes gtest skip the test body, so a missing tool is reported
        // as such and not as a failed stream.
        ASSERT_TRUE(quillo::test::installed("ffmpeg", "ffmpeg"));
        ASSERT_TRUE(quillo::test::installed("rtmpdump", "rtmpdump"));
    }

    std::string url(const std::string& stream) const
    {
        return "rtmp://127.0.0.1:" + std::to_string(servers->conferencePort()) + "/quillo/room1/" + stream;
    }
    std::vector<std::string> publisher(const Account& account, int seconds) const
    {
        // With -re FFmpeg sends at natural speed, so the seconds given are also the time the
        // command runs. At 12 pictures a second, -g 12 gives a key frame every second, which
        // bounds how long a late player waits for a picture it can start from.
        // PublishingUnderAnotherNameIsRefused changes arguments by their distance from the end, so
        // the order of the last ones matters.
        return { "ffmpeg", "-hide_banner", "-loglevel", "warning", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=12",
            "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=16000", "-c:v", "libx264", "-preset", "ultrafast", "-tune",
            "zerolatency", "-g", "12", "-c:a", "libspeex", "-ar", "16000", "-ac", "1", "-t", std::to_string(seconds), "-f", "flv",
            "-rtmp_app", "quillo/room1", "-rtmp_playpath", account.name, "-rtmp_conn", rtmpConn(account, "1"),
            url(account.name) };
    }
    std::vector<std::string> player(const Account& account, const std::string& stream, const std::string& out) const
    {
        // The -t 2 stands after -i and so limits the output: the live play ends by itself after
        // two seconds of media. With -c copy nothing is encoded again, so ffprobe sees the codecs
        // the server relayed.
        return { "ffmpeg", "-hide_banner", "-loglevel", "warning", "-y", "-rtmp_app", "quillo/room1", "-rtmp_playpath", stream,
            "-rtmp_live", "live", "-rtmp_conn", rtmpConn(account, "1"), "-i", url(stream), "-t", "2", "-c", "copy", "-f", "flv",
            out };
    }

    static inline ConferenceServers* servers = nullptr;
    static inline Account anna, bobby, carla;
    // gtest builds a new fixture object for each test, so every test has its own loop while the
    // server and accounts above are shared.
    Loop loop;
};

TEST_F(FfmpegInteropTest, PartnerPlaysWhatFfmpegPublishes)
{
    // The call between anna and bobby is set up by their scripted clients; FFmpeg then carries
    // the streams on connections of their own, as the same users.
    ScriptedClient a(loop, servers->conferencePort(), "1", anna);
    ScriptedClient b(loop, servers->conferencePort(), "1", bobby);
    ASSERT_TRUE(a.join());
    ASSERT_TRUE(b.join());
    a.call("request_private_call", { "anna", bobby.id });
    ASSERT_TRUE(loop.until([&] { return !b.received("receivePrivate_request_call").empty(); }));
    b.call("private_call_acsepted", { "bobby", anna.id });
    ASSERT_TRUE(loop.until([&] { return !a.received("receivePrivate_call_acsepted").empty(); }));

    // Eight seconds leave room for the 1.5 s head start and the two seconds that are played.
    BackgroundCommand publish(publisher(bobby, 8));
    loop.runFor(1500ms);
    const std::string out = (servers->folder() / "played.flv").string();
    const CommandResult played = runCommand(player(anna, "bobby", out), 30s);
    // The publisher runs to its own end, so exit code 0 also shows that a player coming and going
    // did not disturb it.
    const CommandResult published = publish.wait(30s);
    EXPECT_EQ(published.exitCode, 0) << published.output;
    ASSERT_EQ(played.exitCode, 0) << played.output;

    const CommandResult probe
        = runCommand({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", out }, 30s);
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_NE(probe.output.find("h264"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("speex"), std::string::npos) << probe.output;
    const CommandResult frames = runCommand({ "ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                                "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", out },
        30s);
    // Two seconds at 12 pictures a second are about 24 packets; half of that is enough, as the
    // start of a live play may be lost.
    EXPECT_GE(std::atoi(frames.output.c_str()), 12) << "at least a second of video: " << frames.output;
}

TEST_F(FfmpegInteropTest, NonPartnerCannotPlay)
{
    // No call is set up in this test, so carla has a valid account but is nobody's partner.
    BackgroundCommand publish(publisher(bobby, 5));
    loop.runFor(1500ms);
    const std::string out = (servers->folder() / "refused.flv").string();
    const CommandResult played = runCommand(player(carla, "bobby", out), 20s);
    EXPECT_NE(played.exitCode, 0) << played.output;
    // A file of at most 1024 bytes still passes, so that a bare FLV header does not count as
    // relayed media.
    EXPECT_FALSE(std::filesystem::exists(out) && std::filesystem::file_size(out) > 1024) << "nothing was relayed";
    // The publisher's result does not matter here, but its stream should be over before the next
    // test uses the same server.
    publish.wait(30s);
}

TEST_F(FfmpegInteropTest, PublishingUnderAnotherNameIsRefused)
{
    auto args = publisher(carla, 2);
    // Counted from the end: the URL is at size - 1, the connect parameters at size - 2, their flag
    // at size - 3 and the play path at size - 4. The connect parameters stay carla's, so only the
    // stream name is wrong.
    args[args.size() - 4] = "bobby"; // the value of -rtmp_playpath
    args.back() = url("bobby");
    const CommandResult published = runCommand(args, 30s);
    EXPECT_NE(published.exitCode, 0) << published.output;
    EXPECT_NE(published.output.find("own user name"), std::string::npos) << published.output;
}

TEST_F(FfmpegInteropTest, RtmpdumpWithoutTokenIsRejected)
{
    const std::string tcUrl = "rtmp://127.0.0.1:" + std::to_string(servers->conferencePort()) + "/quillo/room1";
    // Only the id and the name are sent as connect parameters. The -V makes rtmpdump log the
    // server's answer, which the last check searches.
    const CommandResult dump = runCommand({ "rtmpdump", "-V", "-r", tcUrl, "-a", "quillo/room1", "-t", tcUrl, "-y", "bobby",
                                              "--live", "-C", "S:" + bobby.id, "-C", "S:bobby", "-o", "/dev/null" },
        20s);
    EXPECT_NE(dump.exitCode, 0) << dump.output;
    EXPECT_NE(dump.output.find("NetConnection.Connect.Rejected"), std::string::npos) << dump.output;
}

} // namespace
} // namespace quillo::conference::test
