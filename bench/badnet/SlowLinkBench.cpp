// Calls on bad networks, quillo-conference beside nginx-rtmp in the same run:
//
//  1. A 500 kbit/s call through a shaping relay (300 and 150 kbit/s, 100 ms each way) on the
//     player's side (FFmpeg publishing) and on the publisher's side (the real client publishing,
//     its encoder adapting): the partner's delay after QUILLO_BENCH_SECONDS (60 by default).
//  2. 50 players of one stream beside one player behind a 16 kbit/s link: the 50's delay (p50,
//     p99 over the last 10 s) and the server's resident memory before and after.
//  3. A publishing program killed and back within a moment: how long after its first key frame
//     the player, who asked once, has it.
//
// Figures: `figure <name> <value> <unit>`. Delays are above the least of the run (which takes
// out the relay's fixed delay).
#include "integration/conference/ConferenceServers.h"
#include "integration/conference/ScriptedClient.h"
#include "interop/conference/ChildCommand.h"
#include "interop/conference/SlowLinkCall.h"

#include "rtmp/Flv.h"
#include "support/servers/ShapingRelay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quillo::conference::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// One decimal is kept for every unit, so a ratio of 1.04 is printed as 1.0.
void figure(const std::string& name, double value, const char* unit)
{
    std::printf("figure %s %.1f %s\n", name.c_str(), value, unit);
}

// Resident memory as the kernel reports it under /proc, so Linux only. A process that is gone, or
// a status without the line, gives 0 rather than an error.
std::uint64_t rssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind from position 0 tests for a prefix only. The number is read from just after the
        // six characters of the label; strtoull skips the blanks before it and stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// Nearest rank on a sorted copy, so the caller's order stays. Five values with p = 0.5 give 0.5 *
// 4 + 0.5 = 2.5, cut to index 2, the third value. Nothing is interpolated, and no values at all
// give 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5))];
}

// The result becomes part of the figures' names, so another spelling here renames the figures.
const char* serverName(SlowLinkRun::Server server)
{
    return server == SlowLinkRun::Server::Quillo ? "quillo" : "nginx_rtmp";
}

// Ten runs one after another: two sides, two rates and two servers make eight, and each rate on
// the publisher's side adds one with FFmpeg. At 60 s each that is at least ten minutes.
void slowLinks(int seconds)
{
    std::printf("A 500 kbit/s call through a slow link, %d s; delay at the end (median of the last 3 s):\n", seconds);
    for (const auto side : { SlowLinkRun::Side::Player, SlowLinkRun::Side::Publisher }) {
        for (const std::uint64_t rate : { 300'000u, 150'000u }) {
            // Zero stands for no result: a failed run leaves it so, and the ratio below is then
            // left out.
            double ours = 0, theirs = 0;
            for (const auto server : { SlowLinkRun::Server::Quillo, SlowLinkRun::Server::Nginx }) {
                const SlowLinkRun run { .server = server, .side = side, .bitsPerSecond = rate, .seconds = seconds };
                const SlowLinkResult result = runSlowLink(run);
                if (!result.ok) {
                    std::printf("%s: %s\n", describe(run).c_str(), result.error.c_str());
                    continue;
                }
                std::printf("  %s: median %.0f ms, most %.0f ms, %zu pictures, %.0f kbit/s of video %s\n", describe(run).c_str(),
                    result.medianMs, result.mostMs, result.pictures, result.videoKbps, result.publisherReport.c_str());
                // For example slow_link_player_side_300k_quillo, to which _delay and _delay_most
                // are added.
                const std::string name = std::string("slow_link_") + (side == SlowLinkRun::Side::Player ? "player" : "publisher")
                    + "_side_" + std::to_string(rate / 1000) + "k_" + serverName(server);
                figure(name + "_delay", result.medianMs, "ms");
                figure(name + "_delay_most", result.mostMs, "ms");
                (server == SlowLinkRun::Server::Quillo ? ours : theirs) = result.medianMs;
            }
            if (side == SlowLinkRun::Side::Publisher) {
                // The same link with a publisher that keeps sending 500 kbit/s whatever comes back.
                const SlowLinkRun run { .server = SlowLinkRun::Server::Quillo,
                    .side = side,
                    .bitsPerSecond = rate,
                    .seconds = seconds,
                    .ffmpegPublishes = true };
                // This median goes neither into `ours` nor into the ratio, which compares the two
                // servers with the same kind of publisher.
                const SlowLinkResult result = runSlowLink(run);
                if (result.ok) {
                    std::printf("  %s: median %.0f ms, most %.0f ms, %zu pictures\n", describe(run).c_str(), result.medianMs,
                        result.mostMs, result.pictures);
                    figure("slow_link_publisher_side_" + std::to_string(rate / 1000) + "k_ffmpeg_publishing_quillo_delay",
                        result.medianMs, "ms");
                } else {
                    std::printf("%s: %s\n", describe(run).c_str(), result.error.c_str());
                }
            }
            // Above 1 the delay on nginx-rtmp was the longer: 1200 ms against 400 ms gives 3.0.
            // The test also keeps a median of 0 from being the divisor.
            if (ours > 0 && theirs > 0)
                figure(std::string("slow_link_") + (side == SlowLinkRun::Side::Player ? "player" : "publisher") + "_side_"
                        + std::to_string(rate / 1000) + "k_nginx_rtmp_over_quillo",
                    theirs / ours, "x");
        }
    }
}

// Each player's delays over the last `window` of the run, above its own least.
std::vector<double> delays(
    const ScriptedClient& player, Clock::time_point started, Clock::time_point ended, Clock::duration window)
{
    std::vector<std::pair<Clock::time_point, double>> lags;
    for (const auto& m : player.media()) {
        // A sequence header carries the decoder's settings and no picture, so its arrival says
        // nothing about delay.
        if (m.kind != 'v' || quillo::rtmp::flv::isAvcSequenceHeader(*m.body))
            continue;
        // Arrival and timestamp count from different zeros, so one lag means nothing alone; the
        // difference between two does. Timestamps 1000 and 2000 arriving at 1500 and 2800 give
        // lags of 500 and 800, and so delays of 0 and 300 ms.
        lags.emplace_back(m.at, std::chrono::duration<double, std::milli>(m.at - started).count() - m.timestamp);
    }
    std::vector<double> out;
    if (lags.empty())
        return out;
    // The least is taken over everything received, not only the window. A delay that had already
    // built up before the window would otherwise be subtracted away.
    double least = lags.front().second;
    for (const auto& l : lags)
        least = std::min(least, l.second);
    for (const auto& l : lags) {
        if (l.first > ended - window)
            out.push_back(l.second - least);
    }
    return out;
}

// Connects all 51 players, sets up the private call on quillo, starts the publisher, and only then
// lets the players play. A step that fails ends the function before any figure is printed.
void fiftyAndOneSlow(SlowLinkRun::Server server, int seconds)
{
    const bool quillo = server == SlowLinkRun::Server::Quillo;
    // Only one of the two is filled. Both are declared before the loop and the clients, so the
    // server is destroyed after everything that talks to it.
    std::unique_ptr<ConferenceServers> servers;
    std::unique_ptr<NginxRtmp> nginx;
    // On nginx-rtmp nothing is registered and these go to the clients as they stand; on quillo
    // both are replaced below.
    Account anna { "", "anna", "" }, bobby { "", "bobby", "" };
    if (quillo) {
        // One account on 51 connections from one address: the limits say how many may be.
        servers = std::make_unique<ConferenceServers>(
            std::vector<std::string> { "--max-account-connections", "100", "--max-connections-per-address", "200" });
        anna = servers->registerAccount("anna");
        bobby = servers->registerAccount("bobby");
    } else {
        nginx = std::make_unique<NginxRtmp>();
    }
    const std::uint16_t port = quillo ? servers->conferencePort() : nginx->port();
    const pid_t pid = quillo ? servers->conference().pid() : nginx->pid();
    // At 16 kbit/s a full queue of 8 KiB, 65,536 bits, takes about 4.1 s to drain.
    quillo::test::ShapingRelay slowLink(
        "127.0.0.1", port, { .bitsPerSecond = 16'000, .delay = 100ms, .queueBytes = 8 * 1024 }, { .bitsPerSecond = 0 });
    Loop loop;
    std::vector<std::unique_ptr<ScriptedClient>> players;
    for (int i = 0; i < 50; ++i)
        players.push_back(std::make_unique<ScriptedClient>(loop, port, "1", anna));
    auto slow = std::make_unique<ScriptedClient>(loop, slowLink.port(), "1", anna);
    std::optional<ScriptedClient> b;
    for (auto* client : { slow.get() }) {
        // True means failure in both branches. For nginx-rtmp the comma operator sends the connect
        // first and then yields whether the wait for the connection ran out.
        if (quillo
                ? !client->join()
                : (client->connect(std::vector<quillo::rtmp::AmfValue> {}), !loop.until([&] { return client->connected(); }))) {
            std::printf("50 + 1: the slow player could not connect\n");
            return;
        }
    }
    for (auto& player : players) {
        if (quillo
                ? !player->join()
                : (player->connect(std::vector<quillo::rtmp::AmfValue> {}), !loop.until([&] { return player->connected(); }))) {
            std::printf(
                "50 + 1: a player could not connect: %s %s\n", player->status().c_str(), player->statusDescription().c_str());
            return;
        }
    }
    if (quillo) {
        b.emplace(loop, port, "1", bobby);
        if (!b->join())
            return;
        // The order matters: the request must have reached bobby before he accepts, and the
        // acceptance must have reached anna before the stream is published. Each wait holds back
        // the next step.
        players.front()->call("request_private_call", { "anna", bobby.id });
        if (!loop.until([&] { return !b->received("receivePrivate_request_call").empty(); }))
            return;
        b->call("private_call_acsepted", { "bobby", anna.id });
        if (!loop.until([&] { return !players.front()->received("receivePrivate_call_acsepted").empty(); }))
            return;
    }
    // The publisher uses the server's own port, not the relay's, so the slow link holds up just
    // the one player.
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/quillo/room1/bobby";
    // Four seconds more than the measurement: 1.5 s pass before the first memory reading, and the
    // rest leaves time for 51 play requests, so that pictures still come at the end.
    BackgroundCommand publisher(ffmpegPublisher(url, quillo ? ffmpegConnect(bobby, "1") : "", seconds + 4));
    loop.runFor(1500ms);
    // Read with all players connected and the publisher given time to start, but before anyone
    // plays, so the growth shows what playing adds.
    const std::uint64_t before = rssKiB(pid);
    for (auto& player : players) {
        if (player->play("bobby") != "NetStream.Play.Start") {
            std::printf("50 + 1: a player could not play\n");
            return;
        }
    }
    if (slow->play("bobby") != "NetStream.Play.Start") {
        std::printf("50 + 1: the slow player could not play\n");
        return;
    }
    // Pictures received while the later players were still starting have a negative arrival time;
    // that shifts all lags alike and cancels out.
    const auto started = Clock::now();
    // Starting from `before` keeps the growth from going below 0. Memory is sampled once a second,
    // so a shorter peak can be missed.
    std::uint64_t most = before;
    for (int s = 0; s < seconds; ++s) {
        loop.runFor(1s);
        most = std::max(most, rssKiB(pid));
    }
    // Taken before the wait for FFmpeg, so that the window is the end of the measurement and not
    // of the wait.
    const auto ended = Clock::now();
    publisher.wait(30s);
    // The pictures of all 50 players in one list, each measured from its own player's least, so
    // p99 is over pictures and not over players. A run shorter than 10 s counts everything
    // received since playing began.
    std::vector<double> all;
    for (const auto& player : players) {
        const auto d = delays(*player, started, ended, 10s);
        all.insert(all.end(), d.begin(), d.end());
    }
    const auto slowDelays = delays(*slow, started, ended, 10s);
    const std::string name = std::string("fanout_50_and_1_slow_") + serverName(server);
    std::printf("50 players and one behind 16 kbit/s on %s, %d s: %zu pictures in the last 10 s\n", serverName(server), seconds,
        all.size());
    figure(name + "_delay_p50", percentile(all, 0.5), "ms");
    figure(name + "_delay_p99", percentile(all, 0.99), "ms");
    // -1 tells a slow player that got no picture in the window from one with no delay, which
    // percentile alone would both give as 0.
    figure(name + "_slow_player_delay", slowDelays.empty() ? -1 : percentile(slowDelays, 0.5), "ms");
    figure(name + "_server_rss_before", before / 1024.0, "MiB");
    figure(name + "_server_rss_growth", (static_cast<double>(most) - static_cast<double>(before)) / 1024.0, "MiB");
}

// A publisher killed, back after `pause`; the player's wait for its first key frame.
double killedAndBack(SlowLinkRun::Server server, std::chrono::milliseconds pause)
{
    const bool quillo = server == SlowLinkRun::Server::Quillo;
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
    const std::uint16_t port = quillo ? servers->conferencePort() : nginx->port();
    Loop loop;
    ScriptedClient a(loop, port, "1", anna);
    std::optional<ScriptedClient> b;
    // The opposite sense of the conditions in fiftyAndOneSlow: true means connected.
    auto connect = [&](ScriptedClient& client) {
        if (quillo)
            return client.join();
        client.connect(std::vector<quillo::rtmp::AmfValue> {});
        return loop.until([&] { return client.connected(); });
    };
    if (!connect(a))
        return -1;
    if (quillo) {
        b.emplace(loop, port, "1", bobby);
        if (!b->join())
            return -1;
        a.call("request_private_call", { "anna", bobby.id });
        if (!loop.until([&] { return !b->received("receivePrivate_request_call").empty(); }))
            return -1;
        b->call("private_call_acsepted", { "bobby", anna.id });
        if (!loop.until([&] { return !a.received("receivePrivate_call_acsepted").empty(); }))
            return -1;
    }
    const auto header
        = quillo::rtmp::makeShared(quillo::rtmp::flv::makeAvcSequenceHeader(quillo::rtmp::flv::makeAvcDecoderConfigurationRecord(
            std::vector<std::byte> { std::byte { 0x67 }, std::byte { 0x42 }, std::byte { 0xc0 }, std::byte { 0x1e } },
            std::vector<std::byte> { std::byte { 0x68 }, std::byte { 0xce } })));
    // The first byte of the 64 is overwritten, but the last keeps the mark, and by it the player's
    // side tells whose picture arrived: 1 from the first publisher, 3 from the one that came back.
    auto picture = [](bool key, std::byte mark) {
        std::vector<std::byte> nal(64, mark);
        nal[0] = std::byte { 0x65 };
        const quillo::rtmp::ByteSpan span(nal);
        return quillo::rtmp::makeShared(quillo::rtmp::flv::makeAvcNaluPacket(key, 0, std::span(&span, 1)));
    };
    // A connection apart from `b`, which only makes the call. Held by pointer so that it can be
    // killed and destroyed before its successor is made.
    auto first = std::make_unique<ScriptedClient>(loop, port, "1", quillo ? servers->login("bobby") : bobby);
    if (!connect(*first) || first->publish("bobby") != "NetStream.Publish.Start")
        return -1;
    first->session().sendVideo(first->streamId(), 0, header);
    first->session().sendVideo(first->streamId(), 0, picture(true, std::byte { 1 }));
    // Gives the header and the first key frame time to reach the server before the player asks.
    loop.runFor(100ms);
    if (a.play("bobby") != "NetStream.Play.Start")
        return -1;
    first->session().sendVideo(first->streamId(), 40, picture(true, std::byte { 1 }));
    loop.runFor(200ms);
    first->kill();
    loop.runFor(pause);
    first.reset();
    // A new connection under the same stream name. The player does not call play again: what it
    // gets from here on comes from its one request before the kill.
    ScriptedClient back(loop, port, "1", quillo ? servers->login("bobby") : bobby);
    if (!connect(back) || back.publish("bobby") != "NetStream.Publish.Start")
        return -1;
    back.session().sendVideo(back.streamId(), 0, header);
    // The clock starts with the key frame, so the pause, the connecting and the publishing are not
    // part of the wait.
    const auto sent = Clock::now();
    back.session().sendVideo(back.streamId(), 40, picture(true, std::byte { 3 }));
    std::optional<Clock::time_point> seen;
    // Takes the arrival time noted with the message, not the time of this check, so the polling
    // adds nothing to the figure. After 5 s without the frame the result is -1.
    loop.until(
        [&] {
            for (const auto& m : a.media())
                if (!quillo::rtmp::flv::isAvcSequenceHeader(*m.body) && m.body->back() == std::byte { 3 })
                    seen = m.at;
            return seen.has_value();
        },
        5s);
    return seen ? std::chrono::duration<double, std::milli>(*seen - sent).count() : -1;
}

} // namespace

int main()
{
    // Line buffering even into a pipe or a file, so each finished line is out at once during the
    // long runs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* configured = std::getenv("QUILLO_BENCH_SECONDS");
    // atoi gives 0 for text that is no number, so "abc" and "2" both become 5 s.
    const int seconds = configured ? std::max(5, std::atoi(configured)) : 60;
    // QUILLO_SLOW_LINK_PARTS: some of "takeover,fanout,links" (all by default).
    const char* partsSet = std::getenv("QUILLO_SLOW_LINK_PARTS");
    // Searched for as substrings: order and separators do not matter, and the parts run in the
    // order below. A value naming none of them runs nothing.
    const std::string parts = partsSet ? partsSet : "takeover,fanout,links";
    try {
        for (const auto server : { SlowLinkRun::Server::Quillo, SlowLinkRun::Server::Nginx }) {
            if (parts.find("takeover") == std::string::npos)
                break;
            std::vector<double> waits;
            for (int i = 0; i < 5; ++i)
                waits.push_back(killedAndBack(server, 1000ms));
            std::printf(
                "publisher killed and back after 1 s on %s: the player had its first key frame after", serverName(server));
            for (double w : waits)
                std::printf(" %.1f", w);
            std::printf(" ms (-1: never)\n");
            // Failed rounds sort first as -1. Two of them among five, as in -1, -1, 12, 14, 15,
            // still give 12; three make the median -1.
            figure(std::string("killed_publisher_back_first_key_frame_") + serverName(server), percentile(waits, 0.5), "ms");
        }
        // Held to 30 s for each server even when the links run longer; the default of 60 becomes
        // 30 here.
        if (parts.find("fanout") != std::string::npos)
            for (const auto server : { SlowLinkRun::Server::Quillo, SlowLinkRun::Server::Nginx })
                fiftyAndOneSlow(server, std::min(seconds, 30));
        if (parts.find("links") != std::string::npos)
            slowLinks(seconds);
    } catch (const std::exception& e) {
        // Figures printed before the exception stand, but the parts still to come are not run.
        std::printf("slow link bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
