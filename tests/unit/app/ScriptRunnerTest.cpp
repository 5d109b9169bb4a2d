/*
 * Runs whole scripts through ScriptRunner on a small fake screen and checks what it prints, which
 * hooks it calls and how much fake time it takes. A test hands text to run(), which parses it,
 * wires the hooks to the fixture, starts the runner and advances the clock until it finishes. The
 * results gather in out, log and finishedAt; out and log grow from run to run, so tests with
 * several scripts clear what they check in between. A second fixture adds a trace of played sounds
 * for the waits that listen.
 */
#include "app/ScriptRunner.h"

#include "app/SoundTrace.h"
#include "display/Shape.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "support/client/FakePlatform.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace quillo {
namespace {

std::shared_ptr<Shape> box(std::string name, double x, double y, double w, double h)
{
    auto shape = std::make_shared<Shape>();
    shape->setName(std::move(name));
    shape->setPosition(x, y);
    shape->graphics().beginFill(0x224466);
    shape->graphics().drawRect(0, 0, w, h);
    return shape;
}

std::shared_ptr<TextField> field(std::string name, std::string text, double y, bool input)
{
    auto f = std::make_shared<TextField>();
    f->setName(std::move(name));
    f->setPosition(0, y);
    f->setWidth(200);
    f->setHeight(30);
    f->setText(std::move(text));
    if (input)
        f->setType(TextFieldType::Input);
    return f;
}

// A small screen: a login button, an input, a button under a sheet and a title that a timer
// changes half a second after the login button is tapped, as a server's answer would.
class ScriptRunnerTest : public testing::Test {
protected:
    // The order of adding counts: the sheet comes after ok_btn and spans y 190 to 250, so it
    // covers the button's 200 to 240 and takes its taps. The directory is made first because dumps
    // and failure scenes are written there.
    void SetUp() override
    {
        std::filesystem::create_directories(dir);
        auto& stage = *fake.stage;
        stage.addChild(box("login_btn", 0, 0, 100, 40));
        stage.addChild(field("username_txt", "", 50, true));
        stage.addChild(field("title_txt", "ROOM - Lobby  online: 1", 100, false));
        stage.addChild(box("ok_btn", 0, 200, 100, 40));
        stage.addChild(box("sheet", 0, 190, 300, 60));
        // Listening for the press and not the click starts the 500 ms when the finger goes down,
        // so part of it passes while the tap is still held.
        subs += stage.find("login_btn")->addEventListener(DisplayEventType::MOUSE_DOWN, [this](const Event&) {
            log.push_back("tapped login");
            answer = std::make_unique<Timer>(fake.clock, 500, 1);
            subs += answer->addEventListener(Timer::TIMER, [this](const Event&) {
                fake.stage->find<TextField>("title_txt")->setText("ROOM - Lobby  online: 2");
                fake.stage->find("sheet")->setVisible(false);
            });
            answer->start();
        });
        subs += fake.network.addEventListener(Network::NETWORK_CHANGE, [this](const Event&) { log.push_back("network"); });
        subs += fake.lifecycle.addEventListener(Lifecycle::DEACTIVATE, [this](const Event&) { log.push_back("deactivate"); });
        subs += fake.lifecycle.addEventListener(Lifecycle::ACTIVATE, [this](const Event&) { log.push_back("activate"); });
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs `text` to its end (bounded by the fake clock), returns the exit code.
    int run(const std::string& text, double maxMs = 60000)
    {
        auto parsed = parseDriveScript(text);
        EXPECT_TRUE(parsed.script) << parsed.error.message;
        DriveHooks hooks;
        // No picture is made. The file name alone is logged, since the directory differs from
        // process to process.
        hooks.screenshot = [this](const std::string& file) {
            log.push_back("screenshot " + std::filesystem::path(file).filename().string());
            return true;
        };
        hooks.resize = [this](int w, int h) {
            log.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
            fake.stage->resize(w, h);
        };
        hooks.networkChange = [this] { fake.network.dispatchEvent(Event(Network::NETWORK_CHANGE)); };
        hooks.background = [this] { fake.lifecycle.dispatchEvent(Event(Lifecycle::DEACTIVATE)); };
        hooks.foreground = [this] { fake.lifecycle.dispatchEvent(Event(Lifecycle::ACTIVATE)); };
        // Null unless a derived fixture sets ear; the runner then has nothing to listen to, and a
        // sound wait fails.
        hooks.sounds = ear;
        const double startedAt = fake.clock.now();
        hooks.finish = [this, startedAt](int code) {
            log.push_back("finish " + std::to_string(code));
            finishedAt = fake.clock.now() - startedAt;
        };
        ScriptRunner runner(std::move(*parsed.script), script, *fake.stage, fake.clock, hooks, out);
        runner.start();
        for (double waited = 0; !runner.finished() && waited < maxMs; waited += 5)
            fake.clock.advance(5);
        EXPECT_TRUE(runner.finished());
        return runner.exitCode();
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> all;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        return all;
    }

    test::FakePlatform fake;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("drive-" + std::to_string(::getpid()));
    // Built from dir, so it must stay declared after it. The tests write no such file; the path
    // tells the runner where dumps, failure scenes and pictures go.
    std::string script = (dir / "signin.txt").string();
    std::ostringstream out;
    std::vector<std::string> log;
    std::unique_ptr<Timer> answer;
    double finishedAt { -1 };
    const SoundTrace* ear { nullptr };
    // Declared last in this class, so destroyed before the log, the timer and the platform that
    // its handlers use.
    Subscriptions subs;
};

TEST_F(ScriptRunnerTest, EveryStepRunsInOrderAndSaysSo)
{
    // The steps depend on their order: the tap on login_btn starts the answer, the text wait lets
    // it arrive, and by then ok_btn is free of the sheet. The dump comes before the resize so that
    // it still shows the old width.
    const int code = run("type username_txt anna\n"
                         "tap login_btn\n"
                         "wait-text \"online: 2\" 2000\n"
                         "wait-gone sheet\n"
                         "tap ok_btn\n"
                         "tap-text \"ROOM - Lobby  online: 2\"\n"
                         "key enter\n"
                         "screenshot room.png\n"
                         "dump room.json\n"
                         "resize 800 480\n"
                         "sleep 300\n"
                         "network-change\n"
                         "background\n"
                         "foreground\n"
                         "wait-shown ok_btn\n");
    EXPECT_EQ(code, 0) << out.str();
    EXPECT_EQ(fake.stage->find<TextField>("username_txt")->text(), "anna");
    // Steps that reach neither a logging hook nor a logging handler, such as typing, the waits and
    // the dump, leave no entry here.
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "tapped login", "screenshot room.png", "resize 800x480", "network", "deactivate", "activate", "finish 0" }));
    const auto all = lines();
    ASSERT_EQ(all.size(), 15u) << out.str();
    EXPECT_EQ(all[0], "drive: ok 1 type username_txt anna");
    // The answer comes 500 ms after the press, which the tap held kTapHoldMs; the wait saw it
    // on its next tick.
    EXPECT_EQ(all[2].rfind("drive: ok 3 wait-text \"online: 2\" 2000 (in ", 0), 0u) << all[2];
    const int waited = std::stoi(all[2].substr(all[2].find("(in ") + 4));
    EXPECT_GE(waited, 500 - ScriptRunner::kTapHoldMs - ScriptRunner::kTickMs);
    EXPECT_LE(waited, 500 - ScriptRunner::kTapHoldMs + 2 * ScriptRunner::kTickMs);
    // Already shown: the wait ends on its first tick, one tick after the step before.
    EXPECT_EQ(all[14], "drive: ok 15 wait-shown ok_btn (in " + std::to_string(int(ScriptRunner::kTickMs)) + " ms)");

    std::ifstream dumped(dir / "room.json"); // beside the script
    ASSERT_TRUE(dumped);
    EXPECT_EQ(nlohmann::json::parse(dumped)["width"], 480); // taken before the resize
    EXPECT_EQ(fake.stage->stageWidth(), 800);
}

TEST_F(ScriptRunnerTest, AHoldRestsOnTheControlForItsTimeBeforeTheRelease)
{
    int presses = 0, clicks = 0;
    double pressedAt = -1, clickedAt = -1;
    auto ok = fake.stage->find("ok_btn");
    // The sheet covers ok_btn and would be hit in its place.
    fake.stage->find("sheet")->setVisible(false);
    subs += ok->addEventListener(DisplayEventType::MOUSE_DOWN, [&](const Event&) {
        ++presses;
        pressedAt = fake.clock.now();
    });
    subs += ok->addEventListener(DisplayEventType::CLICK, [&](const Event&) {
        ++clicks;
        clickedAt = fake.clock.now();
    });
    EXPECT_EQ(run("hold ok_btn 2000\n"), 0) << out.str();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(clicks, 1);
    // The runner acts on its ticks, so the release may come up to two ticks late, but 2000 ms is
    // the floor.
    EXPECT_GE(clickedAt - pressedAt, 2000);
    EXPECT_LE(clickedAt - pressedAt, 2000 + 2 * ScriptRunner::kTickMs);
    EXPECT_EQ(lines().back(), "drive: ok 1 hold ok_btn 2000");
}

TEST_F(ScriptRunnerTest, AFailedStepNamesItsLineAndLeavesThePictureAndTheScene)
{
    const int code = run("# the sheet covers ok_btn until the answer\n"
                         "type username_txt anna\n"
                         "tap ok_btn\n"
                         "tap login_btn\n");
    EXPECT_EQ(code, 1);
    const auto all = lines();
    ASSERT_EQ(all.size(), 2u) << out.str();
    EXPECT_EQ(all[1], "drive: failed 3 tap ok_btn: a tap on ok_btn hits sheet instead");
    // The failure files are named after the script with an ending added, and the picture is asked
    // for before the finish hook is called.
    EXPECT_EQ(log, (std::vector<std::string> { "screenshot signin.txt.fail.png", "finish 1" })) << "nothing after the failure";
    std::ifstream scene(script + ".fail.json");
    ASSERT_TRUE(scene);
    EXPECT_EQ(nlohmann::json::parse(scene)["children"].size(), 5u);
}

TEST_F(ScriptRunnerTest, EveryWaitEndsByItsBound)
{
    struct Case {
        const char* script;
        const char* failure;
    };
    // Nothing taps login_btn here, so the title stays at "online: 1" and the sheet stays up, and
    // none of the waits can succeed. Each script must end in its MS, which is read back below as
    // the bound.
    const Case cases[] = {
        { "wait-text \"online: 3\" 2000",
            "drive: failed 1 wait-text \"online: 3\" 2000: no shown text contains \"online: 3\" after 2000 ms" },
        { "wait-shown call_window 1500",
            "drive: failed 1 wait-shown call_window 1500: no shown control named call_window after 1500 ms" },
        { "wait-gone sheet 1000", "drive: failed 1 wait-gone sheet 1000: sheet is still shown after 1000 ms" },
    };
    for (const Case& c : cases) {
        out.str("");
        log.clear();
        EXPECT_EQ(run(c.script), 1) << c.script;
        const auto all = lines();
        ASSERT_FALSE(all.empty()) << c.script;
        EXPECT_EQ(all[0], c.failure);
        // Takes the text from the last blank on, so "wait-gone sheet 1000" gives 1000.
        const double bound = std::stod(std::string(c.script).substr(std::string(c.script).rfind(' ')));
        EXPECT_GE(finishedAt, bound) << c.script;
        EXPECT_LE(finishedAt, bound + 2 * ScriptRunner::kTickMs + 5) << c.script;
    }
}

TEST_F(ScriptRunnerTest, QuitEndsAtOnceAndAnEmptyScriptEndsWell)
{
    // There is no control named no_such_btn, so the tap would fail the script if quit let it run.
    EXPECT_EQ(run("quit\ntap no_such_btn\n"), 0);
    EXPECT_EQ(lines(), (std::vector<std::string> { "drive: ok 1 quit" }));
    out.str("");
    EXPECT_EQ(run("# nothing\n"), 0);
    EXPECT_TRUE(lines().empty());
}

// The ear: a tap rings for a second, then the ring stops and the hang-up tone plays 1.5 s, as
// a call that is let go would sound.
class ScriptRunnerEarTest : public ScriptRunnerTest {
protected:
    void SetUp() override
    {
        ScriptRunnerTest::SetUp();
        ear = &sounds;
        subs += fake.stage->find("ok_btn")->addEventListener(DisplayEventType::MOUSE_DOWN, [this](const Event&) {
            ring = sounds.play(Sounds::RING, true);
            later = std::make_unique<Timer>(fake.clock, 1000, 1);
            subs += later->addEventListener(Timer::TIMER, [this](const Event&) {
                ring->stop();
                hangup = sounds.play(Sounds::HANGUP, false);
            });
            later->start();
        });
        fake.stage->find("sheet")->setVisible(false);
    }

    // The time a wait took, from its "(in T ms)".
    static int waited(const std::string& line) { return std::stoi(line.substr(line.find("(in ") + 4)); }

    // The callback gives a sound's length in ms by its name: 1500 for the hang-up tone and 0 for
    // the rest. The 0 does not end the ring at once, as the tests expect it to go on until
    // ring->stop().
    SoundTrace sounds { fake.sounds, fake.clock, [](const std::string& name) { return name == Sounds::HANGUP ? 1500.0 : 0.0; } };
    std::shared_ptr<SoundChannel> ring, hangup;
    std::unique_ptr<Timer> later;
};

TEST_F(ScriptRunnerEarTest, WaitsHearWhatPlaysAndWhatJustPlayed)
{
    // In the second round the ring lasts 1000 ms from the press and the tone 1500 more, so all is
    // quiet at 2500, before the sleep of 2700 ends. Step 8 still passes because the tone began
    // during the sleep, the step just before it. For step 9 the step before is step 8, in which no
    // tone began, so it fails and the exit code is 1.
    const int code = run("wait-no-sound 1000\n"
                         "tap ok_btn\n"
                         "wait-sound Telephone 1000\n"
                         "wait-sound telephonHangupSound 3000\n"
                         "wait-no-sound 3000\n"
                         "tap ok_btn\n"
                         "sleep 2700\n"
                         "wait-sound telephonHangupSound 100\n" // over, but it began in the step before
                         "wait-sound telephonHangupSound 100\n");
    EXPECT_EQ(code, 1) << out.str();
    const auto all = lines();
    ASSERT_EQ(all.size(), 9u) << out.str();
    EXPECT_EQ(all[0].rfind("drive: ok 1 wait-no-sound 1000 (in ", 0), 0u) << all[0];
    EXPECT_EQ(all[2].rfind("drive: ok 3 wait-sound Telephone 1000 (in ", 0), 0u) << all[2];
    EXPECT_LE(waited(all[2]), 2 * ScriptRunner::kTickMs) << "the ring plays from the press on";
    // The ring stops 1 s after the press, which the tap held kTapHoldMs.
    EXPECT_EQ(all[3].rfind("drive: ok 4 wait-sound telephonHangupSound 3000 (in ", 0), 0u) << all[3];
    // The hold was already spent in the tap, so what is left of the ring is 1000 - kTapHoldMs,
    // give or take two ticks.
    EXPECT_GE(waited(all[3]), 1000 - ScriptRunner::kTapHoldMs - 2 * ScriptRunner::kTickMs);
    EXPECT_LE(waited(all[3]), 1000 - ScriptRunner::kTapHoldMs + 2 * ScriptRunner::kTickMs);
    EXPECT_EQ(all[4].rfind("drive: ok 5 wait-no-sound 3000 (in ", 0), 0u) << all[4];
    EXPECT_GE(waited(all[4]), 1500 - 2 * ScriptRunner::kTickMs);
    EXPECT_LE(waited(all[4]), 1500 + 2 * ScriptRunner::kTickMs);
    EXPECT_EQ(all[7].rfind("drive: ok 8 wait-sound telephonHangupSound 100 (in ", 0), 0u) << all[7];
    EXPECT_EQ(all[8],
        "drive: failed 9 wait-sound telephonHangupSound 100: telephonHangupSound was not heard after 100 ms "
        "(nothing plays)");
}

TEST_F(ScriptRunnerEarTest, AWaitForASoundEndsByItsBoundWithWhatPlays)
{
    struct Case {
        const char* script;
        const char* failure;
    };
    // The waits of 500 and 400 ms run out while the ring is still on, before the timer at 1000 ms
    // swaps it for the tone, so both messages name Telephone.
    const Case cases[] = {
        { "tap ok_btn\nwait-sound telephonWaitSound 500",
            "drive: failed 2 wait-sound telephonWaitSound 500: telephonWaitSound was not heard after 500 ms (playing: "
            "Telephone)" },
        { "tap ok_btn\nwait-no-sound 400", "drive: failed 2 wait-no-sound 400: still playing: Telephone after 400 ms" },
    };
    for (const Case& c : cases) {
        out.str("");
        EXPECT_EQ(run(c.script), 1) << c.script;
        const auto all = lines();
        ASSERT_EQ(all.size(), 2u) << out.str();
        EXPECT_EQ(all[1], c.failure);
        // Silences the ring and drops the pending timer; otherwise the old ring, or the tone that
        // follows it, could sound into the next case.
        ring->stop();
        later.reset();
    }
    // This makes hooks.sounds null in the next run, so the step fails for want of anything to
    // listen to and not because something still plays.
    ear = nullptr;
    out.str("");
    EXPECT_EQ(run("wait-no-sound 100"), 1);
    EXPECT_EQ(lines().at(0), "drive: failed 1 wait-no-sound 100: this program plays no sounds to listen to");
}

} // namespace
} // namespace quillo
