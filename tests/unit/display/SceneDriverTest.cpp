/*
 * Works a small stage through SceneDriver as a script would, by control names, and checks the JSON
 * that dumpScene makes of the same stage. SetUp builds the scene anew for each test and puts a
 * MOUSE_DOWN listener on six of its controls. A listener adds its control's path to pressed, so a
 * test sees which control a tap really reached and not just which one was asked for. The dump
 * tests read the tree by child index, so the order in which SetUp adds the panels matters to them.
 */
#include "FakeTextMetrics.h"

#include "display/Button.h"
#include "display/SceneDriver.h"
#include "display/SceneDump.h"
#include "display/Shape.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "display/VideoSurface.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillo {
namespace {

std::shared_ptr<Shape> box(std::string name, double x, double y, double w, double h)
{
    auto shape = std::make_shared<Shape>();
    shape->setName(std::move(name));
    shape->setPosition(x, y);
    // The fill must be set before the rectangle is drawn: a command keeps the style current at
    // that moment, and an unpainted one is not hit, so the box could not be tapped.
    shape->graphics().beginFill(0x336699);
    shape->graphics().drawRect(0, 0, w, h);
    return shape;
}

std::shared_ptr<Container> clip(std::string name, double x = 0, double y = 0)
{
    auto c = std::make_shared<Container>();
    c->setName(std::move(name));
    c->setPosition(x, y);
    return c;
}

std::shared_ptr<TextField> label(std::string name, std::string text, double x, double y, bool input = false)
{
    auto field = std::make_shared<TextField>();
    field->setName(std::move(name));
    field->setPosition(x, y);
    field->setWidth(100);
    field->setHeight(20);
    field->setText(std::move(text));
    // A field that is not made an input keeps its default type, and the driver refuses to type
    // into it; the test of type relies on that for name_txt.
    if (input)
        field->setType(TextFieldType::Input);
    return field;
}

// A small scene: two panels that both hold a close button, a list row with a label, an input,
// a password, a button covered by a sheet and a row cut off by its list's clip rectangle.
class SceneDriverTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto wall = clip("wall_layout", 0, 0);
        wall->addChild(box("close_btn", 10, 10, 40, 40));
        auto chat = clip("chat_layout", 200, 0);
        auto inner = clip(""); // an unnamed clip between the panel and its button
        inner->addChild(box("close_btn", 10, 10, 40, 40));
        chat->addChild(inner);
        stage->addChild(wall);
        // The chat panel is added after the wall panel and so counts as the upper one, which
        // decides what the bare name close_btn finds.
        stage->addChild(chat);

        auto row = clip("row", 0, 100);
        // The row needs a painted area of its own, or the press that its label lets through would
        // have nothing to land on.
        row->graphics().beginFill(0xFFFFFF);
        row->graphics().drawRect(0, 0, 300, 30);
        auto rowLabel = label("name_txt", "bob", 10, 5);
        rowLabel->setMouseEnabled(false); // a label lets the press through to its row
        row->addChild(rowLabel);
        stage->addChild(row);

        stage->addChild(label("inputField", "old text", 0, 150, true));
        auto secret = label("password_txt", "hunter2", 0, 180, true);
        secret->setDisplayAsPassword(true);
        stage->addChild(secret);

        stage->addChild(box("login_btn", 0, 220, 80, 40));
        // Added after login_btn and so above it: the sheet spans y 210 to 270 and x 0 to 300, the
        // button y 220 to 260 and x 0 to 80.
        stage->addChild(box("sheet", 0, 210, 300, 60)); // covers login_btn

        auto list = clip("list", 0, 300);
        // The list shows 50 units of height. The centre of first_row is at 20 and can be tapped;
        // that of hidden_row is at 60 + 20 = 80 and is cut off.
        list->setClipRect(Rect { 0, 0, 300, 50 });
        list->addChild(box("first_row", 0, 0, 300, 40));
        list->addChild(box("hidden_row", 0, 60, 300, 40)); // below the list's visible part
        stage->addChild(list);

        // The driver finds only what is on the stage, so this comes after the whole scene is
        // built. The two close buttons need their panel in the path, as the bare name would give
        // the same one twice.
        for (const char* path : { "wall_layout.close_btn", "chat_layout.close_btn", "row", "sheet", "first_row", "hidden_row" }) {
            // A plain pointer is enough for the listener, since the stage keeps the control alive.
            DisplayObject* object = driver.find(path).get();
            subs += object->addEventListener(
                DisplayEventType::MOUSE_DOWN, [this, object](const Event&) { pressed.push_back(SceneDriver::pathOf(object)); });
        }
    }

    // Declared first so that the fake metrics are in place before a field measures text, and are
    // taken away last. For the same reason subs comes at the end: members go in reverse order, so
    // the handles go while the stage and pressed still exist.
    test::UseFakeTextMetrics metrics;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(480, 800);
    SceneDriver driver { *stage };
    std::vector<std::string> pressed;
    Subscriptions subs;
};

TEST_F(SceneDriverTest, FindsTheTopmostShownControlByNameOrPath)
{
    struct Case {
        const char* path;
        const char* found; // null: none
    };
    // A path may leave out levels, here the unnamed clip, but its names must come in order from
    // the outside in. What pathOf returns leaves out nothing and writes <unnamed> for such a
    // level.
    const Case cases[] = {
        { "close_btn", "chat_layout.<unnamed>.close_btn" }, // topmost of the two
        { "wall_layout.close_btn", "wall_layout.close_btn" },
        { "chat_layout.close_btn", "chat_layout.<unnamed>.close_btn" },
        { "close_btn.wall_layout", nullptr }, // the order of a path counts
        { "menu_layout.close_btn", nullptr },
        { "no_such_btn", nullptr },
        { "", nullptr },
    };
    for (const Case& c : cases) {
        auto found = driver.find(c.path);
        EXPECT_EQ(found ? SceneDriver::pathOf(found.get()) : "none", c.found ? c.found : "none") << c.path;
    }

    // Hiding a panel hides what is in it, so the same bare name now finds the other panel's
    // button.
    driver.find("chat_layout")->setVisible(false);
    EXPECT_EQ(SceneDriver::pathOf(driver.find("close_btn").get()), "wall_layout.close_btn");
    EXPECT_FALSE(driver.isShown("chat_layout.close_btn"));
}

TEST_F(SceneDriverTest, TapsGoThroughTheHitTest)
{
    driver.tap("wall_layout.close_btn");
    // The label's centre is at (60, 115): 10 + 50 across, and 100 + 5 + 10 down. That is within
    // the row, which takes the press.
    driver.tapText("bob"); // the label lets the press through to its row
    driver.tap("first_row");
    EXPECT_EQ(pressed, (std::vector<std::string> { "wall_layout.close_btn", "row", "list.first_row" }));

    struct Case {
        const char* path;
        const char* reason;
    };
    // One case for each way a tap can fail: another control lies on top, a parent's clip rectangle
    // cuts the centre off, or no shown control has the name.
    const Case failures[] = {
        { "login_btn", "a tap on login_btn hits sheet instead" },
        { "hidden_row", "the centre of hidden_row is cut off by list" },
        { "no_such_btn", "no shown control named no_such_btn" },
    };
    for (const Case& c : failures) {
        try {
            driver.tap(c.path);
            ADD_FAILURE() << c.path << " was tapped";
        } catch (const SceneDriverError& error) {
            EXPECT_EQ(std::string(error.what()), c.reason);
        }
    }
    EXPECT_THROW(driver.tapText("alice"), SceneDriverError);
    // The stage is 800 high, so at y = 900 the sheet still counts as visible but no point of it
    // can be pressed.
    driver.find("sheet")->setPosition(0, 900);
    EXPECT_THROW(driver.tap("sheet"), SceneDriverError); // off the stage
    // The sheet has a listener too, so a tap on login_btn that pressed the sheet before it failed
    // would make this 4.
    EXPECT_EQ(pressed.size(), 3u) << "a failed tap pressed nothing";
}

TEST_F(SceneDriverTest, TypeClearsTheInputAndTypes)
{
    driver.type("inputField", "hello there");
    // The field held "old text" before; typing replaces it and does not add to it.
    EXPECT_EQ(driver.text("inputField"), "hello there");
    EXPECT_EQ(stage->focus(), driver.find("inputField"));
    EXPECT_THROW(driver.type("name_txt", "x"), SceneDriverError); // not an input
    EXPECT_THROW(driver.type("close_btn", "x"), SceneDriverError); // not a text field
}

TEST_F(SceneDriverTest, TextIsFoundAsShownAndPasswordsNever)
{
    EXPECT_TRUE(driver.showsTextContaining("ob"));
    EXPECT_TRUE(driver.showsTextContaining("old te"));
    // The search goes by what a field shows, and a password field shows its mask. Neither a part
    // of the password nor the whole of it may find the field.
    EXPECT_FALSE(driver.showsTextContaining("hunter"));
    EXPECT_FALSE(driver.findText("hunter2"));
    driver.find("row")->setVisible(false);
    EXPECT_FALSE(driver.showsTextContaining("bob"));
}

TEST_F(SceneDriverTest, KeyNamesAreTheFiveAScriptMayUse)
{
    struct Case {
        const char* name;
        std::uint32_t keyCode;
    };
    const Case cases[] = { { "enter", KeyCode::ENTER }, { "back", KeyCode::BACK }, { "home", KeyCode::HOME },
        { "backspace", KeyCode::BACKSPACE }, { "escape", KeyCode::ESCAPE } };
    for (const Case& c : cases) {
        auto key = SceneDriver::keyNamed(c.name);
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(key->keyCode, c.keyCode) << c.name;
    }
    // Names are matched exactly, capitals included, and a key outside the known set gives no
    // value.
    EXPECT_FALSE(SceneDriver::keyNamed("Enter"));
    EXPECT_FALSE(SceneDriver::keyNamed("f1"));

    // The keyboard's keys, with modifiers: Ctrl types nothing but Enter stays Enter.
    struct Chord {
        const char* name;
        std::uint32_t charCode;
        std::uint32_t keyCode;
        unsigned modifiers;
    };
    // The modifiers come first and the key last. A letter's key code is its capital whatever the
    // modifiers, while its character depends on them: 'A' with Shift, 0 with Ctrl. Enter and Tab
    // use the same number for both codes.
    const Chord chords[] = {
        { "tab", KeyCode::TAB, KeyCode::TAB, 0 },
        { "shift+tab", KeyCode::TAB, KeyCode::TAB, KeyModifier::SHIFT },
        { "space", ' ', KeyCode::SPACE, 0 },
        { "down", 0, KeyCode::DOWN, 0 },
        { "ctrl+enter", KeyCode::ENTER, KeyCode::ENTER, KeyModifier::CTRL },
        { "ctrl+d", 0, 'D', KeyModifier::CTRL },
        { "shift+a", 'A', 'A', KeyModifier::SHIFT },
        { "7", '7', '7', 0 },
    };
    for (const Chord& c : chords) {
        auto key = SceneDriver::keyNamed(c.name);
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(key->charCode, c.charCode) << c.name;
        EXPECT_EQ(key->keyCode, c.keyCode) << c.name;
        EXPECT_EQ(key->modifiers, c.modifiers) << c.name;
    }
    // In turn: no key after the plus, the same modifier twice, an unknown key, a modifier after
    // the key, and two letters that are not one key.
    for (const char* bad : { "ctrl+", "ctrl+ctrl+d", "ctrl+f1", "tab+shift", "dd" })
        EXPECT_FALSE(SceneDriver::keyNamed(bad)) << bad;

    std::vector<std::uint32_t> keys;
    subs += stage->on<KeyEvent>(DisplayEventType::KEY_DOWN, [&keys](const KeyEvent& e) { keys.push_back(e.keyCode()); });
    driver.pressKey(0, KeyCode::BACK);
    EXPECT_EQ(keys, (std::vector<std::uint32_t> { KeyCode::BACK }));
}

TEST_F(SceneDriverTest, DumpListsTheShownTreeInStageCoordinates)
{
    driver.find("hidden_row")->setVisible(false);
    const nlohmann::json scene = dumpScene(*stage);
    EXPECT_EQ(scene["class"], "Stage");
    const auto& children = scene["children"];
    // The children come in the order SetUp added them: wall, chat, row, inputField, password_txt,
    // login_btn, sheet, list. The indexes used below depend on it.
    ASSERT_EQ(children.size(), 8u);
    const auto& chat = children[1];
    EXPECT_EQ(chat["name"], "chat_layout");
    // The first index is the unnamed clip, which the dump keeps as a level of its own.
    const auto& close = chat["children"][0]["children"][0];
    EXPECT_EQ(close["name"], "close_btn");
    EXPECT_EQ(close["class"], "Shape");
    EXPECT_EQ(close["x"], 210); // 200 + 10, in stage coordinates
    EXPECT_EQ(close["y"], 10);
    EXPECT_EQ(close["width"], 40);
    EXPECT_EQ(children[3]["text"], "old text");
    EXPECT_EQ(children[3]["input"], true);
    // The text's own size beside the box's: a scenario tells a cut text from one that fits.
    EXPECT_GT(children[3]["textWidth"].get<double>(), 0);
    EXPECT_EQ(children[3]["wordWrap"], false);
    // One bullet for each of the seven characters of "hunter2".
    EXPECT_EQ(children[4]["text"], "\u2022\u2022\u2022\u2022\u2022\u2022\u2022"); // never the password
    EXPECT_EQ(children[7]["children"].size(), 1u) << "hidden objects are left out";
    // Searches the whole written text, so the password cannot slip out under some other key
    // either.
    EXPECT_EQ(scene.dump().find("hunter2"), std::string::npos);
}

// A played stream as the dump sees it: no picture yet, then pictures whose time moves on.
TEST_F(SceneDriverTest, DumpShowsWhetherAVideoSurfaceHasAPictureAndItsTime)
{
    struct Pictures : VideoSource {
        // Empty until the test puts a frame in, which gives the state "attached, but no picture
        // yet".
        std::shared_ptr<const VideoFrame> latest;
        std::shared_ptr<const VideoFrame> latestFrame() const override { return latest; }
    };
    auto pictures = std::make_shared<Pictures>();
    auto video = std::make_shared<VideoSurface>(160, 120);
    video->setName("video");
    stage->addChild(video);
    // The surface was added last, so it is the last child. Each call makes a new dump, so it sees
    // the frame set just before.
    const auto shown = [this] { return dumpScene(*stage)["children"].back(); };

    EXPECT_EQ(shown()["picture"], false) << "nothing attached";
    EXPECT_FALSE(shown().contains("pictureTime"));
    video->attach(pictures);
    EXPECT_EQ(shown()["picture"], false) << "attached, nothing arrived";
    for (std::int64_t us : { 40'000, 80'999 }) {
        auto frame = std::make_shared<VideoFrame>();
        frame->width = frame->height = 2;
        frame->captureTimeUs = us;
        pictures->latest = frame;
        EXPECT_EQ(shown()["picture"], true);
        // The dump gives whole milliseconds and cuts the rest off: 80999 microseconds become 80,
        // not 81.
        EXPECT_EQ(shown()["pictureTime"], us / 1000);
    }
    video->clear();
    // The source still holds its last frame, so the time goes because of clear and not because the
    // picture ran out.
    EXPECT_FALSE(shown().contains("pictureTime"));
}

TEST_F(SceneDriverTest, DumpIsWrittenWholeOrNotAtAll)
{
    // The process id keeps test runs that go on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("scene-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "scene.json").string();
    std::string error;
    ASSERT_TRUE(writeSceneDump(*stage, file, error)) << error;
    std::ifstream in(file);
    const auto read = nlohmann::json::parse(in);
    // Reading the file back and comparing it with a new dump shows that it was written to the end.
    EXPECT_EQ(read, dumpScene(*stage));
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));

    // The directory "missing" was never made, and the writer does not make it: it returns false
    // and puts the reason in error.
    EXPECT_FALSE(writeSceneDump(*stage, (dir / "missing" / "scene.json").string(), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace quillo
