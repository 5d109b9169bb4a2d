// Live video as a person sees it: during a call with both cameras on, the partner's picture is
// painted on the real window (Xvfb, the xcb platform) at the rate it arrives, not once a second
// on the idle frame. Two measures: the window filmed with ffmpeg's x11grab (what reaches the
// screen, whatever the program says), and the callee's scene dump (pictures received against
// pictures painted, over the same seconds).
#include "E2eDeployment.h"
#include "Xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// The frames of a film (ffmpeg's framemd5 lines) that differ from the frame before.
int changedFrames(const std::filesystem::path& hashes, int& frames)
{
    std::ifstream in(hashes);
    std::string line, previous;
    int changed = 0;
    frames = 0;
    for (; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::string hash = line.substr(line.rfind(',') + 1);
        if (frames > 0 && hash != previous)
            ++changed;
        previous = hash;
        ++frames;
    }
    return changed;
}

// Pictures a second seen in the film of the callee's screen and painted by its window. The
// synthetic camera sends 12 a second; painted only on the idle frame they changed once a
// second. A call must look live: at least 8 painted pictures a second (two thirds of the
// camera's rate); the film, which also catches x11grab's own jitter, is held to less.
constexpr double kMinFilmedChanges = 6;
constexpr double kMinPaintedRate = 8;
constexpr double kMinPaintedShare = 0.6; // of the pictures received over the same time

TEST(LiveVideoTest, ThePartnersPictureIsPaintedAtItsOwnRateDuringACall)
{
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb (Debian's xvfb, in scripts/setup-deps) did not start";
    Deployment world;
    for (const char* name : { "anna", "berta" })
        world.registerUser(name);
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              "tap anna.camera_btn\n"
              "tap room_users_btn\n"
              "wait-shown roomList_layout 10000\n"
              "wait-text berta 10000\n"
              "sleep 1000\n" // a list takes no tap while its scroll bar still fades
              "tap-text berta\n"
              "wait-shown anruff_btn 10000\n"
              "tap anruff_btn\n"
              "wait-shown berta 30000\n"
              "sleep 14000\n");
    ClientSetup onScreen;
    onScreen.platform = "xcb";
    onScreen.display = x.display();
    // Nobody touches berta's screen while it is measured: the room runs at its idle frame rate.
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-text \"online: 2\" 30000\n"
              "tap berta.camera_btn\n"
              "wait-shown call_acsepted_btn 30000\n"
              "tap call_acsepted_btn\n"
              "wait-shown anna 30000\n"
              "sleep 2000\n"
              "dump paint-1.json\n"
              "sleep 5000\n"
              "dump paint-2.json\n",
        onScreen);

    // Filmed while berta is between the two dumps.
    const auto first = berta.file("paint-1.json");
    for (int i = 0; i < 900 && !std::filesystem::exists(first); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(first)) << berta.output();
    const auto film = berta.file("film.framemd5");
    constexpr int kFilmFps = 20;
    constexpr double kFilmSeconds = 3;
    const std::string ffmpegLog = berta.file("ffmpeg.log").string();
    std::optional<int> filmedStatus;
    {
        ChildProcess ffmpeg(
            { "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate", std::to_string(kFilmFps), "-video_size",
                "480x800", "-i", x.display() + "+0,0", "-t", std::to_string(kFilmSeconds), "-f", "framemd5", film.string() },
            { .in = Stream::null(), .out = Stream::toFile(ffmpegLog), .err = Stream::toFile(ffmpegLog) });
        filmedStatus = ffmpeg.wait(30s);
    }
    const int filmed = filmedStatus ? exitCode(*filmedStatus) : -1;

    const DriveOutcome bertaDone = berta.wait(120s);
    const DriveOutcome annaDone = anna.wait(60s);
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;

    ASSERT_EQ(filmed, 0) << "ffmpeg could not film " << x.display();
    int frames = 0;
    const int changed = changedFrames(film, frames);
    ASSERT_GE(frames, kFilmFps * kFilmSeconds / 2) << "the film is too short to tell";
    const double filmedRate = changed / (frames / double(kFilmFps));
    EXPECT_GE(filmedRate, kMinFilmedChanges) << changed << " of " << frames << " filmed frames differ from the one before";

    const auto one = berta.dump("paint-1.json");
    const auto two = berta.dump("paint-2.json");
    const auto* before = pictureOf(one, "anna");
    const auto* after = pictureOf(two, "anna");
    ASSERT_TRUE(before && after) << "berta shows no picture of anna";
    ASSERT_TRUE(after->contains("paintTime")) << "the dump tells no paint";
    const double seconds = std::chrono::duration<double>(
        std::filesystem::last_write_time(berta.file("paint-2.json")) - std::filesystem::last_write_time(first))
                               .count();
    ASSERT_GT(seconds, 4);
    const double received = (after->value("receivedPictures", 0.0) - before->value("receivedPictures", 0.0)) / seconds;
    const double painted = (after->value("paintedPictures", 0.0) - before->value("paintedPictures", 0.0)) / seconds;
    EXPECT_GE(painted, kMinPaintedRate) << "painted " << painted << " of " << received << " pictures a second";
    EXPECT_GE(painted, kMinPaintedShare * received) << "painted " << painted << " of " << received << " pictures a second";
    // berta's own camera preview is drawn as it comes too.
    const auto* ownBefore = pictureOf(one, "berta");
    const auto* ownAfter = pictureOf(two, "berta");
    ASSERT_TRUE(ownBefore && ownAfter) << "berta shows no picture of her own camera";
    const double ownPainted = (ownAfter->value("paintedPictures", 0.0) - ownBefore->value("paintedPictures", 0.0)) / seconds;
    EXPECT_GE(ownPainted, kMinPaintedRate) << "the own preview painted " << ownPainted << " pictures a second";
    // The last picture painted is at most a few behind the last one received.
    EXPECT_GE(after->value("paintedPictureTime", 0LL), after->value("pictureTime", 0LL) - 1000);
    std::cout << "live video: filmed " << filmedRate << " changes a second, painted " << painted << " of " << received
              << " pictures a second of the partner, " << ownPainted << " of the own preview\n";
}

} // namespace
} // namespace quillo::test
