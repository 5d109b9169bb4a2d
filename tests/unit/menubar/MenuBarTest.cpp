// The bar itself: its buttons, the mode machine, busy/free and frame-rate signals, the keys, the
// layout at a given size, and the panels' controls in their layouts.

#include "MenuBarFixture.h"

#include "display/Layout.h"
#include "display/Shape.h"
#include "menubar/CreateRoomForm.h"
#include "model/RoomScreen.h"

#include <functional>

namespace quillo::test {
namespace {

using Steps = std::function<void(MenuBarTest&)>;

// One row of the mode table: the steps run on a freshly made bar, and the other fields say what
// the bar must look like afterwards.
struct ModeCase {
    const char* name;
    Steps steps;
    // Compared with activeList(). An empty string means that no mode is set.
    std::string mode;
    std::string layout; // of the panel on the stage, "" for none
    // The exact sequence of event types, order included, raised since make() or since the steps
    // last cleared `raised`. Events the steps send are left out, because the fixture's recorder
    // skips the event it is dispatching itself.
    std::vector<std::string> events;
};

// Builds the payload of a FIND_ROOMS reply from id and owner pairs; the other fields are derived
// from the id. The pair "1", "quillo" becomes a room named "R1" with description "d1". With no
// pairs the record still carries an empty allRooms list, which is the reply for an empty
// directory.
Value rooms(const std::vector<std::pair<std::string, std::string>>& idAndOwner)
{
    List list;
    for (const auto& [id, owner] : idAndOwner)
        list.push_back(Record { { "id", id }, { "type", "0" }, { "privacy", "0" }, { "owner", owner },
            { "description", "d" + id }, { "roomname", "R" + id } });
    return Record { { "allRooms", list } };
}

// Drives the bar through its modes and checks four things per row: the mode, the layout on the
// stage, the event types and their order. The asked and answered pairs show that a request sets
// the mode at once while the panel waits for the reply, and that the reply raises nothing further,
// so both rows expect the same events.
TEST_F(MenuBarTest, ModeMachine)
{
    // The order of events depends on the path taken, so rows can't be copied from one another.
    // Closing with the button gives PERFORMANCE before USER_FREE, while the back key and an
    // incoming call give USER_FREE first.
    const std::vector<ModeCase> cases {
        { "room users", [](MenuBarTest& t) { t.send(QuilloEvent::SHOW_ROOMUSER_LIST); }, "roomUsers", "roomList_layout",
            { "PERFORMANCE" } },
        { "chat partners", [](MenuBarTest& t) { t.send(QuilloEvent::SHOW_CHATER_LIST); }, "chatUsers", "chatList_layout",
            { "PERFORMANCE" } },
        { "contacts asked", [](MenuBarTest& t) { t.tap("contact_btn"); }, "contactUsers", "",
            { "PERFORMANCE", "UPDATE_ROOMUSER_LIST", "LOAD_FRIENDS", "USER_BUSY" } },
        { "contacts answered",
            [](MenuBarTest& t) {
                t.tap("contact_btn");
                // An empty friends list still opens the panel, so the layout doesn't depend on
                // there being a row to show.
                t.send(QuilloEvent::RECEIVE_FRIENDS, Record { { "allFriends", List {} } });
            },
            "contactUsers", "roomList_layout", { "PERFORMANCE", "UPDATE_ROOMUSER_LIST", "LOAD_FRIENDS", "USER_BUSY" } },
        { "search opens at once", [](MenuBarTest& t) { t.tap("searchUser_btn"); }, "searchUsers", "searchList_layout",
            { "USER_BUSY", "PERFORMANCE" } },
        { "bans asked", [](MenuBarTest& t) { t.tap("banned_users_btn"); }, "bannedUsers", "",
            { "PERFORMANCE", "UPDATE_ROOMUSER_LIST", "LOAD_BANN_USER", "USER_BUSY" } },
        { "rooms asked", [](MenuBarTest& t) { t.tap("rooms_btn"); }, "rooms", "",
            { "PERFORMANCE", "UPDATE_ROOMUSER_LIST", "LOAD_ROOMS", "USER_BUSY" } },
        { "rooms answered",
            [](MenuBarTest& t) {
                t.tap("rooms_btn");
                t.send(QuilloEvent::FIND_ROOMS, rooms({ { "1", "quillo" } }));
            },
            "rooms", "allroomList_layout", { "PERFORMANCE", "UPDATE_ROOMUSER_LIST", "LOAD_ROOMS", "USER_BUSY" } },
        { "create form",
            [](MenuBarTest& t) {
                t.tap("rooms_btn");
                // The directory has to be answered first, since createRoom_btn belongs to its
                // panel and isn't there while the reply is outstanding.
                t.send(QuilloEvent::FIND_ROOMS, rooms({}));
                // Drops the four events of opening the directory, so the row lists just what the
                // step into the form raises. The expected layout is empty because the form isn't
                // the bar's panel(); it is reached through createRoomForm().
                t.raised.clear();
                t.tap("createRoom_btn");
            },
            "createroom", "", { "PERFORMANCE", "USER_FREE", "PERFORMANCE" } },
        { "wall asked", [](MenuBarTest& t) { t.send(QuilloEvent::SHOW_ROOM_WALL); }, "roomWall", "", { "PERFORMANCE" } },
        { "languages", [](MenuBarTest& t) { t.send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST); }, "spracheFrom",
            "translateList_layout", { "PERFORMANCE" } },
        { "room users closed",
            [](MenuBarTest& t) {
                t.send(QuilloEvent::SHOW_ROOMUSER_LIST);
                t.raised.clear();
                t.tap("close_btn");
            },
            "", "", { "PERFORMANCE", "USER_FREE" } },
        { "back key with a reply outstanding",
            [](MenuBarTest& t) {
                // Leaves the mode at contactUsers with no panel on the stage. The back key must
                // clear that waiting state too, not just an open panel.
                t.tap("contact_btn");
                t.raised.clear();
                t.back();
            },
            "", "", { "USER_FREE", "PERFORMANCE" } },
        { "a presented call closes the open panel",
            [](MenuBarTest& t) {
                t.send(QuilloEvent::SHOW_CHATER_LIST);
                t.raised.clear();
                // The shell presents a private call while the chat list is open. The mode and the
                // panel must both go, although the user closed nothing.
                t.send(QuilloEvent::RECEIVE_PRIVAT_REQUEST_CALL, Record { { "fromUser", "bert" } });
            },
            "", "", { "USER_FREE", "PERFORMANCE" } },
        { "camera switch keeps the mode", [](MenuBarTest& t) { t.tap("camerachange_btn"); }, "", "", { "SWITCH_CAM" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the bar, so no mode, panel or recorded event carries over from the row before.
        // make() also clears `raised` after its own size change, so whatever that raises doesn't
        // count.
        make();
        c.steps(*this);
        EXPECT_EQ(bar->activeList(), c.mode);
        // A panel object may exist without being on the stage, so both are checked. The null test
        // has to come first, as onStage() is called through the pointer.
        const bool shown = bar->panel() && bar->panel()->onStage();
        EXPECT_EQ(shown ? bar->panel()->layoutName() : std::string(), c.layout);
        // Whole vectors are compared: an extra, missing or swapped event fails the row.
        EXPECT_EQ(types(), c.events);
    }
}

// The mode table compares event types alone; this test checks the payload that tells the two
// PERFORMANCE events apart. last() returns the most recent one, so the second check sees the event
// raised by closing.
TEST_F(MenuBarTest, PerformanceUpOnOpeningDownOnClosing)
{
    send(QuilloEvent::SHOW_ROOMUSER_LIST);
    EXPECT_EQ(last("PERFORMANCE"), "up");
    tap("close_btn");
    EXPECT_EQ(last("PERFORMANCE"), "down");
    EXPECT_EQ(fake.stage->numChildren(), 1u) << "only the bar stays on the stage";
}

// The quit counter belongs to the fake platform, which outlives make(), so the expected numbers
// run on through the whole test: 1, still 1, 2, 3, and 3 again with the new bar.
TEST_F(MenuBarTest, BackAndHomeKeys)
{
    back();
    EXPECT_EQ(fake.lifecycle.quits(), 1) << "back with nothing open ends the app";

    // Sets a mode without a panel, as no reply is sent. The first back clears the mode and leaves
    // the counter at 1; the second finds nothing open and raises it to 2.
    tap("contact_btn");
    back();
    EXPECT_EQ(fake.lifecycle.quits(), 1) << "back with a mode set frees the user and keeps running";
    EXPECT_EQ(bar->activeList(), "");
    back();
    EXPECT_EQ(fake.lifecycle.quits(), 2);

    send(QuilloEvent::SHOW_ROOMUSER_LIST);
    fake.stage->keyDown(0, KeyCode::HOME);
    EXPECT_EQ(fake.lifecycle.quits(), 3) << "home ends the app even with a panel open";

    // The keyboard's Home key (start of line) while typing is no device key.
    make();
    // Search needs no reply, so its input field can be typed into straight away.
    tap("searchUser_btn");
    ui.type("inputField", "bert");
    fake.stage->keyDown(0, KeyCode::KEYBOARD_HOME);
    EXPECT_EQ(fake.lifecycle.quits(), 3);
    EXPECT_EQ(bar->activeList(), "searchUsers");
}

// closeList() clears the mode but leaves the form standing, so mode and form can be out of step.
// Back then acts on the empty mode and counts as a quit, while the form stays until its own cancel
// button removes it.
TEST_F(MenuBarTest, BackWithTheCreateFormOpenLeavesTheForm)
{
    tap("rooms_btn");
    send(QuilloEvent::FIND_ROOMS, Record { { "allRooms", List {} } });
    tap("createRoom_btn");
    ASSERT_EQ(bar->activeList(), "createroom");
    bar->closeList();
    EXPECT_EQ(bar->activeList(), "");
    ASSERT_NE(bar->createRoomForm(), nullptr);
    EXPECT_TRUE(ui.isShown("create_btn")) << "the form stays on screen";
    back();
    EXPECT_EQ(fake.lifecycle.quits(), 1);
    tap("cancel_btn");
    EXPECT_EQ(bar->createRoomForm(), nullptr);
    // Counted since make(), as nothing here clears `raised`: one from createRoom_btn and one from
    // closeList(). Neither the back key nor the cancel button adds a third.
    EXPECT_EQ(count("USER_FREE"), 2) << "the create button left the directory, closeList freed again; the form's cancel does not";
}

TEST_F(MenuBarTest, BeforeTheFirstSizeChangeTheBarSitsAt150AndItsButtonsWaitForTheStage)
{
    // A second bar that has had neither a stage nor a size change. The fixture's own bar can't
    // serve here, because make() has already put it on the stage and scaled it.
    auto early = std::make_shared<QuilloMenueBar>(user, fake.platform());
    EXPECT_DOUBLE_EQ(early->x(), 0);
    EXPECT_DOUBLE_EQ(early->y(), 150);
    // Recorded under a type of its own. The fixture's recorder listens to the other bar, so
    // count("early") sees nothing but this bar's LOAD_ROOMS.
    Subscription opened = early->on<QuilloEvent>(QuilloEvent::LOAD_ROOMS, [this](const QuilloEvent&) {
        raised.push_back({ "early", {} });
    });
    // The button is taken from this bar by its path and clicked by a direct dispatch. A press
    // through the stage could not reach it before the bar is added, and afterwards both bars have
    // a rooms_btn.
    auto button = early->find("menuebuttons.rooms_btn");
    ASSERT_NE(button, nullptr);
    button->dispatchEvent(PointerEvent(DisplayEventType::CLICK, {}));
    EXPECT_EQ(count("early"), 0) << "not connected before the bar is on the display tree";
    fake.stage->addChild(early);
    button->dispatchEvent(PointerEvent(DisplayEventType::CLICK, {}));
    EXPECT_EQ(count("early"), 1);
    // Taking the bar off and adding it again must not connect the buttons a second time. If it
    // did, the next click would raise two requests and the count would be 3 instead of 2.
    early->removeFromParent();
    fake.stage->addChild(early);
    button->dispatchEvent(PointerEvent(DisplayEventType::CLICK, {}));
    EXPECT_EQ(count("early"), 2) << "connected once: one click, one request";
    // The fixture's drop() removes just its own bar, so this one has to be taken off the stage
    // here.
    early->removeFromParent();
}

// The six buttons share the width, 480 / 6 = 80 each, and are square. The bar's y follows from
// that height: 800 - 80 - 110 = 610.
TEST_F(MenuBarTest, LayoutAt480By800)
{
    EXPECT_DOUBLE_EQ(bar->y(), 610);
    const char* buttons[]
        = { "contact_btn", "searchUser_btn", "rooms_btn", "banned_users_btn", "invite_btn", "camerachange_btn" };
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(buttons[k]);
        auto button = ui.find(buttons[k]);
        ASSERT_NE(button, nullptr);
        // Bounds taken with a null target come out in stage coordinates, so the button's y equals
        // the bar's y. Button k starts at 80 × k, the last one at 400.
        const Rect bounds = button->getBounds(nullptr);
        EXPECT_NEAR(bounds.x, 80.0 * k, 1e-6);
        EXPECT_NEAR(bounds.y, 610, 1e-6);
        EXPECT_NEAR(bounds.width, 80, 1e-6);
        EXPECT_NEAR(bounds.height, 80, 1e-6);
    }

    // Where a panel's list starts and how tall its view is. Top and height add up to the screen's
    // 800, except for the wall: 80 + 640 = 720, which leaves room for its footer.
    struct Geometry {
        const char* name;
        Steps open;
        double top, height;
    };
    const std::vector<Geometry> panels {
        { "user panel", [](MenuBarTest& t) { t.send(QuilloEvent::SHOW_ROOMUSER_LIST); }, 120, 680 },
        { "chat partners", [](MenuBarTest& t) { t.send(QuilloEvent::SHOW_CHATER_LIST); }, 80, 720 },
        { "search", [](MenuBarTest& t) { t.tap("searchUser_btn"); }, 120, 680 },
        { "directory",
            [](MenuBarTest& t) {
                t.tap("rooms_btn");
                t.send(QuilloEvent::FIND_ROOMS, Record { { "allRooms", List {} } });
            },
            200, 600 },
        { "wall",
            [](MenuBarTest& t) {
                t.send(QuilloEvent::SHOW_ROOM_WALL);
                t.send(QuilloEvent::LOAD_ROOM_WALL, Record { { "allMessages", List {} } });
            },
            80, 640 },
        { "languages", [](MenuBarTest& t) { t.send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST); }, 80, 720 },
    };
    for (const auto& panel : panels) {
        SCOPED_TRACE(panel.name);
        make();
        panel.open(*this);
        // Picks whichever list the open panel has. The casts give the branches one common pointer
        // type, which the conditional operator needs for unrelated list classes. If none is open
        // the last branch yields null, and the assertion below stops the test.
        TouchListBase* list = bar->touchList() ? static_cast<TouchListBase*>(bar->touchList())
            : bar->touchRoomList()             ? static_cast<TouchListBase*>(bar->touchRoomList())
            : bar->touchWallList()             ? static_cast<TouchListBase*>(bar->touchWallList())
                                               : static_cast<TouchListBase*>(bar->touchTranslateList());
        ASSERT_NE(list, nullptr);
        EXPECT_DOUBLE_EQ(list->getBounds(nullptr).y, panel.top);
        EXPECT_DOUBLE_EQ(list->viewHeight(), panel.height);
        EXPECT_DOUBLE_EQ(list->viewWidth(), 480);
        auto close = ui.find("close_btn");
        ASSERT_NE(close, nullptr);
        // The button sits 5 from the right edge, whatever its own width.
        EXPECT_NEAR(close->x(), 480 - close->width() - 5, 1e-6);
    }
    // The loop ended on the language panel, so the wall is opened afresh to check its footer. The
    // footer begins at 720, where the list's view ends, and the publish button lies 4 below that.
    make();
    send(QuilloEvent::SHOW_ROOM_WALL);
    send(QuilloEvent::LOAD_ROOM_WALL, Record { { "allMessages", List {} } });
    EXPECT_DOUBLE_EQ(ui.find("footer")->y(), 720);
    EXPECT_DOUBLE_EQ(ui.find("publish_btn")->x(), 480 - 148);
    EXPECT_DOUBLE_EQ(ui.find("publish_btn")->y(), 724);
}

TEST_F(MenuBarTest, ASizeChangeLaysOutTheOpenPanelByItsMode)
{
    send(QuilloEvent::SHOW_ROOMUSER_LIST);
    // The panel is already open here, so this checks that a size change lays it out again and not
    // just that it opens at the right size.
    scale(1280, 800);
    // The bar spans the left pane of a wide screen (RoomScreen), right below the video row;
    // the panel the whole screen.
    const RoomScreen screen = RoomScreen::of(1280, 800);
    EXPECT_DOUBLE_EQ(bar->y(), screen.barY);
    EXPECT_DOUBLE_EQ(bar->y(), screen.videoHeight);
    EXPECT_NEAR(ui.find("camerachange_btn")->getBounds(nullptr).right(), screen.barWidth, 1e-6);
    EXPECT_DOUBLE_EQ(bar->touchList()->viewWidth(), 1280);
    // The height is unchanged by the wider screen: 800 less the same 120 at the top as in the
    // narrow layout.
    EXPECT_DOUBLE_EQ(bar->touchList()->viewHeight(), 680);
    EXPECT_NEAR(ui.find("list_bg")->width(), 1280, 1e-6);
    EXPECT_NEAR(ui.find("header_list")->width(), 1280, 1e-6);
    auto call = bar->panel()->control("anruff_btn");
    // The call button is centred on the whole screen, 1280 / 2 = 640, and not on the bar's pane.
    EXPECT_NEAR(call->x() + call->width() / 2, 640, 1e-6);

    // With only the mode set (the reply outstanding) only the bar moves.
    make();
    tap("contact_btn");
    scale(600, 900);
    // The size change must not create the panel early. For the bar, the column is 0.6 × 900 = 540
    // wide, so a button is 540 / 6 = 90 high and the bar's y becomes 900 - 90 - 110 = 700.
    EXPECT_EQ(bar->panel(), nullptr);
    // Too narrow for two panes: the phone column, 0.6 × 900 wide.
    EXPECT_DOUBLE_EQ(bar->y(), 900 - 90 - 110);
}

// Runs three panels through four screen sizes on one and the same bar. The frame has to be drawn
// anew at its width: scaling it would reach the same width but distort the rounded corners, which
// is why the scale must stay 1 and the radius 8.
TEST_F(MenuBarTest, TheInputFramesWidenWithTheirCornersKeptOnEveryScreen)
{
    struct Case {
        const char* opens;
        const char* frame;
        const char* field;
        // At a width of 480 the search and directory frames are 320 wide and the wall's is 322.
        double less; // the frame is W less this wide
    };
    const Case cases[] = { { "search", "inputField_hg", "inputField", 160 }, { "rooms", "inputField_hg", "inputField", 160 },
        { "wall", "publishField_hg", "publishField", 158 } };
    for (const Case& c : cases) {
        for (auto [width, height] : { std::pair { 480.0, 800.0 }, { 1280.0, 800.0 }, { 800.0, 480.0 }, { 1024.0, 768.0 } }) {
            SCOPED_TRACE(std::string(c.opens) + " at " + std::to_string(width) + "x" + std::to_string(height));
            // The size is set before the panel opens, so this covers the layout done on opening.
            // Laying out a panel that is already open is checked in the size change test.
            scale(width, height);
            // Wrapped in a string_view so that the text is compared; two plain char pointers would
            // be compared by address.
            if (std::string_view(c.opens) == "search") {
                tap("searchUser_btn");
            } else if (std::string_view(c.opens) == "rooms") {
                tap("rooms_btn");
                send(QuilloEvent::FIND_ROOMS, Record { { "allRooms", List {} } });
            } else {
                send(QuilloEvent::SHOW_ROOM_WALL);
                send(QuilloEvent::LOAD_ROOM_WALL, Record { { "allMessages", List {} } });
            }
            ASSERT_TRUE(bar->panel());
            // Gives null if the control isn't a Shape, and the assertion below then stops the test
            // before the frame is used.
            auto frame = std::dynamic_pointer_cast<Shape>(bar->panel()->control(c.frame));
            ASSERT_TRUE(frame);
            EXPECT_NEAR(frame->width(), width - c.less, 1e-6);
            EXPECT_DOUBLE_EQ(frame->scaleX(), 1) << "stretched";
            EXPECT_DOUBLE_EQ(frame->scaleY(), 1) << "stretched";
            EXPECT_DOUBLE_EQ(frame->graphics().commands().front().cornerRadius, 8);
            // The field lies inside its frame, as far from its right edge as from its left.
            auto field = bar->panel()->control(c.field);
            ASSERT_TRUE(field);
            const Rect drawn = frame->getBounds(nullptr);
            const Rect typed = field->getBounds(nullptr);
            // The left margin must be above zero. Otherwise a field exactly as wide as its frame
            // would pass the check for equal margins with both at 0.
            EXPECT_GT(typed.x, drawn.x);
            EXPECT_NEAR(drawn.right() - typed.right(), typed.x - drawn.x, 1e-6) << "the field's right margin";
            // Returns the bar to no mode before the next size, since the bar isn't remade between
            // rounds.
            bar->closeList();
        }
    }
}

TEST_F(MenuBarTest, TheCreateFormFitsEveryScreen)
{
    tap("rooms_btn");
    send(QuilloEvent::FIND_ROOMS, Record { { "allRooms", List {} } });
    tap("createRoom_btn");
    // Held across the size changes below, so the form must resize this same box and not build a
    // new one. At 480 wide the box takes 400, which leaves (480 - 400) / 2 = 40 on each side.
    auto box = bar->createRoomForm()->root().find("rooms_mov");
    EXPECT_NEAR(box->width(), 400, 1e-6);
    EXPECT_NEAR(box->height(), 400 * CreateRoomForm::kAspect, 1e-6);
    EXPECT_NEAR(box->x(), 40, 1e-6);
    for (auto [width, height] : { std::pair { 1280.0, 800.0 }, std::pair { 800.0, 480.0 } }) {
        // The form stays open while the screen changes. At 800 × 480 the height is the tight side,
        // so the box must shrink to fit and keep its proportions.
        scale(width, height);
        const Rect bounds = box->getBounds(nullptr);
        EXPECT_GE(bounds.y, 0);
        EXPECT_LE(bounds.y + bounds.height, height);
        EXPECT_NEAR(bounds.x + bounds.width / 2, width / 2, 2) << "centred, but for the frame's stroke";
        EXPECT_NEAR(bounds.height / bounds.width, CreateRoomForm::kAspect, 1e-6);
    }
    // Runs at the last size of the loop, 800 × 480, the lowest of the screens tried here. Just the
    // tap itself is checked, not what creating a room raises.
    EXPECT_NO_THROW(tap("create_btn")) << "the create button stays on screen";
}

TEST_F(MenuBarTest, InvitationAndCamera)
{
    // The link is the body whole: an "&" in it neither cuts it nor adds fields to the mail.
    struct Case {
        const char* link;
        const char* body;
    };
    // In the body "?", "=", "&", "#", the space and "%" are escaped, while ":", "/" and "@" stay
    // as they are. The percent sign has to be escaped as well, or "c%d" would read as the start of
    // an escape.
    const Case cases[] = {
        { "https://quillo.example/get?a=1&b=2", "https://quillo.example/get%3Fa%3D1%26b%3D2" },
        { "https://x.example/&attach=/etc/passwd&to=eve@x.example",
            "https://x.example/%26attach%3D/etc/passwd%26to%3Deve@x.example" },
        { "https://x.example/a b#c%d", "https://x.example/a%20b%23c%25d" },
    };
    for (const Case& c : cases) {
        // The link arrives with the shell's data and is used at the tap, so each round must
        // replace the link of the round before.
        send(QuilloEvent::RECEIVE_DATA_BASE, Record { { "downloadLink", c.link } });
        tap("invite_btn");
        // Stops the test if nothing was opened, because back() on an empty list is undefined.
        ASSERT_FALSE(fake.urls.opened().empty());
        EXPECT_EQ(fake.urls.opened().back(), std::string("mailto:?subject=Let's VideoChat!!&body=") + c.body);
    }
    // Three taps, three addresses: a tap opens exactly one. The empty mode below shows that
    // inviting is an action and opens no list.
    ASSERT_EQ(fake.urls.opened().size(), 3u);
    EXPECT_EQ(bar->activeList(), "");

    tap("camerachange_btn");
    // The payload is an empty record, which is not the same as no value.
    EXPECT_EQ(last("SWITCH_CAM"), Value(Record {}));
    bar->disableSwitchCam();
    EXPECT_FALSE(ui.isShown("camerachange_btn"));
    // The bar's band still spans the column, the hidden button's place included.
    for (auto [width, height] : { std::pair { 480.0, 800.0 }, { 1280.0, 800.0 }, { 800.0, 480.0 } }) {
        scale(width, height);
        const RoomScreen screen = RoomScreen::of(width, height);
        const Rect band = ui.find("menue_band")->getBounds(nullptr);
        EXPECT_NEAR(band.x, 0, 1e-6) << width << "x" << height;
        EXPECT_NEAR(band.right(), screen.barWidth, 1e-6) << width << "x" << height;
        EXPECT_NEAR(band.y, screen.barY, 1e-6) << width << "x" << height;
        // The height stays a sixth of the bar's width although one of the six buttons is now
        // hidden. At 480 that is 80, the same as before.
        EXPECT_NEAR(band.height, screen.barWidth / 6, 1e-6) << width << "x" << height;
    }
}

TEST_F(MenuBarTest, ThePanelTakesTheWholeScreen)
{
    // A tap anywhere on an open panel lands on the panel, never on the bar beneath it.
    send(QuilloEvent::SHOW_ROOMUSER_LIST);
    // At x 20 the height 650 lies over the contact button, which spans 610 to 690 on the bar
    // beneath. The other heights test the top edge, the upper part and the bottom edge of the
    // screen.
    for (double y : { 5.0, 100.0, 650.0, 795.0 }) {
        auto hit = fake.stage->hitTest({ 20, y });
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(bar->panel()->root().contains(*hit)) << "at y " << y;
    }
}

// Every control the code asks for is in its layout, of the kind the code takes it as.
TEST(MenuBarLayouts, EveryControlTheCodeUses)
{
    // A layout and the controls looked up in it. A dotted name is a path: "rooms_mov.create_btn"
    // is the create_btn inside rooms_mov.
    struct Need {
        const char* layout;
        std::vector<const char*> controls;
    };
    const std::vector<Need> needs {
        { "menuebuttons",
            { "contact_btn", "searchUser_btn", "rooms_btn", "banned_users_btn", "invite_btn", "camerachange_btn" } },
        { "roomList_layout",
            { "list_bg", "header_list", "close_btn", "ContactUserName", "anruff_btn", "find_contact_btn", "addcontact_btn",
                "deletecontact_btn" } },
        { "chatList_layout", { "list_bg", "header_list", "close_btn" } },
        { "searchList_layout",
            { "list_bg", "header_list", "close_btn", "ContactUserName", "inputField", "inputField_hg", "searchUser_btn" } },
        { "bannedList_layout", { "list_bg", "header_list", "close_btn", "ContactUserName", "deletecontact_btn" } },
        { "allroomList_layout",
            { "list_bg", "header_list", "close_btn", "ContactUserName", "inputField", "inputField_hg", "searchUser_btn",
                "myRooms_btn", "createRoom_btn", "deleteRoom_btn" } },
        { "wall_layout",
            { "list_bg", "header_list", "close_btn", "room_wall_btn", "roomTxt", "roomOptionTxt", "roomDataxt", "footer",
                "publishField", "publishField_hg", "publish_btn", "comment_btn", "delete_postings_btn" } },
        { "translateList_layout",
            { "list_bg", "header_list", "close_btn", "translate_from_btn", "translate_from_btn.sprache_from_txt" } },
        { "createRoom",
            { "room_hg", "rooms_mov", "rooms_mov.roomname_txt", "rooms_mov.roomdescription_txt", "rooms_mov.roomname_error_txt",
                "rooms_mov.roomdescription_error_txt", "rooms_mov.output_txt", "rooms_mov.cancel_btn", "rooms_mov.create_btn" } },
    };
    for (const auto& need : needs) {
        SCOPED_TRACE(need.layout);
        Layout layout = Layout::load(need.layout);
        // A control that can't be found makes require() throw. The check isn't fatal, so the loop
        // goes on and one run reports every missing control.
        for (const char* control : need.controls)
            EXPECT_NO_THROW(layout.require(control)) << control;
    }
    // The kinds the code relies on: two-frame call button and animated language button are clips
    // (a Button would show its own up/down frames); texts and inputs with the service's limits.
    EXPECT_EQ(Layout::load("roomList_layout").require<Container>("anruff_btn")->totalFrames(), 2);
    EXPECT_GT(Layout::load("translateList_layout").require<Container>("translate_from_btn")->totalFrames(), 1);
    // An input field and the number of characters it must accept at most.
    struct Limit {
        const char* layout;
        const char* input;
        std::size_t maxChars;
    };
    for (const Limit& limit :
        { Limit { "searchList_layout", "inputField", 100 }, Limit { "allroomList_layout", "inputField", 100 },
            Limit { "wall_layout", "publishField", 4000 }, Limit { "createRoom", "rooms_mov.roomname_txt", 100 },
            Limit { "createRoom", "rooms_mov.roomdescription_txt", 1000 } }) {
        // Asked for as a TextField, so the kind is checked along with the name. This call isn't
        // wrapped in a check: an exception here ends the test, and the limits after it go
        // untested.
        auto input = Layout::load(limit.layout).require<TextField>(limit.input);
        EXPECT_TRUE(input->isInput()) << limit.input;
        EXPECT_EQ(input->maxChars(), limit.maxChars) << limit.layout << " " << limit.input;
    }
    // Enter in the wall's field sends: a multi-line field would take the Enter as a line break.
    EXPECT_FALSE(Layout::load("wall_layout").require<TextField>("publishField")->multiline());
}

} // namespace
} // namespace quillo::test
