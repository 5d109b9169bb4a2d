/*
 * Drives a DevicePublisher with a camera and a microphone whose capture is triggered by hand, so
 * the amount of input and its capture times are known. The devices and the publisher all post to
 * one TaskQueue, and status events and FLV tags are collected in vectors while the test runs that
 * queue. The first test covers the way from picture and sound block to tag, including what follows
 * the publisher's end. The second covers a camera that is muted and a microphone that is absent.
 */
#include "media/CameraBase.h"
#include "media/DevicePublisher.h"
#include "media/MediaClock.h"
#include "media/MicrophoneBase.h"
#include "media/SyntheticCamera.h"
#include "media/SyntheticMicrophone.h"
#include "media/TaskQueue.h"
#include "platform/StatusEvent.h"
#include "rtmp/Flv.h"

#include <gtest/gtest.h>

namespace quillo::media {
namespace {

using namespace std::chrono_literals;

// Devices whose capture the test drives by hand.
class HandCamera final : public CameraBase {
public:
    explicit HandCamera(Post later)
        : CameraBase("hand camera", "back", std::move(later))
    {
    }
    // Goes through the base class's deliverFrame, so mode and sinks are handled as for a real
    // capture.
    void take(std::int64_t atUs) { deliverFrame(m_pattern.nextFrame(atUs)); }
    void refuse() { setMuted(true); }
    int starts { 0 };

protected:
    void startCapture() override { ++starts; }
    // Without this the pattern would keep its default size and not follow setMode, and the
    // publisher would get pictures that contradict its metadata.
    void modeChanged() override { m_pattern.setSize(width(), height()); }

private:
    SyntheticCamera m_pattern;
};

class HandMicrophone final : public MicrophoneBase {
public:
    explicit HandMicrophone(Post later)
        : MicrophoneBase("hand microphone", std::move(later))
    {
    }
    void speak(std::int64_t atUs) { deliverSamples(m_tone.read(320), atUs); }

protected:
    void startCapture() override { }

private:
    SyntheticMicrophone m_tone;
};

TEST(DevicePublisher, EncodesAtTheCamerasModeAndFollowsBothDevices)
{
    TaskQueue loop;
    auto camera = std::make_shared<HandCamera>(loop.poster());
    camera->setMode(160, 120, 12);
    camera->setQuality(0, 80);
    auto microphone = std::make_shared<HandMicrophone>(loop.poster());
    microphone->setSilenceLevel(0);
    std::vector<std::string> statuses;
    auto cameraStatus = camera->on<StatusEvent>(StatusEvent::STATUS, [&](const StatusEvent& e) { statuses.push_back(e.code()); });
    auto microphoneStatus
        = microphone->on<StatusEvent>(StatusEvent::STATUS, [&](const StatusEvent& e) { statuses.push_back(e.code()); });

    // Declared before the publisher because its sink holds a reference to this vector.
    std::vector<FlvTag> tags;
    auto publisher = std::make_unique<DevicePublisher>(
        camera, microphone, loop.poster(), [&](FlvTag tag) { tags.push_back(std::move(tag)); }, nullptr);
    EXPECT_TRUE(publisher->hasVideo());
    EXPECT_TRUE(publisher->hasAudio());
    EXPECT_EQ(camera->starts, 1);
    EXPECT_EQ(publisher->metadata().find("width")->asNumber(), 160);
    EXPECT_EQ(publisher->metadata().find("audiocodecid")->asNumber(), 11);

    const std::int64_t start = nowUs();
    for (int block = 0; block < 50; ++block) { // one second; the camera runs at 25 a second
        // Every second 20 ms block brings a picture: one each 40 ms, 25 in all against a mode of
        // 12.
        if (block % 2 == 0)
            camera->take(start + block * 20'000);
        microphone->speak(start + block * 20'000);
        // At the devices' pace: the publisher drops pictures that a newer one overtakes.
        loop.runUntil([] { return false; }, std::chrono::microseconds(start + (block + 1) * 20'000 - nowUs()));
    }
    auto count = [&](FlvTag::Kind kind) {
        return std::count_if(tags.begin(), tags.end(), [kind](const FlvTag& t) { return t.kind == kind; });
    };
    // Thirteen video tags are the sequence header and 12 pictures; the wait ends early once they
    // and the 50 sound blocks are there.
    loop.runUntil([&] { return count(FlvTag::Kind::Audio) == 50 && count(FlvTag::Kind::Video) >= 13; }, 5s);
    EXPECT_EQ(statuses, (std::vector<std::string> { "Camera.Unmuted", "Microphone.Unmuted" }));
    EXPECT_EQ(count(FlvTag::Kind::Audio), 50);
    // Sequence header + about 12 pictures: the encoder gets the camera's rate, not all 25.
    EXPECT_GE(count(FlvTag::Kind::Video), 12);
    // Without thinning there would be 26 video tags, so this bound catches an encoder that gets
    // every picture.
    EXPECT_LE(count(FlvTag::Kind::Video), 15);
    ASSERT_TRUE(camera->latestFrame());

    // Once the publisher is gone the devices feed nothing more into it.
    publisher.reset();
    // The count is taken after the reset; the 100 ms run below then gives a stray tag time to show
    // up.
    const std::size_t before = tags.size();
    camera->take(start + 2'000'000);
    microphone->speak(start + 2'000'000);
    loop.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(tags.size(), before);
}

TEST(DevicePublisher, AMissingOrRefusedDeviceIsReported)
{
    TaskQueue loop;
    auto camera = std::make_shared<HandCamera>(loop.poster());
    std::vector<std::string> statuses;
    auto listening = camera->on<StatusEvent>(StatusEvent::STATUS, [&](const StatusEvent& e) { statuses.push_back(e.code()); });
    // One refusal must lead to two reports: this one, and another once the publisher attaches to
    // the camera that is already muted.
    camera->refuse();
    DevicePublisher publisher(
        camera, nullptr, loop.poster(), [](FlvTag) {}, nullptr);
    // A muted camera still counts as video, while a null microphone removes both the sound track
    // and its metadata entry.
    EXPECT_TRUE(publisher.hasVideo());
    EXPECT_FALSE(publisher.hasAudio());
    EXPECT_FALSE(publisher.metadata().contains("audiocodecid"));
    loop.runUntil([&] { return statuses.size() == 2; }, 1s);
    EXPECT_EQ(statuses, (std::vector<std::string> { "Camera.Muted", "Camera.Muted" }));
    EXPECT_TRUE(camera->muted());
}

} // namespace
} // namespace quillo::media
