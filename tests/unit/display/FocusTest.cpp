// The keyboard's way through a stage (display/Focus.h) and what a reader is told of each
// control (display/Controls.h), on a small form: two inputs, a labelled button, an icon-only
// button, a hidden button and a text.
#include "FakeTextMetrics.h"

#include "display/Button.h"
#include "display/Controls.h"
#include "display/Focus.h"
#include "display/Stage.h"
#include "display/TextField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo {
namespace {

std::shared_ptr<TextField> field(std::string name, std::string text, double x, double y, bool input)
{
    auto f = std::make_shared<TextField>();
    f->setName(std::move(name));
    f->setPosition(x, y);
    f->setWidth(150);
    f->setHeight(30);
    f->setText(std::move(text));
    if (input)
        f->setType(TextFieldType::Input);
    return f;
}

std::shared_ptr<Button> button(std::string name, std::string labelText, double x, double y)
{
    auto b = std::make_shared<Button>();
    b->setName(std::move(name));
    b->setPosition(x, y);
    b->graphics().beginFill(0x336699);
    b->graphics().drawRect(0, 0, 80, 40);
    if (!labelText.empty())
        b->addChild(field("label_txt", std::move(labelText), 0, 0, false));
    return b;
}

class FocusTest : public testing::Test {
protected:
    void SetUp() override
    {
        stage->addChild(field("title_txt", "Quillo", 0, 0, false));
        stage->addChild(user);
        stage->addChild(password);
        password->setDisplayAsPassword(true);
        stage->addChild(login);
        stage->addChild(send);
        stage->addChild(hiddenButton);
        hiddenButton->setVisible(false);
        subs += login->addEventListener(DisplayEventType::CLICK, [this](const Event&) { ++loginClicks; });
        subs += send->addEventListener(DisplayEventType::CLICK, [this](const Event&) { ++sendClicks; });
    }

    std::string focused() const
    {
        auto f = stage->focus();
        return f ? f->name() : "(none)";
    }
    void key(std::uint32_t charCode, std::uint32_t keyCode, unsigned modifiers = 0)
    {
        stage->keyDown(charCode, keyCode, modifiers);
        stage->keyUp(charCode, keyCode, modifiers);
    }
    void tab(bool back = false) { key(KeyCode::TAB, KeyCode::TAB, back ? KeyModifier::SHIFT : 0); }

    test::UseFakeTextMetrics metrics;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(400, 400);
    std::shared_ptr<TextField> user = field("username_txt", "", 0, 40, true);
    std::shared_ptr<TextField> password = field("password_txt", "", 0, 80, true);
    std::shared_ptr<Button> login = button("login_btn", "login", 0, 120);
    std::shared_ptr<Button> send = button("send_btn", "", 100, 120);
    std::shared_ptr<Button> hiddenButton = button("hidden_btn", "hidden", 200, 120);
    KeyboardNavigator keyboard { *stage,
        { { KeyModifier::CTRL, 'D', "send_btn", "Ctrl+D", "send" },
            { KeyModifier::CTRL, KeyCode::ENTER, "login_btn", "", "" } } };
    Subscriptions subs;
    int loginClicks { 0 };
    int sendClicks { 0 };
};

TEST_F(FocusTest, TabWalksTheShownControlsInOrderAndWrapsBothWays)
{
    std::vector<std::string> forward;
    for (int i = 0; i < 5; ++i) {
        tab();
        forward.push_back(focused());
    }
    EXPECT_EQ(forward, (std::vector<std::string> { "username_txt", "password_txt", "login_btn", "send_btn", "username_txt" }));
    EXPECT_TRUE(stage->focusVisible());
    tab(true);
    EXPECT_EQ(focused(), "send_btn");
    tab(true);
    EXPECT_EQ(focused(), "login_btn");

    // A disabled button and a covered one are no stops; a press of the pointer ends the ring.
    login->setEnabled(false);
    auto sheet = std::make_shared<Container>();
    sheet->graphics().beginFill(0xFFFFFF);
    sheet->graphics().drawRect(90, 110, 100, 60);
    stage->addChild(sheet);
    std::vector<std::string> names;
    for (auto& stop : keyboard.tabStops())
        names.push_back(stop->name());
    EXPECT_EQ(names, (std::vector<std::string> { "username_txt", "password_txt" }));
    stage->pointerDown(300, 300);
    EXPECT_FALSE(stage->focusVisible());
}

TEST_F(FocusTest, EnterAndSpacePressButtonsButStayTheInputsKeys)
{
    tab();
    key('a', 'A');
    key(' ', KeyCode::SPACE);
    key(KeyCode::ENTER, KeyCode::ENTER);
    EXPECT_EQ(user->text(), "a ");
    EXPECT_EQ(loginClicks, 0);

    tab();
    tab();
    ASSERT_EQ(focused(), "login_btn");
    key(KeyCode::ENTER, KeyCode::ENTER);
    key(' ', KeyCode::SPACE);
    EXPECT_EQ(loginClicks, 2);
    // The press does not take the keyboard's focus away.
    EXPECT_EQ(focused(), "login_btn");
    EXPECT_TRUE(stage->focusVisible());
}

TEST_F(FocusTest, ShortcutsWorkTheirControlOnlyWhileItShowsAndNeverType)
{
    tab(); // in the user name
    std::vector<std::uint32_t> reached;
    subs += stage->on<KeyEvent>(DisplayEventType::KEY_DOWN, [&reached](const KeyEvent& e) { reached.push_back(e.keyCode()); });

    key(0, 'D', KeyModifier::CTRL);
    EXPECT_EQ(sendClicks, 1);
    EXPECT_TRUE(reached.empty()) << "a shortcut that ran is not typed as well";
    EXPECT_EQ(user->text(), "");

    // Hidden, the shortcut leaves the key to the tree, and Ctrl+D types nothing.
    send->setVisible(false);
    key(0, 'D', KeyModifier::CTRL);
    EXPECT_EQ(sendClicks, 1);
    EXPECT_EQ(reached, (std::vector<std::uint32_t> { 'D' }));
    EXPECT_EQ(user->text(), "");

    // Ctrl+Enter wins over the input's own Enter while its control shows.
    key(KeyCode::ENTER, KeyCode::ENTER, KeyModifier::CTRL);
    EXPECT_EQ(loginClicks, 1);
}

TEST_F(FocusTest, AFocusThatWouldStayOnAHiddenControlMovesToTheNextShownOne)
{
    tab();
    tab();
    tab();
    ASSERT_EQ(focused(), "login_btn");
    login->setVisible(false);
    stage->tickFrame();
    EXPECT_EQ(focused(), "send_btn");

    // A panel that opens over everything takes the focus to its first control; when it is
    // taken down and freed, the focus goes back to a control that shows.
    {
        auto panel = std::make_shared<Container>();
        panel->setName("allroomList_layout");
        panel->graphics().beginFill(0xFFFFFF);
        panel->graphics().drawRect(0, 0, 400, 400);
        panel->addChild(button("close_btn", "", 300, 0));
        stage->addChild(panel);
        stage->tickFrame();
        EXPECT_EQ(focused(), "close_btn");
        stage->removeChild(*panel);
    }
    stage->tickFrame();
    EXPECT_EQ(focused(), "username_txt");
    EXPECT_TRUE(stage->focusVisible());

    // After a press the pointer decides: nothing moves the focus.
    stage->pointerDown(390, 390);
    stage->pointerUp(390, 390);
    user->setVisible(false);
    stage->tickFrame();
    EXPECT_EQ(focused(), "(none)");
}

TEST_F(FocusTest, EveryShownControlHasARoleAndAName)
{
    auto panel = std::make_shared<Container>();
    panel->setName("youHaveCall");
    panel->addChild(field("call_user_txt", "anna IS CALLING", 0, 200, false));
    panel->addChild(button("call_acsepted_btn", "", 0, 240));
    auto icon = button("room_users_btn", "", 100, 240);
    auto unknown = button("some_other_btn", "", 200, 240);
    stage->addChild(panel);
    stage->addChild(icon);
    stage->addChild(unknown);

    struct Seen {
        std::string name;
        ControlRole role;
        int parent;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const ControlEntry& entry : shownControls(*stage))
        seen.push_back({ controlName(*entry.object), entry.role, entry.parent });
    const std::vector<Seen> expected {
        { "Quillo", ControlRole::Text, -1 }, { "user name", ControlRole::Input, -1 }, { "password", ControlRole::Input, -1 },
        { "login", ControlRole::Button, -1 }, // its label, not its instance name
        { "send", ControlRole::Button, -1 }, // icon only: from the table
        { "anna IS CALLING", ControlRole::Alert, -1 }, { "anna IS CALLING", ControlRole::Text, 5 },
        { "accept call", ControlRole::Button, 5 }, { "people", ControlRole::Button, -1 },
        { "some other", ControlRole::Button, -1 }, // neither: the instance name as words
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].name, expected[i].name) << i;
        EXPECT_EQ(seen[i].role, expected[i].role) << i;
        EXPECT_EQ(seen[i].parent, expected[i].parent) << i;
    }
    // A password is never read out, not even as its length in the name.
    password->setText("secret");
    EXPECT_EQ(controlName(*password), "password");
}

TEST_F(FocusTest, ArrowsStepAFocusedSliderWithinItsRange)
{
    auto track = std::make_shared<Container>();
    track->setName("volume_leiste");
    track->setPosition(0, 200);
    track->graphics().beginFill(0x808080);
    track->graphics().drawRect(0, 0, 150, 20);
    stage->addChild(track);
    double value = 0.5;
    std::vector<double> chosen;
    {
        auto slider = makeSlider(*track,
            { [&value] { return value; },
                [&value, &chosen](double v) {
                    value = v;
                    chosen.push_back(v);
                } });
        EXPECT_EQ(controlRole(*track), ControlRole::Slider);
        EXPECT_EQ(controlName(*track), "volume");
        keyboard.focusControl(*track);
        struct Step {
            std::uint32_t key;
            double after;
        };
        const Step steps[] = { { KeyCode::RIGHT, 0.6 }, { KeyCode::UP, 0.7 }, { KeyCode::LEFT, 0.6 }, { KeyCode::DOWN, 0.5 } };
        for (const Step& step : steps) {
            key(0, step.key);
            EXPECT_NEAR(value, step.after, 1e-9) << step.key;
        }
        for (int i = 0; i < 8; ++i)
            key(0, KeyCode::RIGHT);
        EXPECT_DOUBLE_EQ(value, 1.0) << "never past the end";
        // Tab still leaves it, and the slider is a stop of its own.
        tab();
        EXPECT_EQ(focused(), "username_txt");
    }
    // Its owner gone, it is a plain clip again: arrows do nothing.
    EXPECT_EQ(controlRole(*track), ControlRole::None);
    const auto before = chosen.size();
    keyboard.focusControl(*track);
    key(0, KeyCode::RIGHT);
    EXPECT_EQ(chosen.size(), before);
}

} // namespace
} // namespace quillo
