/*
 * Sets up a call with one side's traffic passing through a shaping relay, and measures how far the
 * played picture falls behind. runSlowLink brings up the server first, since the relay and the
 * clients need its port, then has the call accepted, starts the publisher as a child process and
 * plays its stream. When playing ends, it turns the arrival times of the recorded pictures into
 * delays. A run that can't be set up or that yields too few pictures returns with ok false and the
 * reason in error. The command-line helpers give the FFmpeg publisher and the real client the same
 * sign-in values.
 */
#include "SlowLinkCall.h"

#include "ChildCommand.h"

#include "../../integration/conference/ConferenceServers.h"
#include "../../integration/conference/ScriptedClient.h"

#include "rtmp/Flv.h"
#include "support/process/ChildProcess.h"
#include "support/servers/ShapingRelay.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace quillo::conference::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

} // namespace

std::vector<std::string> ffmpegPublisher(const std::string& url, const std::string& conn, int seconds)
{
    // "-re" sends in real time instead of as fast as it encodes. Equal minimum and maximum rates
    // with a buffer of half a second's bits (235k of 470k) hold the rate constant, and a key frame
    // comes every 50 / 25 = 2 s.
    std::vector<std::string> argv { "ffmpeg", "-hide_banner", "-loglevel", "warning", "-re", "-f", "lavfi", "-i",
        "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=16000", "-c:v", "libx264",
        "-preset", "ultrafast", "-tune", "zerolatency", "-g", "50", "-b:v", "470k", "-minrate", "470k", "-maxrate", "470k",
        "-bufsize", "235k", "-x264-params", "nal-hrd=cbr", "-c:a", "libspeex", "-ar", "16000", "-ac", "1", "-t",
        std::to_string(seconds), "-f", "flv", "-rtmp_app", "quillo/room1", "-rtmp_playpath", "bobby" };
    if (!conn.empty()) {
        argv.push_back("-rtmp_conn");
        argv.push_back(conn);
    }
    // The URL goes last: FFmpeg applies output options to the file named after them.
    argv.push_back(url);
    return argv;
}

namespace {

// The order counts, as connect arguments are positional. They stay separate pieces because FFmpeg
// takes them joined in one argument, while the real client wants a "--conn" before each.
std::vector<std::string> connectPieces(const Account& account, const std::string& room)
{
    return { "S:" + account.id, "S:" + account.name, "S:user", "B:1", "B:1", "B:1", "B:1", "S:" + room, "S:0", "S:name",
        "S:owner", "S:desc", "S:peer", "S:" + account.token };
}

std::string joined(const std::vector<std::string>& pieces)
{
    // No space goes before the first piece: "S:7" and "B:1" give "S:7 B:1", and an empty list
    // gives "".
    std::string text;
    for (const auto& piece : pieces)
        text += (text.empty() ? "" : " ") + piece;
    return text;
}

} // namespace

std::string ffmpegConnect(const Account& account, const std::string& room)
{
    return joined(connectPieces(account, room));
}

// The process id and the counter together keep the folders of parallel test processes, and of
// several servers in one process, apart.
NginxRtmp::NginxRtmp()
    : m_folder(std::filesystem::temp_directory_path()
        / ("quillo-slowlink-nginx-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count)))
    , m_port(quillo::test::freePort())
{
    std::filesystem::create_directories(m_folder);
    std::ofstream conf(m_folder / "nginx.conf");
    // With no daemon and no master process, the child started below is itself the server, so pid()
    // names the process that does the work. The application name must match the "-rtmp_app" of
    // ffmpegPublisher.
    conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
         << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "error_log " << (m_folder / "error.log").string() << " error;\n"
         << "pid " << (m_folder / "nginx.pid").string() << ";\n"
         << "events { worker_connections 256; }\n"
         << "rtmp { server { listen 127.0.0.1:" << m_port << "; chunk_size 4096; application quillo/room1 { live on; } } }\n";
    // Closing flushes the text; otherwise nginx could read an empty or cut-off configuration.
    conf.close();
    m_child = std::make_unique<quillo::test::ChildProcess>(
        std::vector<std::string> { "nginx", "-p", m_folder.string(), "-c", (m_folder / "nginx.conf").string() },
        quillo::test::ChildOptions { .out = quillo::test::Stream::null(), .err = quillo::test::Stream::null() });
    // Connects until the port answers, up to 200 tries with 50 ms between them, so about 10 s.
    // Each try has a fresh socket, which closes on leaving the loop body.
    for (int i = 0; i < 200; ++i) {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        boost::system::error_code error;
        socket.connect({ boost::asio::ip::make_address("127.0.0.1"), m_port }, error);
        if (!error)
            return;
        std::this_thread::sleep_for(50ms);
    }
    throw std::runtime_error("nginx-rtmp did not start");
}

NginxRtmp::~NginxRtmp()
{
    // The child goes before the folder that holds its configuration, log and pid file. The error
    // code keeps remove_all from throwing out of the destructor.
    m_child.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

pid_t NginxRtmp::pid() const
{
    return m_child->pid();
}

std::string describe(const SlowLinkRun& run)
{
    std::ostringstream text;
    // Whole kbit/s by integer division: 300'000 prints as 300, and an unshaped run prints as 0.
    text << (run.server == SlowLinkRun::Server::Quillo ? "quillo-conference" : "nginx-rtmp") << ", " << run.bitsPerSecond / 1000
         << " kbit/s on the " << (run.side == SlowLinkRun::Side::Player ? "player's" : "publisher's") << " side, " << run.seconds
         << " s" << (run.ffmpegPublishes ? ", FFmpeg publishing" : "");
    return text.str();
}

// run.seconds must be above zero, as the video rate is divided by it.
SlowLinkResult runSlowLink(const SlowLinkRun& run)
{
    SlowLinkResult result;
    const bool quillo = run.server == SlowLinkRun::Server::Quillo;
    const bool playerSide = run.side == SlowLinkRun::Side::Player;
    // Declared before the relay and the clients, so destroyed after them, on the early returns
    // too.
    std::unique_ptr<ConferenceServers> servers;
    std::unique_ptr<NginxRtmp> nginx;
    Account anna { "", "anna", "" }, bobby { "", "bobby", "" };
    if (quillo) {
        servers = std::make_unique<ConferenceServers>();
        anna = servers->registerAccount("anna");
        bobby = servers->registerAccount("bobby");
    } else {
        nginx = std::make_unique<NginxRtmp>();
    }
    const std::uint16_t serverPort = quillo ? servers->conferencePort() : nginx->port();
    // A full queue of 8 KiB takes 65,536 bits / 300,000 = about 0.22 s to drain at 300 kbit/s, and
    // twice that at 150.
    const quillo::test::LinkShape slow { .bitsPerSecond = run.bitsPerSecond, .delay = 100ms, .queueBytes = 8 * 1024 };
    // The way back is fast but as far away: acknowledgements take the link's delay too.
    const quillo::test::LinkShape back { .bitsPerSecond = 100'000'000, .delay = 100ms, .queueBytes = 64 * 1024 };
    std::optional<quillo::test::ShapingRelay> link;
    // The first shape is for what the server sends, the second for what it receives. The slow one
    // therefore comes first for the player and second for the publisher. At 0 there is no relay
    // and both ports below are the server's own.
    if (run.bitsPerSecond > 0) {
        if (playerSide)
            link.emplace("127.0.0.1", serverPort, slow, back);
        else
            link.emplace("127.0.0.1", serverPort, back, slow);
    }
    const std::uint16_t playerPort = link && playerSide ? link->port() : serverPort;
    const std::uint16_t publisherPort = link && !playerSide ? link->port() : serverPort;

    Loop loop;
    ScriptedClient a(loop, playerPort, "1", anna);
    std::optional<ScriptedClient> b;
    if (quillo) {
        // This client only signals for bobby, so it goes straight to the server even when the
        // publisher's side is slow. The media comes from the child process over its own
        // connection.
        b.emplace(loop, serverPort, "1", bobby);
        if (!a.join() || !b->join()) {
            result.error = "the clients could not join";
            return result;
        }
        // Each step waits until the other client has received the message, so the accept can't
        // overtake the request.
        a.call("request_private_call", { "anna", bobby.id });
        if (!loop.until([&] { return !b->received("receivePrivate_request_call").empty(); })) {
            result.error = "no call request arrived";
            return result;
        }
        b->call("private_call_acsepted", { "bobby", anna.id });
        if (!loop.until([&] { return !a.received("receivePrivate_call_acsepted").empty(); })) {
            result.error = "no call accept arrived";
            return result;
        }
    } else {
        a.connect(std::vector<rtmp::AmfValue> {});
        if (!loop.until([&] { return a.connected(); })) {
            result.error = "no connection to nginx-rtmp: " + a.status();
            return result;
        }
    }

    // The 4 s extra cover the 1.5 s head start and the play request, so the stream is still
    // running when measuring ends: 20 s of playing gets 24 s of publishing.
    const int publishSeconds = run.seconds + 4;
    std::optional<BackgroundCommand> publisher;
    const std::string room = "rtmp://127.0.0.1:" + std::to_string(publisherPort) + "/quillo/room1";
    const std::vector<std::string> conn = quillo ? connectPieces(bobby, "1") : std::vector<std::string> {};
    // On the player's side FFmpeg publishes whatever ffmpegPublishes says; the flag matters on the
    // publisher's side alone.
    if (playerSide || run.ffmpegPublishes) {
        publisher.emplace(ffmpegPublisher(room + "/bobby", quillo ? joined(conn) : "", publishSeconds));
    } else {
        std::vector<std::string> argv { QUILLO_REAL_PUBLISHER, room, "bobby", std::to_string(publishSeconds), "--size",
            run.smallPicture ? "320x240" : "640x480", "--fps", run.smallPicture ? "15" : "25", "--quality", "100", "--bandwidth",
            "62500", "--noise" };
        for (const auto& piece : conn) {
            argv.push_back("--conn");
            argv.push_back(piece);
        }
        publisher.emplace(argv);
    }
    // Gives the publisher time to connect and start its stream before it is asked for.
    loop.runFor(1500ms);
    const std::string played = a.play("bobby");
    if (played != "NetStream.Play.Start") {
        result.error = "play: " + played;
        return result;
    }
    const auto started = Clock::now();
    loop.runFor(std::chrono::seconds(run.seconds));
    // Taken before the wait below, so that the time the publisher needs to finish doesn't count as
    // delay.
    const auto ended = Clock::now();
    const CommandResult published = publisher->wait(60s);
    if (!playerSide && !run.ffmpegPublishes) {
        // Keeps the text from the last "sent " on, or the whole output if there is none, less the
        // newlines at the end.
        const auto last = published.output.rfind("sent ");
        result.publisherReport = last == std::string::npos ? published.output : published.output.substr(last);
        while (!result.publisherReport.empty() && result.publisherReport.back() == '\n')
            result.publisherReport.pop_back();
    }

    std::vector<std::pair<Clock::time_point, double>> lags;
    std::size_t bytes = 0;
    for (const auto& m : a.media()) {
        // A sequence header carries decoder settings and no picture, so it would distort both the
        // count and the delays.
        if (m.kind != 'v' || rtmp::flv::isAvcSequenceHeader(*m.body))
            continue;
        bytes += m.body->size();
        // A picture that came 5,400 ms after the start with media time 5,000 has a lag of 400; if
        // the least lag is 150, its delay is 250 ms. The choice of start shifts all lags alike and
        // so cancels out.
        const double at = std::chrono::duration<double, std::milli>(m.at - started).count();
        lags.emplace_back(m.at, at - m.timestamp);
    }
    result.pictures = lags.size();
    // For example, 750,000 bytes over 20 s are 6,000 kbit, or 300 kbit/s.
    result.videoKbps = static_cast<double>(bytes) * 8 / 1000 / run.seconds;
    // This also guarantees that front() and back() below have an element.
    if (lags.size() < 25) {
        result.error = "the player got " + std::to_string(lags.size()) + " pictures; publisher: " + published.output;
        return result;
    }
    double least = lags.front().second;
    for (const auto& l : lags)
        least = std::min(least, l.second);
    std::vector<double> last;
    for (const auto& l : lags) {
        if (l.first > ended - 3s)
            last.push_back(l.second - least);
    }
    // A frozen picture counts as a measured delay, not as a failed run. If the last picture came 5
    // s before the end with a delay of 400 ms, both figures are 5,400 ms.
    if (last.empty()) {
        // Nothing in the last 3 s: the picture is as old as the time since the last one came.
        result.medianMs = result.mostMs
            = std::chrono::duration<double, std::milli>(ended - lags.back().first).count() + (lags.back().second - least);
        result.ok = true;
        return result;
    }
    std::sort(last.begin(), last.end());
    // For an even count this is the upper of the two middle values: of 100, 200, 300 and 400 it
    // takes 300.
    result.medianMs = last[last.size() / 2];
    result.mostMs = last.back();
    result.ok = true;
    return result;
}

} // namespace quillo::conference::test
