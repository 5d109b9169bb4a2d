// The Qt media devices on a machine without camera or sound card: the synthetic devices,
// their pictures, sound and status reports, and the sound output that has nowhere to play.
#include "media/FrameStamp.h"
#include "platform/StatusEvent.h"
#include "qt/QtAudioOutput.h"
#include "qt/QtMediaDevices.h"
#include "qt/QtSounds.h"
#include "qt/SyntheticCameraDevice.h"
#include "qt/SyntheticMicrophoneDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace quillo {
namespace {

// Gives the tests a Qt application object and a way to run its event loop. The synthetic devices
// deliver and report only while that loop runs, so a test must spin before it looks at results.
class QtMediaDevicesTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv, so these must live as long as it
        // does; locals on the stack would dangle.
        static int argc = 1;
        static char name[] = "media_qt_tests";
        static char* argv[] = { name, nullptr };
        // Qt allows one application object per process, so an existing one is reused. It is never
        // deleted and serves the tests that follow.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    // Runs the event loop for a while.
    static void spin(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        // processEvents returns as soon as nothing is pending, so it is called again until the
        // time is up; the 5 ms limit keeps a busy queue from overrunning it by much.
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

TEST_F(QtMediaDevicesTest, SyntheticChoiceGivesOneSyntheticCameraAndMicrophone)
{
    QtMediaDevices devices({ "synthetic", "synthetic" });
    EXPECT_EQ(devices.cameraNames(), (std::vector<std::string> { "Synthetic camera" }));
    auto camera = devices.camera();
    ASSERT_TRUE(camera);
    // No name and index "0" must give the same object, so that everyone who asks shares one camera
    // and its state.
    EXPECT_EQ(camera, devices.camera("0"));
    // An index past the end and a name that is no number both give null, not the default camera.
    EXPECT_FALSE(devices.camera("1"));
    EXPECT_FALSE(devices.camera("x"));
    EXPECT_EQ(camera->name(), "Synthetic camera");
    EXPECT_EQ(camera->position(), "front");
    EXPECT_TRUE(dynamic_cast<SyntheticCameraDevice*>(camera.get()));
    auto microphone = devices.microphone();
    ASSERT_TRUE(microphone);
    EXPECT_EQ(microphone, devices.microphone());
    EXPECT_TRUE(dynamic_cast<SyntheticMicrophoneDevice*>(microphone.get()));
}

TEST_F(QtMediaDevicesTest, CameraDeliversStampedPicturesAtItsRateAndReportsUnmuted)
{
    SyntheticCameraDevice camera;
    camera.setMode(320, 240, 12);
    std::vector<std::string> statuses;
    auto listening = camera.on<StatusEvent>(StatusEvent::STATUS, [&](const StatusEvent& e) { statuses.push_back(e.code()); });
    std::vector<std::uint32_t> counters;
    // The handle stands for the sink's registration: pictures arrive while it is held, and its
    // reset further down ends them.
    media::FeedHandle feed = camera.addFrameSink([&](const std::shared_ptr<const VideoFrame>& frame) {
        EXPECT_EQ(frame->width, 320);
        if (auto stamp = media::readStamp(*frame))
            counters.push_back(stamp->counter);
    });
    EXPECT_TRUE(statuses.empty()) << "the status comes from the event loop, after the attach";
    spin(1000);
    EXPECT_EQ(statuses, (std::vector<std::string> { "Camera.Unmuted" }));
    EXPECT_GE(counters.size(), 6u); // 12 a second, less on a loaded machine
    EXPECT_LE(counters.size(), 14u);
    // Strictly rising, but not necessarily by one, since a loaded machine may skip pictures.
    for (std::size_t i = 1; i < counters.size(); ++i)
        EXPECT_GT(counters[i], counters[i - 1]);
    ASSERT_TRUE(camera.latestFrame());
    EXPECT_FALSE(camera.muted());

    // The camera itself lives on, so what stops here is this sink's feed and not the device.
    feed.reset();
    const std::size_t seen = counters.size();
    spin(200);
    EXPECT_EQ(counters.size(), seen) << "a released sink gets nothing more";
}

TEST_F(QtMediaDevicesTest, MicrophoneDeliversTheToneInRealTimeWithItsSettings)
{
    SyntheticMicrophoneDevice microphone;
    microphone.setGain(70);
    microphone.setSilenceLevel(0);
    microphone.setEchoSuppression(true);
    std::vector<std::string> statuses;
    auto listening = microphone.on<StatusEvent>(StatusEvent::STATUS, [&](const StatusEvent& e) { statuses.push_back(e.code()); });
    std::size_t samples = 0;
    media::MicrophoneSettings seen;
    // The settings come along with each block, so a sink learns the current gain and echo
    // suppression without asking the device.
    media::FeedHandle feed = microphone.addSampleSink(
        [&](const std::vector<std::int16_t>& block, std::int64_t, const media::MicrophoneSettings& settings) {
            samples += block.size();
            seen = settings;
        });
    spin(1000);
    EXPECT_EQ(statuses, (std::vector<std::string> { "Microphone.Unmuted" }));
    // One second at 16 kHz, with 10 % allowed either way for timers that fire late.
    EXPECT_NEAR(static_cast<double>(samples), 16000, 1600);
    EXPECT_EQ(seen.gain, 70);
    EXPECT_TRUE(seen.echoSuppression);
}

TEST_F(QtMediaDevicesTest, MicrophoneSettingsAreClamped)
{
    SyntheticMicrophoneDevice microphone;
    // Values outside a range move to its nearest end: 150 becomes 100, quality 11 becomes 10 and
    // volume -1 becomes 0. The codec name and the rate of 12 are kept as given.
    microphone.setGain(150);
    microphone.setEncodeQuality(11);
    microphone.setMonitorVolume(-1);
    microphone.setCodec("Speex");
    microphone.setRate(12);
    EXPECT_EQ(microphone.gain(), 100);
    EXPECT_EQ(microphone.encodeQuality(), 10);
    EXPECT_EQ(microphone.monitorVolume(), 0);
    EXPECT_EQ(microphone.codec(), "Speex");
    EXPECT_EQ(microphone.rate(), 12);
}

TEST_F(QtMediaDevicesTest, SoundsKnowTheirTonesAndFailQuietlyWithoutASpeaker)
{
    EXPECT_FALSE(QtSounds::samplesOf(Sounds::RING, 16000).empty());
    EXPECT_FALSE(QtSounds::samplesOf(Sounds::WAIT, 16000).empty());
    // 48'000 * 3 / 2 is 72'000 samples, so the tone lasts one and a half seconds at the rate asked
    // for.
    EXPECT_EQ(QtSounds::samplesOf(Sounds::HANGUP, 48000).size(), 48000u * 3 / 2);
    // An unknown name is no error: it has no samples, and play returns no channel for it.
    EXPECT_TRUE(QtSounds::samplesOf("nope", 16000).empty());
    QtSounds sounds;
    EXPECT_FALSE(sounds.play("nope", false));
    auto channel = sounds.play(Sounds::RING, true); // nothing without a speaker; a channel with one
    if (channel)
        channel->stop();
    // Runs the loop while sounds still exists, so events left by play and stop can be handled
    // before it is destroyed.
    spin(50);
}

TEST_F(QtMediaDevicesTest, AudioOutputTakesSoundWithOrWithoutADevice)
{
    QtAudioOutput output;
    // Volume ends at 1, so 2 is cut down to it.
    output.setVolume(2);
    EXPECT_EQ(output.volume(), 1);
    // Hands over 6400 samples at once, 0.4 seconds at 16 kHz, much faster than a device would play
    // them.
    for (int i = 0; i < 20; ++i)
        output.play(std::vector<std::int16_t>(320, 1000));
    spin(100);
    // The limit must hold even if nothing drains the buffer; otherwise an output without a device
    // would grow with every block.
    EXPECT_LE(output.buffered(), std::size_t(QtAudioOutput::kMaxSamples));
}

} // namespace
} // namespace quillo
