// A two-way call over loopback through the real quillo-web and quillo-conference: two clients
// in this process, each publishing the synthetic camera and microphone and playing the other.
// Measures glass-to-glass latency (a picture's capture time, read from its stamp, against the
// moment the far end's stream has it to show), p50 and p95, and the CPU of the two clients and
// of the conference server. QUILLO_BENCH_SECONDS sets the call's length (20 s by default).
#include "integration/media/CallDeployment.h"
#include "media/FrameStamp.h"
#include "media/MediaClock.h"
#include "qt/QtConference.h"
#include "qt/QtMediaDevices.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace quillo;
using namespace std::chrono_literals;

namespace {

// Registers two users, connects both to one deployment, and samples the pictures each receives
// from the other. main goes in a fixed order: connections, call set-up, published streams, played
// streams, a settling second, then the sampled window between two readings of the CPU counters.
// The clients live in this process, so its own usage covers both ends together, while the server
// is a child process read through /proc. The latencies of both directions go into one vector, from
// which the percentiles are taken.
double ownCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds a child process has used so far, from /proc.
double processCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or parentheses, so word
    // splitting starts only after the last one.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) // state … cmajflt: the 11 fields before utime
        fields >> skip;
    double user = 0, system = 0;
    fields >> user >> system;
    // The counters are in clock ticks: 250 ticks at 100 per second give 2.5 s.
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank on the sorted copy: with 5 values, p = 0.5 gives 2.5, so index 2, and p = 0.95
    // gives 4.3, so index 4, the largest.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5))];
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* configured = std::getenv("QUILLO_BENCH_SECONDS");
    // atof gives 0 for text that is no number, which the lower limit turns into 2 s.
    const double seconds = configured ? std::max(2.0, std::atof(configured)) : 20.0;
    test::ensureQtApplication();
    try {
        // Declared before the clients, so it is destroyed after them and the server outlasts their
        // connections.
        test::Deployment deployment;
        QtConference conference;
        test::Client anna(conference, deployment.registerUser("anna"), deployment.rtmpUrl);
        test::Client bob(conference, deployment.registerUser("bobby"), deployment.rtmpUrl);
        if (!test::waitUntil([&] { return anna.complete && bob.complete; }) || !test::setUpCall(anna, bob)) {
            std::printf("media call: the clients could not enter the room\n");
            return 1;
        }
        QtMediaDevices annaDevices({ "synthetic", "synthetic" });
        QtMediaDevices bobDevices({ "synthetic", "synthetic" });
        auto publish = [](test::Client& client, QtMediaDevices& devices) {
            auto stream = client.connection().createStream();
            auto camera = devices.camera();
            camera->setMode(320, 240, 12);
            camera->setQuality(0, 80);
            stream->attachCamera(camera);
            stream->attachAudio(devices.microphone());
            stream->publish(client.user->username, "live");
            return stream;
        };
        auto annaOut = publish(anna, annaDevices);
        auto bobOut = publish(bob, bobDevices);
        test::spinFor(500ms);
        auto annaIn = anna.connection().createStream();
        auto bobIn = bob.connection().createStream();
        // Streams are played by the name they were published under, which is the user name:
        // "bobby", not the variable's name.
        annaIn->play("bobby");
        bobIn->play("anna");
        test::spinFor(1000ms); // both ends running before the measuring starts

        std::printf("media call: a two-way call of %.0f s over loopback\n", seconds);
        const double ownBefore = ownCpuSeconds();
        const double serverBefore = processCpuSeconds(deployment.conference->pid());
        const std::int64_t start = media::nowUs();
        std::vector<double> latencies;
        std::shared_ptr<const VideoFrame> lastA, lastB;
        auto sample = [&](NetStream& stream, std::shared_ptr<const VideoFrame>& last) {
            auto frame = stream.latestFrame();
            // Polling can meet the same picture many times, so it counts only when the pointer
            // changes. Holding the last picture also keeps its address from being reused by a new
            // one.
            if (!frame || frame == last)
                return;
            last = frame;
            if (auto stamp = media::readStamp(*frame))
                latencies.push_back(static_cast<double>(media::nowUs() / 1000 - stamp->captureTimeMs));
        };
        // The predicate does the sampling and ends the wait by the clock; the timeout, 5 s longer,
        // is only a backstop.
        test::waitUntil(
            [&] {
                sample(*annaIn, lastA);
                sample(*bobIn, lastB);
                return media::nowUs() - start >= static_cast<std::int64_t>(seconds * 1e6);
            },
            std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 5000));
        // The real length is measured because the loop may overrun. 3 s of CPU over 20 s of wall
        // time is 15 %, and several busy threads can exceed 100 %.
        const double wall = (media::nowUs() - start) / 1e6;
        std::printf("figure media_loopback_clients_cpu %.2f %%\n", 100 * (ownCpuSeconds() - ownBefore) / wall);
        std::printf("figure media_loopback_conference_cpu %.2f %%\n",
            100 * (processCpuSeconds(deployment.conference->pid()) - serverBefore) / wall);
        // Counts both directions, and only pictures whose stamp could be read.
        std::printf("figure media_loopback_pictures_shown %zu count\n", latencies.size());
        std::printf("figure media_loopback_glass_to_glass_p50 %.1f ms\n", percentile(latencies, 0.50));
        std::printf("figure media_loopback_glass_to_glass_p95 %.1f ms\n", percentile(latencies, 0.95));
        annaOut->close();
        bobOut->close();
        annaIn->close();
        bobIn->close();
        // Lets the event loop work on the closes before the clients and the server are destroyed.
        test::spinFor(200ms);
    } catch (const std::exception& e) {
        std::printf("media call: %s\n", e.what());
        return 1;
    }
    return 0;
}
