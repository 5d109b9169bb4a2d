// The real client's publishing path as a program of its own, for tests and benchmarks that put a
// slow link between it and a server: the conference connection (Qt socket), the synthetic camera
// and microphone, the encoder and the send ladder, exactly as a call publishes them.
//
//   real_client_publisher URL STREAM SECONDS [--size WxH] [--fps N] [--quality Q]
//       [--bandwidth BYTES_PER_SECOND] [--noise] [--conn S:text|B:0|B:1]...
//
// --noise sprinkles the synthetic pattern with noise (a camera's sensor in a dim room), so that
// the encoder spends all of --bandwidth, as a real picture does; the bare pattern is cheap to
// encode.
// Prints "publishing" once the server has said NetStream.Publish.Start, "step N" whenever the
// ladder moves, and at the end one line "sent M dropped D steps LOW..HIGH last L".
#include "client/conference/RtmpNetStream.h"
#include "media/CameraBase.h"
#include "media/MediaClock.h"
#include "media/SyntheticCamera.h"
#include "platform/StatusEvent.h"
#include "qt/QtConference.h"
#include "qt/QtMediaDevices.h"
#include "support/qt/QtWait.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quillo;
using namespace std::chrono_literals;

namespace {

// The synthetic pattern, with grain that changes from picture to picture.
class NoisyCamera final : public media::CameraBase {
public:
    NoisyCamera()
        : CameraBase("Noisy camera", "front", QtMediaDevices::eventLoopPost())
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { capture(); });
    }

protected:
    void startCapture() override
    {
        modeChanged();
        m_timer.start();
    }
    void stopCapture() override { m_timer.stop(); }
    void modeChanged() override
    {
        m_pattern.setSize(width(), height());
        m_timer.setInterval(static_cast<int>(std::lround(1000.0 / fps())));
    }

private:
    void capture()
    {
        auto frame = m_pattern.nextFrame(media::nowUs());
        // Below the stamp's rows, so that the far end can still read it.
        for (std::size_t i = static_cast<std::size_t>(frame->width) * 4 * 16; i < frame->pixels.size(); i += 4) {
            m_seed = m_seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>((m_seed >> 24) & 0x3f) - 32;
            for (std::size_t c = 0; c < 3; ++c)
                frame->pixels[i + c] = static_cast<std::uint8_t>(std::clamp(frame->pixels[i + c] + grain, 0, 255));
        }
        deliverFrame(std::move(frame));
    }

    media::SyntheticCamera m_pattern;
    QTimer m_timer;
    std::uint32_t m_seed { 12345 };
};

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 4) {
        std::fprintf(
            stderr, "usage: %s URL STREAM SECONDS [--size WxH] [--fps N] [--quality Q] [--bandwidth B] [--conn X]...\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const std::string name = argv[2];
    const double seconds = std::atof(argv[3]);
    int width = 320, height = 240, quality = 80, bandwidth = 0;
    double fps = 12;
    bool noise = false;
    List params;
    for (int i = 4; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--noise") {
            noise = true;
            --i;
            continue;
        }
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--size" && std::sscanf(value.c_str(), "%dx%d", &width, &height) == 2) {
        } else if (option == "--fps") {
            fps = std::atof(value.c_str());
        } else if (option == "--quality") {
            quality = std::atoi(value.c_str());
        } else if (option == "--bandwidth") {
            bandwidth = std::atoi(value.c_str());
        } else if (option == "--conn" && value.starts_with("S:")) {
            params.push_back(Value(value.substr(2)));
        } else if (option == "--conn" && value.starts_with("B:")) {
            params.push_back(Value(value.substr(2) == "1"));
        } else {
            std::fprintf(stderr, "unknown option %s %s\n", option.c_str(), value.c_str());
            return 2;
        }
    }
    test::ensureQtApplication("real_client_publisher");
    QtConference conference;
    QtMediaDevices devices({ "synthetic", "synthetic" });
    auto connection = conference.createConnection();
    std::string status;
    Subscription onStatus = connection->addEventListener(
        StatusEvent::NET_STATUS, [&](const Event& event) { status = static_cast<const StatusEvent&>(event).code(); });
    connection->connect(url, params);
    if (!test::runEventLoopUntil([&] { return !status.empty(); }, 15s, 5ms) || status != "NetConnection.Connect.Success") {
        std::fprintf(stderr, "connect: %s\n", status.c_str());
        return 1;
    }
    auto stream = connection->createStream();
    std::string streamStatus;
    Subscription onStream = stream->addEventListener(
        StatusEvent::NET_STATUS, [&](const Event& event) { streamStatus = static_cast<const StatusEvent&>(event).code(); });
    std::shared_ptr<Camera> camera = noise ? std::make_shared<NoisyCamera>() : devices.camera();
    camera->setMode(width, height, fps);
    camera->setQuality(bandwidth, quality);
    stream->attachCamera(camera);
    stream->attachAudio(devices.microphone());
    stream->publish(name, "live");
    if (!test::runEventLoopUntil([&] { return !streamStatus.empty(); }, 15s, 5ms) || streamStatus != "NetStream.Publish.Start") {
        std::fprintf(stderr, "publish: %s\n", streamStatus.c_str());
        return 1;
    }
    std::printf("publishing\n");
    auto* rtmp = dynamic_cast<RtmpNetStream*>(stream.get());
    int step = 0, lowest = 0, highest = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    test::runEventLoopUntil(
        [&] {
            if (rtmp && rtmp->sendStep() != step) {
                step = rtmp->sendStep();
                lowest = std::min(lowest, step);
                highest = std::max(highest, step);
                std::printf("step %d\n", step);
            }
            return std::chrono::steady_clock::now() >= end || status != "NetConnection.Connect.Success";
        },
        std::chrono::milliseconds(static_cast<long>(seconds * 1000) + 5000), 20ms);
    std::printf("sent %llu dropped %llu steps %d..%d last %d\n",
        static_cast<unsigned long long>(rtmp ? rtmp->sentMediaMessages() : 0),
        static_cast<unsigned long long>(rtmp ? rtmp->droppedMediaMessages() : 0), lowest, highest, step);
    stream->close();
    connection->close();
    test::runEventLoopUntil([] { return false; }, 200ms, 20ms);
    return 0;
}
