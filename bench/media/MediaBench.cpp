// One two-way call in one process: each end publishes the synthetic camera (320×240 at 12
// pictures a second) and microphone, and plays the other end's stream. Measures
//   - the CPU the call costs (both ends encoding and decoding, in real time) as a share of one core,
//   - the same for FFmpeg encoding the same pictures with the same x264 settings (the anchor),
//     run in the same process run, and the ratio of the two,
//   - glass-to-glass latency: a picture's capture time (read from its stamp at the far end)
//     against the moment the far end's event loop has it to show, p50 and p95.
// QUILLO_BENCH_SECONDS sets the call's length (20 s by default; 60 for the full figure).
#include "media/FrameStamp.h"
#include "media/H264Encoder.h"
#include "media/MediaClock.h"
#include "media/MediaPlayer.h"
#include "media/MediaPublisher.h"
#include "media/SyntheticCamera.h"
#include "media/SyntheticMicrophone.h"
#include "media/TaskQueue.h"
#include "support/process/ChildProcess.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quillo::media;
using quillo::VideoFrame;

namespace {

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// One end of the call: its camera and microphone, its published stream and the played one.
struct End {
    SyntheticCamera camera;
    SyntheticMicrophone microphone { 1000 };
    std::unique_ptr<MediaPublisher> publisher;
    std::unique_ptr<MediaPlayer> player;
};

struct CallResult {
    double cpuPercent { 0 };
    double codecCpuPercent { 0 };
    std::vector<double> latenciesMs;
    int pictures { 0 };
};

CallResult runCall(double seconds)
{
    TaskQueue loop;
    End a, b;
    CallResult result;
    auto makePlayer = [&] {
        return std::make_unique<MediaPlayer>(
            loop.poster(),
            [&](std::shared_ptr<const VideoFrame> picture) {
                ++result.pictures;
                if (auto stamp = readStamp(*picture))
                    result.latenciesMs.push_back(static_cast<double>(nowUs() / 1000 - stamp->captureTimeMs));
            },
            [](std::vector<std::int16_t>) {});
    };
    a.player = makePlayer();
    b.player = makePlayer();
    const std::int64_t start = nowUs();
    a.publisher = std::make_unique<MediaPublisher>(
        StreamEncoder::Settings {}, start, loop.poster(), [&](FlvTag tag) { b.player->push(std::move(tag)); });
    b.publisher = std::make_unique<MediaPublisher>(
        StreamEncoder::Settings {}, start, loop.poster(), [&](FlvTag tag) { a.player->push(std::move(tag)); });
    MicrophoneSettings microphone;
    microphone.echoSuppression = false; // two ends in one process share no speaker

    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const int blocks = static_cast<int>(seconds * 50);
    int pictures = 0;
    for (int block = 0; block < blocks; ++block) {
        // The event loop runs between the device ticks, as a real one would.
        const std::int64_t at = start + block * 20'000;
        loop.runUntil([] { return false; }, std::chrono::microseconds(std::max<std::int64_t>(0, at - nowUs())));
        const std::int64_t now = nowUs();
        while (static_cast<std::int64_t>(pictures) * 1'000'000 / 12 <= block * 20'000) {
            a.publisher->pushVideo(a.camera.nextFrame(now));
            b.publisher->pushVideo(b.camera.nextFrame(now));
            ++pictures;
        }
        a.publisher->pushAudio(a.microphone.read(320), now, microphone);
        b.publisher->pushAudio(b.microphone.read(320), now, microphone);
    }
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
    const double wall = (nowUs() - start) / 1e6;
    const double codecCpu = (a.publisher->workerCpuTimeUs() + b.publisher->workerCpuTimeUs() + a.player->workerCpuTimeUs()
                                + b.player->workerCpuTimeUs())
        / 1e6;
    result.cpuPercent = 100 * (cpuSeconds(RUSAGE_SELF) - cpuBefore) / wall;
    result.codecCpuPercent = 100 * codecCpu / seconds;
    a.publisher.reset();
    b.publisher.reset();
    return result;
}

// FFmpeg's libx264 encoding the same pictures with the same settings, as CPU seconds per
// second of pictures; negative when FFmpeg is not there.
double ffmpegCpuPerSecond(double seconds)
{
    const H264Encoder::Settings settings;
    const std::vector<std::string> command { "ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
        "320x240", "-r", "12", "-i", "-", "-pix_fmt", "yuv420p", "-threads", "1", "-c:v", "libx264", "-preset", settings.preset,
        "-tune", "zerolatency", "-profile:v", "baseline", "-bf", "0", "-g", "12", "-keyint_min", "12", "-x264-params",
        "scenecut=0", "-crf", std::to_string(H264Encoder::rateFactorFor(settings.quality)), "-f", "null", "-" };
    const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
    using quillo::test::Stream;
    std::optional<quillo::test::ChildProcess> ffmpeg;
    try {
        ffmpeg.emplace(
            command, quillo::test::ChildOptions { .in = Stream::pipe(), .out = Stream::null(), .err = Stream::null() });
    } catch (const std::runtime_error&) {
        return -1;
    }
    SyntheticCamera camera;
    const int pictures = static_cast<int>(seconds * 12);
    bool written = true;
    for (int n = 0; n < pictures && written; ++n) {
        auto frame = camera.nextFrame(n * 1'000'000LL / 12);
        const auto* bytes = reinterpret_cast<const char*>(frame->pixels.data());
        for (std::size_t done = 0; done < frame->pixels.size() && written;) {
            const ssize_t wrote = ::write(ffmpeg->stdinFd(), bytes + done, frame->pixels.size() - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            written = wrote > 0;
            done += written ? static_cast<std::size_t>(wrote) : 0;
        }
    }
    ffmpeg->closeStdin();
    const auto status = ffmpeg->wait(std::chrono::minutes(5));
    if (!status || quillo::test::exitCode(*status) != 0)
        return -1;
    return (cpuSeconds(RUSAGE_CHILDREN) - childrenBefore) / seconds;
}

} // namespace

int main()
{
    std::signal(SIGPIPE, SIG_IGN); // an FFmpeg that quits early must not take the figures with it
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* configured = std::getenv("QUILLO_BENCH_SECONDS");
    const double seconds = configured ? std::max(2.0, std::atof(configured)) : 20.0;
    std::printf("media: a two-way call of %.0f s on the synthetic devices\n", seconds);

    const CallResult call = runCall(seconds);
    std::printf("figure media_call_cpu %.2f %%\n", call.cpuPercent);
    std::printf("figure media_call_codec_cpu %.2f %%\n", call.codecCpuPercent);
    std::printf("figure media_pictures_shown %d count\n", call.pictures);
    std::printf("figure media_glass_to_glass_p50 %.1f ms\n", percentile(call.latenciesMs, 0.50));
    std::printf("figure media_glass_to_glass_p95 %.1f ms\n", percentile(call.latenciesMs, 0.95));

    const double anchor = ffmpegCpuPerSecond(seconds);
    if (anchor > 0) {
        std::printf("figure ffmpeg_x264_encode_cpu %.2f %%\n", 100 * anchor);
        std::printf("figure media_call_cpu_vs_ffmpeg_encode %.2f x\n", call.cpuPercent / (100 * anchor));
    } else {
        std::printf("media: ffmpeg is not available; no anchor\n");
    }
    return 0;
}
