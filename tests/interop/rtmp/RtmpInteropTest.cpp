// Interop with real peers over loopback: FFmpeg and rtmpdump against a relay built on rtmp/, and
// our client session publishing to nginx-rtmp. scripts/setup-deps installs every peer: a test
// whose peer is missing fails, saying what to install.
#include "ChildProcess.h"
#include "TestRelay.h"

#include "support/process/RequiredTool.h"

#include "rtmp/Flv.h"
#include "rtmp/asio/AsioTransport.h"

#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace quillo::rtmp::test {
namespace {

using namespace std::chrono_literals;

// Decoded frames per stream index in FFmpeg's framecrc output.
std::map<int, int> framesPerStream(const std::string& framecrc)
{
    std::map<int, int> counts;
    std::istringstream lines(framecrc);
    std::string line;
    while (std::getline(lines, line)) {
        // framecrc opens with header lines marked by '#', which describe the streams and are not
        // frames.
        if (line.empty() || line[0] == '#')
            continue;
        // atoi stops at the first comma, so a line beginning "1, 320, 320" adds one frame to
        // stream 1. A stream without frames gets no entry at all, which is why the tests check the
        // size of the map before the counts.
        counts[std::atoi(line.c_str())]++;
    }
    return counts;
}

// FFmpeg with the encoders the tests publish with (Debian's ffmpeg has both).
::testing::AssertionResult ffmpegInstalled()
{
    if (auto found = quillo::test::installed("ffmpeg", "ffmpeg"); !found)
        return found;
    const std::string dir = makeTempDir("quillo-enc");
    ChildProcess probe;
    probe.start({ "ffmpeg", "-hide_banner", "-encoders" }, dir + "/out", dir + "/err");
    probe.wait(20s);
    const std::string encoders = readFile(dir + "/out");
    // The listing is already in memory, so the directory can go before the encoder names are
    // searched for.
    std::filesystem::remove_all(dir);
    if (encoders.find("libx264") == std::string::npos || encoders.find("libspeex") == std::string::npos)
        return ::testing::AssertionFailure() << "this ffmpeg has no libx264 or libspeex encoder (Debian's ffmpeg has both)";
    return ::testing::AssertionSuccess();
}

std::vector<std::string> publishCommand(const std::string& output, bool toFile)
{
    // -nostdin keeps FFmpeg from reading commands from its input, and -loglevel error leaves only
    // real errors on stderr, so the tests can expect that file to be empty.
    std::vector<std::string> args { "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error" };
    // -re reads the input at its native rate, so a live publish of the three-second clip takes
    // about three seconds, while the file is encoded as fast as possible. It is an input option
    // and has to stand before the first -i.
    if (!toFile)
        args.push_back("-re");
    // Three seconds at 12 frames per second give 36 video frames. Speex at 16 kHz packs 320
    // samples, or 20 ms, into a frame, so the audio comes to about 150 frames. The thresholds in
    // the tests rest on these figures: change the rate or the duration and they must change too.
    for (const char* a : { "-f", "lavfi", "-i", "testsrc=size=320x240:rate=12", "-f", "lavfi", "-i",
             "sine=frequency=1000:sample_rate=16000", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-c:a",
             "libspeex", "-ar", "16000", "-ac", "1", "-t", "3" })
        args.push_back(a);
    if (toFile) {
        // Key frames every half second, so a player that joins late starts soon.
        args.insert(args.end(), { "-g", "6", "-y" });
    } else {
        // S: adds a string and N: a number to the connect command, so the relay should record the
        // arguments "foo" and 1, which the relay test looks for.
        args.insert(args.end(), { "-rtmp_conn", "S:foo N:1" });
    }
    // The format is named because an rtmp URL has no file extension to infer it from. The output
    // comes last, since FFmpeg applies options to the file that follows them.
    args.insert(args.end(), { "-f", "flv", output });
    return args;
}

std::vector<std::string> playCommand(const std::string& url)
{
    // -rw_timeout is in microseconds, so the player gives up after 20 seconds without network
    // traffic. The final "-" writes the frame list to stdout, which start sends to a file for
    // framesPerStream.
    return { "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-rw_timeout", "20000000", "-i", url, "-f", "framecrc",
        "-" };
}

template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds limit)
{
    // The predicate is tried before the deadline is looked at, so it runs at least once even with
    // a limit of zero. The wait can overrun the limit by one sleep and one call of the predicate.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct TempDir {
    std::string path = makeTempDir("quillo-rtmp-interop");
    ~TempDir()
    {
        // Setting the variable to any value, even an empty one, keeps the directory for
        // inspection. The tests declare their TempDir before the child processes, so the children
        // are killed before their output files are removed.
        if (!path.empty() && !std::getenv("QUILLO_KEEP_TEMP"))
            std::filesystem::remove_all(path);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Two players join the relay before anything is published, then FFmpeg publishes three seconds of
// live media. When the publisher leaves, the relay disconnects the players, and the test compares
// exit codes, relay figures and the frames that reached each player.
TEST(RtmpInterop, FfmpegPublishesAndFfmpegAndRtmpdumpPlayThroughTheRelay)
{
    ASSERT_TRUE(ffmpegInstalled());
    ASSERT_TRUE(quillo::test::installed("rtmpdump", "rtmpdump"));
    TempDir dir;
    TestRelay relay;
    const std::uint16_t port = relay.start();
    ASSERT_NE(port, 0);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/app/stream";

    // Players first, so that they see the stream from its first key frame.
    ChildProcess ffplay, dump, publisher;
    ASSERT_TRUE(ffplay.start(playCommand(url), dir / "ffplay.txt", dir / "ffplay.err"));
    ASSERT_TRUE(dump.start({ "rtmpdump", "-r", url, "--live", "-o", dir / "dump.flv" }, dir / "dump.out", dir / "dump.err"));
    // The relay counts a player only after accepting its play request, so a count of 2 means both
    // are registered. Publishing before that could cost a player the first key frame.
    ASSERT_TRUE(waitFor([&] { return relay.stats().playersPlaying == 2; }, 15s))
        << "players did not start: ffmpeg: " << readFile(dir / "ffplay.err") << "\nrtmpdump: " << readFile(dir / "dump.err");

    ASSERT_TRUE(publisher.start(publishCommand(url, false), dir / "pub.out", dir / "pub.err"));
    const auto published = publisher.wait(40s);
    ASSERT_TRUE(published.has_value()) << "the publisher did not finish";
    EXPECT_EQ(*published, 0) << readFile(dir / "pub.err");

    const auto played = ffplay.wait(20s);
    const auto dumped = dump.wait(20s);
    // The exit codes were taken before these kills, so a player that had to be killed still shows
    // as nullopt and fails the assertions below.
    ffplay.kill();
    dump.kill();
    const TestRelay::Stats stats = relay.stats();
    relay.stop();

    std::string errors;
    for (const auto& e : stats.errors)
        errors += e + "\n";
    EXPECT_EQ(stats.fatalErrors, 0) << errors;
    EXPECT_EQ(stats.publishes, 1);
    EXPECT_TRUE(stats.publisherGone);
    // -rtmp_conn's extra connect arguments arrive as the connect's arguments.
    bool sawExtraArgs = false;
    // There is one entry per connection, the players' included, so a single exact match in the
    // list is enough.
    for (const auto& args : stats.connectArgs)
        sawExtraArgs |= args == std::vector<AmfValue> { AmfValue("foo"), AmfValue(1) };
    EXPECT_TRUE(sawExtraArgs);
    // 36 video frames are published, so more than 20 leaves some room without accepting a stream
    // that broke off early.
    EXPECT_GT(stats.videoIn, 20);
    EXPECT_GT(stats.audioIn, 20);

    ASSERT_TRUE(played.has_value()) << "the FFmpeg player did not end";
    EXPECT_EQ(*played, 0) << readFile(dir / "ffplay.err");
    const auto ffFrames = framesPerStream(readFile(dir / "ffplay.txt"));
    // One stream is video and the other audio; a missing one means that its frames never reached
    // the decoder.
    ASSERT_EQ(ffFrames.size(), 2u) << readFile(dir / "ffplay.err");
    for (const auto& [stream, n] : ffFrames)
        EXPECT_GE(n, 20) << "FFmpeg player, stream " << stream;
    EXPECT_EQ(readFile(dir / "ffplay.err"), "");

    ASSERT_TRUE(dumped.has_value()) << "rtmpdump did not end";
    EXPECT_NE(*dumped, 1) << readFile(dir / "dump.err"); // 0 complete, 2 incomplete (a live stream that ended)
    ChildProcess decode;
    ASSERT_TRUE(decode.start(
        { "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", dir / "dump.flv", "-f", "framecrc", "-" },
        dir / "dump.txt", dir / "decode.err"));
    // Comparing the optional with 0 covers two failures at once: nullopt for a decoder that is
    // still running, and any other exit code.
    ASSERT_EQ(decode.wait(30s), 0) << readFile(dir / "decode.err");
    const auto dumpFrames = framesPerStream(readFile(dir / "dump.txt"));
    ASSERT_EQ(dumpFrames.size(), 2u) << readFile(dir / "dump.err");
    for (const auto& [stream, n] : dumpFrames)
        EXPECT_GE(n, 20) << "rtmpdump recording, stream " << stream;
    EXPECT_EQ(readFile(dir / "decode.err"), "");
}

// Publishes the tags of an FLV file in real time with a ClientSession.
class FilePublisher final : public ClientSessionListener {
public:
    FilePublisher(boost::asio::io_context& io, ByteSpan file)
        : m_timer(io)
        , m_reader(file)
    {
    }
    // Set after construction, because connectClient needs the listener first. The callbacks use it
    // without a null check, so it must be assigned before the io_context runs.
    std::shared_ptr<asio::ClientConnection> connection;
    std::vector<std::string> log;
    bool publishing = false;
    bool finished = false;
    // Counts the tags taken from the file, including script tags that held no metadata to send.
    int tagsSent = 0;

    void onConnectionStatus(const StatusInfo& status) override
    {
        log.push_back(status.code);
        // Publishing is a chain of replies: connect success leads to createStream, its id to
        // publish, and PublishStart to the first sendDue. Any other connection status is only
        // logged, and the chain stops there.
        if (status.code != status::ConnectSuccess)
            return;
        connection->session().createStream([this](std::optional<std::uint32_t> id) {
            if (!id) {
                log.push_back("createStream failed");
                return;
            }
            m_stream = *id;
            connection->session().publish(*id, "stream");
        });
    }
    void onStreamStatus(std::uint32_t, const StatusInfo& status) override
    {
        log.push_back(status.code);
        // The flag lets only the first PublishStart set the clock. A repeated one would move
        // m_start forward and hold back tags that are already due.
        if (status.code == status::PublishStart && !publishing) {
            publishing = true;
            m_start = std::chrono::steady_clock::now();
            sendDue();
        }
    }
    void onError(const Error& error) override
    {
        // The word "error" is what the test searches for in the joined log.
        log.push_back("error " + std::string(toString(error.code)) + " " + error.detail);
    }

private:
    void sendDue()
    {
        ClientSession& s = connection->session();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
        for (;;) {
            // m_next may still hold a tag that an earlier pass read but found not yet due; reading
            // another here would lose it.
            if (!m_next)
                m_next = m_reader.next();
            // With no tags left, the stream is deleted while the connection is still open, and
            // only then is the connection closed. Returning without arming the timer ends the
            // chain of passes.
            if (!m_next) {
                finished = true;
                s.deleteStream(m_stream);
                connection->close();
                return;
            }
            // Timestamps are milliseconds from the start of publishing. With 100 ms elapsed, video
            // tags at 0 and 83 go out, while the one at 167 stays in m_next for a later pass.
            if (m_next->timestamp > static_cast<std::uint32_t>(elapsed.count()))
                break;
            const flv::FileTag& tag = *m_next;
            if (tag.type == 8)
                s.sendAudio(m_stream, tag.timestamp, makeShared(tag.body));
            else if (tag.type == 9)
                s.sendVideo(m_stream, tag.timestamp, makeShared(tag.body));
            else if (tag.type == 18) {
                // A script tag carries a name followed by its value, so the metadata object is the
                // second element. Tags that do not decode to that shape are passed over.
                if (auto values = decodeAll(tag.body); values.ok() && values->size() >= 2 && (*values)[1].isObject())
                    s.sendMetaData(m_stream, (*values)[1].toValue().object());
            }
            ++tagsSent;
            // tag refers into m_next, so this reset has to come after its last use.
            m_next.reset();
        }
        m_timer.expires_after(10ms);
        // A cancelled wait arrives with an error code, and no further pass may start from it.
        m_timer.async_wait([this](const boost::system::error_code& ec) {
            if (!ec)
                sendDue();
        });
    }

    boost::asio::steady_timer m_timer;
    flv::FileReader m_reader;
    std::optional<flv::FileTag> m_next;
    std::uint32_t m_stream = 0;
    std::chrono::steady_clock::time_point m_start;
};

// FFmpeg first encodes a clip to a file, and nginx starts with a configuration written for this
// run. A player then waits on the stream while FilePublisher sends the file's tags at their own
// pace, and the frames the player decoded are counted.
TEST(RtmpInterop, OurClientPublishesToNginxAndFfmpegPlaysIt)
{
    const std::string module = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
    ASSERT_TRUE(quillo::test::installed("nginx", "nginx"));
    ASSERT_TRUE(quillo::test::installedFile(module, "libnginx-mod-rtmp"));
    ASSERT_TRUE(ffmpegInstalled());
    TempDir dir;

    // The stream to publish: made by FFmpeg into a file, read back tag by tag.
    ChildProcess make;
    ASSERT_TRUE(make.start(publishCommand(dir / "source.flv", true), dir / "make.out", dir / "make.err"));
    ASSERT_EQ(make.wait(60s), 0) << readFile(dir / "make.err");
    const std::string source = readFile(dir / "source.flv");
    // A damaged source fails here instead of looking like a publishing fault later.
    ASSERT_TRUE(flv::FileReader(asBytes(source)).valid());

    const int port = freePort();
    {
        // The stream lives in its own block so that the file is flushed and closed before nginx
        // reads it.
        std::ofstream conf(dir / "nginx.conf");
        // Without a daemon or master process, the child started here is the server itself, so
        // killing it ends nginx. The info log level is needed for the play line that the test
        // waits for below.
        conf << "load_module " << module << ";\n"
             << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << (geteuid() == 0 ? "user root;\n" : "") << "pid " << (dir / "nginx.pid") << ";\n"
             << "error_log " << (dir / "error.log") << " info;\n"
             << "events { worker_connections 64; }\n"
             << "rtmp {\n  server {\n    listen 127.0.0.1:" << port << ";\n"
             << "    application live {\n      live on;\n      wait_key on;\n      play_restart on;\n    }\n  }\n}\n";
    }
    ChildProcess nginx;
    ASSERT_TRUE(nginx.start(
        { "nginx", "-p", dir.path, "-c", dir / "nginx.conf", "-e", dir / "error.log" }, dir / "nginx.out", dir / "nginx.err"));
    boost::asio::io_context probeIo;
    ASSERT_TRUE(waitFor(
        [&] {
            // Each try uses a new socket, which closes again when the lambda returns. A connect
            // without error shows that nginx is listening.
            boost::system::error_code ec;
            asio::tcp::socket s(probeIo);
            s.connect(asio::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(port)), ec);
            return !ec;
        },
        10s))
        << readFile(dir / "nginx.err") << readFile(dir / "error.log");

    // "live" has to match the application in the configuration, and "stream" the name that
    // FilePublisher publishes.
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/stream";
    ChildProcess player;
    ASSERT_TRUE(player.start(playCommand(url), dir / "play.txt", dir / "play.err"));
    // Publish once nginx has the player waiting for the stream (its log says so at level info).
    ASSERT_TRUE(waitFor([&] { return readFile(dir / "error.log").find("play: name='stream'") != std::string::npos; }, 20s))
        << readFile(dir / "play.err") << readFile(dir / "error.log");

    boost::asio::io_context io;
    FilePublisher publisher(io, asBytes(source));
    bool closed = false;
    publisher.connection = asio::connectClient(io, "127.0.0.1", static_cast<std::uint16_t>(port), {}, publisher,
        ConnectParams { "live", "rtmp://127.0.0.1:" + std::to_string(port) + "/live", {}, {}, {}, {} }, {},
        [&](asio::ClientConnection&, asio::CloseReason, const std::error_code&) { closed = true; });
    const auto end = std::chrono::steady_clock::now() + 30s;
    // The publisher's callbacks run on this thread inside run_for, so closed and the log need no
    // lock. Short slices let the loop look at closed and the deadline in between.
    while (!closed && std::chrono::steady_clock::now() < end)
        io.run_for(50ms);
    std::string log;
    for (const auto& line : publisher.log)
        log += line + "\n";
    EXPECT_TRUE(closed);
    EXPECT_TRUE(publisher.publishing) << log;
    EXPECT_TRUE(publisher.finished) << log;
    // The clip's 36 video frames alone fall short of 50, so audio tags must have been sent as
    // well.
    EXPECT_GT(publisher.tagsSent, 50);
    EXPECT_EQ(log.find("error"), std::string::npos) << log;

    const auto played = player.wait(20s);
    player.kill();
    nginx.kill();
    ASSERT_TRUE(played.has_value()) << "the FFmpeg player did not end";
    const auto frames = framesPerStream(readFile(dir / "play.txt"));
    // Key frames come every 6 frames, so a player that starts one interval late still has 30 of
    // the 36 video frames, well above the limit of 10.
    ASSERT_EQ(frames.size(), 2u) << readFile(dir / "play.err") << readFile(dir / "error.log");
    for (const auto& [stream, n] : frames)
        EXPECT_GE(n, 10) << "stream " << stream;
}

} // namespace
} // namespace quillo::rtmp::test
