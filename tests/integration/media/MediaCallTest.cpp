// A call's media over the real servers on loopback: anna publishes the synthetic camera and
// microphone under her name, her call partner plays it and sees the stamped pictures and hears
// the tone; FFmpeg plays and publishes through the same server with a user's token.
#include "integration/media/CallDeployment.h"
#include "media/FrameStamp.h"
#include "platform/StatusEvent.h"
#include "qt/QtAudioOutput.h"
#include "qt/QtConference.h"
#include "qt/QtMediaDevices.h"
#include "client/conference/RtmpNetStream.h"
#include "support/process/RequiredTool.h"
#include "unit/media/SoundAnalysis.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillo {
namespace {

using namespace std::chrono_literals;
using test::Client;
using test::kRoom;
using test::spinFor;
using test::waitUntil;

// The codes a stream reports.
struct StatusLog {
    // The handler captures this, so a log must stay where it was built; a copied or moved one
    // would leave the handler writing to the old object.
    explicit StatusLog(NetStream& stream)
        : subscription(
            stream.on<StatusEvent>(StatusEvent::NET_STATUS, [this](const StatusEvent& e) { codes.push_back(e.code()); }))
    {
    }
    // The codes are kept from the start and not cleared, so once a code has come this stays true.
    // The comparison is on the whole code.
    bool has(const std::string& code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
    std::vector<std::string> codes;
    // Declared after codes on purpose: members are built in this order and destroyed in reverse,
    // so the vector exists before the handler can run and outlives the subscription.
    Subscription subscription;
};

class MediaCallTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test starts with an empty
    // server address.
    void SetUp() override
    {
        test::ensureQtApplication();
        ASSERT_FALSE(deployment.rtmpUrl.empty());
    }

    // Uses EXPECT because the ASSERT macros need a function that returns void. A client that could
    // not enter is therefore still returned, and the test goes on with the failure recorded.
    std::unique_ptr<Client> enter(const std::string& name)
    {
        auto client = std::make_unique<Client>(conference, deployment.registerUser(name), deployment.rtmpUrl);
        EXPECT_TRUE(waitUntil([&] { return client->complete; })) << name << " could not enter";
        return client;
    }

    static void setUpCall(Client& caller, Client& callee) { ASSERT_TRUE(test::setUpCall(caller, callee)); }

    // Camera and microphone are attached before publish(). The stream name is the username, which
    // is why the partner plays "anna". The tests attach their StatusLog only after this returns,
    // so they count on the start code being reported later, while waitUntil runs.
    std::shared_ptr<NetStream> publishDevices(Client& client)
    {
        auto stream = client.connection().createStream();
        stream->attachCamera(devices.camera());
        stream->attachAudio(devices.microphone());
        stream->publish(client.user->username, "live");
        return stream;
    }

    // The frame counters of the pictures a played stream shows, as they change.
    static std::vector<std::uint32_t> watch(NetStream& stream, std::chrono::milliseconds time)
    {
        std::vector<std::uint32_t> counters;
        // The predicate is always false, so waitUntil serves as a sampling loop that lasts the
        // whole time and its result is of no interest.
        waitUntil(
            [&] {
                // A stream without a picture yet, or a picture without a readable stamp, adds
                // nothing. Only a change from the last counter is kept: samples 5, 5, 6, 5 give 5,
                // 6, 5, so a step backwards stays visible to the caller.
                if (auto frame = stream.latestFrame())
                    if (auto stamp = media::readStamp(*frame))
                        if (counters.empty() || counters.back() != stamp->counter)
                            counters.push_back(stamp->counter);
                return false;
            },
            time);
        return counters;
    }

    test::Deployment deployment;
    QtConference conference { RtmpNetConnection::Options { .connectTimeoutMs = 5000 } };
    QtMediaDevices devices { QtMediaDevices::Choice { "synthetic", "synthetic" } };
};

TEST_F(MediaCallTest, PartnerSeesThePicturesAndHearsTheTone)
{
    auto anna = enter("anna");
    auto bob = enter("bobby");
    setUpCall(*anna, *bob);

    // Must be declared before the listener handle: the callback appends to it by reference, and
    // locals are destroyed in reverse order, so the handle goes first.
    std::vector<std::int16_t> heard;
    media::FeedHandle listening = QtAudioOutput::addListener(
        [&](const std::vector<std::int16_t>& samples) { heard.insert(heard.end(), samples.begin(), samples.end()); });

    auto published = publishDevices(*anna);
    StatusLog publishStatus(*published);
    ASSERT_TRUE(waitUntil([&] { return publishStatus.has("NetStream.Publish.Start"); }))
        << testing::PrintToString(publishStatus.codes);

    auto played = bob->connection().createStream();
    StatusLog playStatus(*played);
    played->receiveAudio(true);
    played->play("anna");
    const auto counters = watch(*played, 3s);
    // Twelve different pictures in three seconds is four a second, a low bar that leaves room for
    // the start of playback and for a slow machine.
    ASSERT_GE(counters.size(), 12u) << "pictures shown in 3 s";
    // watch() drops only equal neighbours, so this is where a picture shown out of order would
    // fail.
    for (std::size_t i = 1; i < counters.size(); ++i)
        EXPECT_GT(counters[i], counters[i - 1]);
    EXPECT_FALSE(playStatus.has("NetStream.Play.Failed"));

    ASSERT_GE(heard.size(), 16000u) << "a second of sound in 3 s";
    // Skips the first quarter, where the sound may still be starting. With 16000 samples the span
    // begins at 4000 and holds 12000; rounding down in both divisions keeps it inside the vector.
    // The span points into heard, which must not grow while the span is in use, since a
    // reallocation would leave it dangling.
    std::span<const std::int16_t> settled(heard.data() + heard.size() / 4, heard.size() * 3 / 4);
    // The tone has to carry more than 100 times the power found at each of these frequencies, so
    // plain noise or a wrong pitch fails.
    for (double other : { 500.0, 1500.0, 3000.0 })
        EXPECT_GT(media::test::powerAt(settled, 1000), 100 * media::test::powerAt(settled, other)) << other << " Hz";

    // Closing the published stream stops the pictures at the far end; closing both ends is clean.
    published->close();
    // Gives pictures already under way time to arrive before the count starts.
    spinFor(500ms);
    const auto afterClose = watch(*played, 1s);
    // One counter is allowed because the player may still hold its last picture, which watch()
    // records as its first sample.
    EXPECT_LE(afterClose.size(), 1u) << "pictures kept coming after the publisher closed";
    played->close();
    spinFor(200ms);
    // Closing streams must not take down the connections that carried them.
    EXPECT_TRUE(anna->connection().connected());
    EXPECT_TRUE(bob->connection().connected());
}

TEST_F(MediaCallTest, PublishingAgainLeavesOneStream)
{
    auto anna = enter("anna");
    auto bob = enter("bobby");
    setUpCall(*anna, *bob);

    auto first = publishDevices(*anna);
    StatusLog firstStatus(*first);
    ASSERT_TRUE(waitUntil([&] { return firstStatus.has("NetStream.Publish.Start"); }));
    // The count of sent messages is read through RtmpNetStream, not the NetStream interface. The
    // raw pointer stays valid after close() because first keeps the object alive to the end of the
    // test.
    auto* firstStream = dynamic_cast<RtmpNetStream*>(first.get());
    ASSERT_TRUE(firstStream);
    // Media must really be flowing before the close, otherwise an unchanged count afterwards would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return firstStream->sentMediaMessages() > 10; }));
    // What the shell does on a second publish: close the stream, make a new one.
    first->close();
    // Taken straight after close() as the baseline for the last check of the test.
    const auto sentByFirst = firstStream->sentMediaMessages();
    auto second = publishDevices(*anna);
    StatusLog secondStatus(*second);
    // Waits for either answer, so a refused name ends the wait at once and the next line reports
    // it with the codes.
    ASSERT_TRUE(
        waitUntil([&] { return secondStatus.has("NetStream.Publish.Start") || secondStatus.has("NetStream.Publish.BadName"); }));
    EXPECT_TRUE(secondStatus.has("NetStream.Publish.Start")) << testing::PrintToString(secondStatus.codes);

    auto played = bob->connection().createStream();
    played->play("anna");
    EXPECT_GE(watch(*played, 2s).size(), 6u);
    // The two seconds of watching above gave the closed stream time to send, had it still been
    // attached to the devices.
    EXPECT_EQ(firstStream->sentMediaMessages(), sentByFirst) << "the closed stream kept sending";
}

// Builds one string with a type letter before each value: true followed by the text anna becomes
// "B:1 S:anna". Whatever is neither a boolean nor a number goes out as text. Since spaces separate
// the parameters, a value must not contain one.
std::string ffmpegConnectArguments(const QuilloUser& user)
{
    // The connect parameters as the client sends them; FFmpeg splits them at spaces.
    const List parameters = QuilloRoomJoin::connectParameters(user);
    std::string arguments;
    for (const Value& value : parameters) {
        if (!arguments.empty())
            arguments += ' ';
        if (value.isBool())
            arguments += value.asBool() ? "B:1" : "B:0";
        else if (value.isNumber())
            arguments += "N:" + std::to_string(value.asNumber());
        else
            arguments += "S:" + value.toText();
    }
    return arguments;
}

TEST_F(MediaCallTest, FfmpegPlaysAndPublishesThroughTheServer)
{
    std::string ffmpegPath;
    ASSERT_TRUE(quillo::test::installed("ffmpeg", "ffmpeg", &ffmpegPath));
    const QString ffmpeg = QString::fromStdString(ffmpegPath);
    auto anna = enter("anna");
    auto carla = enter("carla");
    setUpCall(*anna, *carla);
    auto published = publishDevices(*anna);
    StatusLog publishStatus(*published);
    ASSERT_TRUE(waitUntil([&] { return publishStatus.has("NetStream.Publish.Start"); }));

    // FFmpeg, signed in as carla with her token, plays anna's stream for two seconds, keeping
    // the stream's millisecond times: on a loaded machine the camera may hand over two pictures
    // a millisecond apart, which FFmpeg's default 1/12 s time base would count as one instant
    // (a picture repeated at the same time is still refused).
    QuilloUser carlaInRoom = *carla->user;
    // carlaInRoom is a copy, so these settings leave the signed-in client's user alone. The values
    // are single words, as the connect string needs.
    carlaInRoom.room = "7";
    carlaInRoom.roomtype = "0";
    carlaInRoom.roomname = "Studio";
    carlaInRoom.roomowner = "anna";
    carlaInRoom.roomdescription = "calls";
    const std::string roomUrl = deployment.rtmpUrl + "/room7";
    QProcess player;
    // The arguments go to FFmpeg as a list without a shell, so the connect string stays one
    // argument despite its spaces. With "-v error" only errors reach the error output, which lets
    // the test demand that it be empty. Both "-map" options make FFmpeg fail if picture or sound
    // is absent.
    player.start(ffmpeg,
        { "-nostdin", "-v", "error", "-rtmp_live", "live", "-rtmp_conn",
            QString::fromStdString(ffmpegConnectArguments(carlaInRoom)), "-rtmp_playpath", "anna", "-i",
            QString::fromStdString(roomUrl), "-t", "2", "-map", "0:v", "-map", "0:a", "-enc_time_base", "-1", "-f", "null",
            "-" });
    // Polls instead of blocking on the process, because anna's stream is published from this same
    // process and has to keep running meanwhile.
    ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, 30s));
    const std::string complaints = player.readAllStandardError().toStdString();
    EXPECT_EQ(player.exitCode(), 0) << complaints;
    EXPECT_EQ(complaints, "") << "FFmpeg decodes every H.264 and Speex packet without an error";

    // FFmpeg publishes as carla; anna, her partner, plays it.
    QProcess publisher;
    // "-re" feeds the input at its natural speed, so the six seconds outlast the 1.5 s of start-up
    // and 3 s of watching below. At 12 pictures a second "-g 12" gives a key frame at least every
    // second, so a player joining late soon has one to start from.
    publisher.start(ffmpeg,
        { "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=12", "-f", "lavfi", "-i",
            "sine=frequency=1000:sample_rate=16000", "-t", "6", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-profile:v",
            "baseline", "-tune", "zerolatency", "-g", "12", "-c:a", "libspeex", "-ar", "16000", "-ac", "1", "-rtmp_conn",
            QString::fromStdString(ffmpegConnectArguments(carlaInRoom)), "-rtmp_playpath", "carla", "-f", "flv",
            QString::fromStdString(roomUrl) });
    std::vector<std::int16_t> heard;
    media::FeedHandle listening = QtAudioOutput::addListener(
        [&](const std::vector<std::int16_t>& samples) { heard.insert(heard.end(), samples.begin(), samples.end()); });
    spinFor(1500ms); // FFmpeg connects and starts publishing
    auto played = anna->connection().createStream();
    played->play("carla");
    int pictures = 0;
    std::shared_ptr<const VideoFrame> last;
    // FFmpeg's pictures carry no stamp, so new ones are told apart by their pointer. Holding last
    // keeps the old frame alive, so a new frame cannot turn up at the same address.
    waitUntil(
        [&] {
            auto frame = played->latestFrame();
            if (frame && frame != last) {
                last = frame;
                ++pictures;
            }
            return false;
        },
        3s);
    // About 36 pictures are sent in these three seconds; a third of them is enough.
    EXPECT_GE(pictures, 12);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->width, 320);
    ASSERT_GE(heard.size(), 16000u);
    std::span<const std::int16_t> settled(heard.data() + heard.size() / 4, heard.size() * 3 / 4);
    EXPECT_GT(media::test::powerAt(settled, 1000), 100 * media::test::powerAt(settled, 2000));
    // Lets FFmpeg finish its six seconds, since the exit code means something only after the
    // process has ended.
    waitUntil([&] { return publisher.state() == QProcess::NotRunning; }, 30s);
    EXPECT_EQ(publisher.exitCode(), 0) << publisher.readAllStandardError().toStdString();
}

} // namespace
} // namespace quillo
