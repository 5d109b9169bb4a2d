/*
 * Checks how layout JSON becomes a tree of controls, first with the embedded files and then with
 * small texts written in the tests. Layout::load takes a bare name and reads an embedded asset,
 * while Layout::parse takes the text itself and the path to name in messages. Either gives a
 * Layout whose require finds a control by dotted path and checks its type. Failures come as a
 * LayoutError, and errorOf turns that into a string so that the wording can be compared.
 */
#include "display/Assets.h"
#include "display/Button.h"
#include "display/Layout.h"
#include "display/Shape.h"
#include "display/TextField.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

// Runs `load` and returns the LayoutError's message ("" if nothing was thrown).
template <typename F> std::string errorOf(F load)
{
    // Only a LayoutError is turned into text. An exception of another type leaves the helper and
    // fails the test that called it.
    try {
        load();
    } catch (const LayoutError& error) {
        return error.what();
    }
    return {};
}

TEST(Layout, EveryEmbeddedLayoutLoads)
{
    int layouts = 0;
    for (std::string_view path : assets::list()) {
        // rfind with a start of 0 can match only at the beginning, so this keeps the paths that
        // start with "layouts/".
        if (path.rfind("layouts/", 0) != 0 || path.size() < 6 || path.substr(path.size() - 5) != ".json")
            continue;
        // Takes off the 8 characters of "layouts/" and the 5 of ".json", because load puts both
        // back: "layouts/hintergrund.json" has 24 characters and leaves a name of 11.
        std::string name(path.substr(8, path.size() - 8 - 5));
        EXPECT_NO_THROW(Layout::load(name)) << path;
        ++layouts;
    }
    // Without this count the test would also pass if the list held no layouts and the loop checked
    // nothing.
    EXPECT_GE(layouts, 2);
}

TEST(Layout, ShippedLayoutsCarryTheControlsTheCodeLooksUp)
{
    struct Case {
        const char* layout;
        std::vector<const char*> texts;
        std::vector<const char*> buttons;
    };
    // The paths are tied to types as well as names: a control that is renamed, moved to another
    // parent or turned into another type makes its require throw here.
    const Case cases[] = {
        { "hintergrund", { "content.title_txt" }, {} },
        { "lost_connection", { "output_txt" }, { "cancel_btn", "connect_btn" } },
    };
    for (const Case& c : cases) {
        Layout layout = Layout::load(c.layout);
        for (const char* text : c.texts)
            EXPECT_NO_THROW(layout.require<TextField>(text)) << c.layout << " " << text;
        for (const char* button : c.buttons)
            EXPECT_NO_THROW(layout.require<Button>(button)) << c.layout << " " << button;
    }
    EXPECT_EQ(Layout::load("hintergrund").require<TextField>("content.title_txt")->text(), "Quillo");
}

TEST(Layout, BuildsTheTreeAsWritten)
{
    Layout layout = Layout::parse("layouts/test.json", R"({
        "width": 300, "height": 200,
        "children": [
          {"type": "shape", "name": "bg", "graphics": [{"rect": [0, 0, 300, 200], "fill": "#102030", "fillAlpha": 0.5}]},
          {"type": "clip", "name": "panel", "x": 10, "y": 20, "rotation": 90, "visible": false,
           "children": [{"type": "input", "name": "password_txt", "width": 120, "height": 30, "size": 18,
                         "password": true, "align": "center", "color": "#ff0000", "maxChars": 20}]},
          {"type": "button", "name": "ok_btn", "labels": ["up", "down"], "children": [
             {"type": "shape", "frames": 1, "graphics": [{"circle": [10, 10, 10], "fill": "#00ff00"}]},
             {"type": "shape", "frames": 2, "graphics": [{"circle": [10, 10, 10], "fill": "#008800"}]}]},
          {"type": "text", "name": "status_txt", "markup": "<b>ok</b>",
           "shadow": {"color": "#112233", "distance": 2, "blur": 3}}
        ]})");
    EXPECT_EQ(layout.designWidth(), 300);
    auto bg = layout.require<Shape>("bg");
    ASSERT_EQ(bg->graphics().commands().size(), 1u);
    EXPECT_EQ(bg->graphics().commands()[0].fill.color, (Color { 0x102030, 0.5 }));
    auto panel = layout.require<Container>("panel");
    EXPECT_EQ(panel->x(), 10);
    EXPECT_EQ(panel->rotation(), 90);
    EXPECT_FALSE(panel->visible());
    // The dot steps from the panel into its children. The lookup does not care that the panel was
    // built hidden.
    auto password = layout.require<TextField>("panel.password_txt");
    EXPECT_TRUE(password->isInput());
    EXPECT_TRUE(password->displayAsPassword());
    EXPECT_EQ(password->align(), TextAlign::Center);
    EXPECT_EQ(password->color(), 0xFF0000u);
    EXPECT_EQ(password->maxChars(), 20u);
    EXPECT_EQ(password->boxWidth(), 120);
    auto ok = layout.require<Button>("ok_btn");
    EXPECT_EQ(ok->totalFrames(), 2);
    // The children are tied to frames 1 and 2, and a new button stands on its first frame, so only
    // the first face shows although both are in the tree.
    EXPECT_TRUE(ok->childAt(0)->isShown());
    EXPECT_FALSE(ok->childAt(1)->isShown());
    auto status = layout.require<TextField>("status_txt");
    EXPECT_TRUE(status->runs()[0].style.bold);
    // The JSON gives the colour, a distance of 2 and a blur of 3. The 0.5 and the 45 are filled in
    // for the values it leaves out.
    EXPECT_EQ(status->dropShadow(), (DropShadow { 0x112233, 0.5, 2, 45, 3 }));
    EXPECT_FALSE(panel->dropShadow());
}

TEST(Layout, FailuresNameTheFileAndTheControl)
{
    struct Case {
        const char* json;
        const char* message;
    };
    // A message names the file, then the control, then the reason. A control that cannot have a
    // name, such as the number 7, is given by its place in the list, and a bad drawing entry by
    // its index in "graphics".
    const Case cases[] = {
        { "{", "layout layouts/bad.json: not valid JSON" },
        { "[]", "layout layouts/bad.json: the layout must be a JSON object" },
        { R"({"children": [{"type": "spinner", "name": "wheel"}]})",
            "layout layouts/bad.json: control \"wheel\": unknown control type \"spinner\"" },
        { R"({"children": [{"type": "text", "name": "output_txt", "size": "big"}]})",
            "layout layouts/bad.json: control \"output_txt\": \"size\" must be a number" },
        { R"({"children": [{"type": "text", "name": "output_txt", "color": "red"}]})",
            "layout layouts/bad.json: control \"output_txt\": \"color\" must be a colour \"#rrggbb\"" },
        { R"({"children": [{"type": "shape", "name": "bg", "graphics": [{"rect": [0, 0, 1]}]}]})",
            "layout layouts/bad.json: control \"bg\" graphics[0]: \"rect\" must be a list of 4 numbers" },
        { R"({"children": [{"type": "bitmap", "name": "icon", "asset": "icons/none.png"}]})",
            "layout layouts/bad.json: control \"icon\": no embedded image \"icons/none.png\"" },
        { R"({"children": {"type": "clip"}})", "layout layouts/bad.json: \"children\" must be a list" },
        { R"({"children": [7]})", "layout layouts/bad.json: children[0]: a control must be an object" },
    };
    for (const Case& c : cases) {
        std::string message = errorOf([&] { (void)Layout::parse("layouts/bad.json", c.json); });
        // Only the beginning is compared, so more detail may follow the expected words. A message
        // that is too short still fails, since substr then returns all of it.
        EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << c.json << "\n -> " << message;
    }
}

TEST(Layout, MissingOrWrongControlsFailWithOneMessage)
{
    Layout layout = Layout::load("lost_connection");
    // Two different failures: login_btn is not in this layout at all, while cancel_btn is there
    // but is a button and not a text field.
    EXPECT_EQ(errorOf([&] { layout.require<TextField>("login_btn"); }),
        "layout layouts/lost_connection.json has no control \"login_btn\"");
    EXPECT_EQ(errorOf([&] { layout.require<TextField>("cancel_btn"); }),
        "layout layouts/lost_connection.json: control \"cancel_btn\" is not a text field");
    EXPECT_EQ(errorOf([] { Layout::load("no_such_screen"); }),
        "layout layouts/no_such_screen.json is missing (no such file among the embedded assets)");
    // The name is put into the path as it stands and looked up among the embedded assets; the
    // message shows that "../" was not resolved.
    EXPECT_EQ(errorOf([] { Layout::load("../secret"); }),
        "layout layouts/../secret.json is missing (no such file among the embedded assets)");
}

TEST(Layout, HostileFilesAreRefusedNotFollowed)
{
    // A parser that calls itself for each bracket could run out of stack on 100000 of them. The
    // refusal must be about the depth, although the text is not valid JSON either.
    std::string deep(100000, '[');
    EXPECT_NE(errorOf([&] { (void)Layout::parse("layouts/deep.json", deep); }).find("nested too deeply"), std::string::npos);

    // Unlike the brackets above, this text is well-formed, so it is the layout's own depth limit
    // that must refuse it. Each clip opens one more level, two more than kMaxLayoutDepth in all,
    // and each is closed again by its own "]}" before the outer object.
    std::string nested = R"({"children": [)";
    for (int i = 0; i < Layout::kMaxLayoutDepth + 2; ++i)
        nested += R"({"type": "clip", "children": [)";
    for (int i = 0; i < Layout::kMaxLayoutDepth + 2; ++i)
        nested += "]}";
    nested += "]}";
    EXPECT_NE(errorOf([&] { (void)Layout::parse("layouts/deep.json", nested); }).find("nested too deeply"), std::string::npos);

    // One byte over the limit. Blanks alone are no valid JSON, so the expected wording also shows
    // that the size is checked before the text is parsed.
    std::string big(Layout::kMaxLayoutBytes + 1, ' ');
    EXPECT_NE(errorOf([&] { (void)Layout::parse("layouts/big.json", big); }).find("larger than"), std::string::npos);
}

} // namespace
} // namespace quillo
