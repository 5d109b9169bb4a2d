// Every panel of the menu bar drawn by the Qt renderer with the real fonts, at 480 × 800 and at
// 1280 × 800, filled as a user would see it. Each picture is saved for a person to look at and
// checked for what must show: the panel covers the screen and the bar, its list is drawn, and
// nothing of it falls off the screen.

#include "menubar/CreateRoomForm.h"
#include "menubar/ListPanel.h"
#include "menubar/QuilloMenueBar.h"

#include "display/Stage.h"
#include "model/ParticipantMap.h"
#include "model/QuilloEvent.h"
#include "model/RoomScreen.h"
#include "qt/QtRenderer.h"
#include "qt/QtTextMetrics.h"
#include "support/client/FakePlatform.h"
#include "support/client/UiDriver.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <functional>

namespace quillo::test {
namespace {

// Built on the first call and then shared by all tests of the process. QGuiApplication keeps
// references to argc and argv, so they are static and outlive the call. The platform variable is
// set first because the constructor reads it. The object is not deleted.
QGuiApplication& offscreenApp()
{
    static int argc = 1;
    static char name[] = "menubar_screenshot_tests";
    static char* argv[] = { name, nullptr };
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

// Room "1" gives the Lobby's details and any other id gives those of Berts corner, so erik in room
// "4" gets the latter. free becomes the online status; only carl is passed as not free.
UserPtr person(const std::string& id, const std::string& name, const std::string& room, bool free = true)
{
    auto someone = std::make_shared<QuilloUser>(id, name);
    someone->room = room;
    someone->roomname = room == "1" ? "Lobby" : "Berts corner";
    someone->roomowner = room == "1" ? "quillo" : "bert";
    someone->roomdescription = room == "1" ? "everyone starts here" : "jazz and tea";
    someone->onlineStatus = free;
    return someone;
}

// The parameter is the screen's width and height in pixels.
class MenuBarScreenshots : public ::testing::TestWithParam<std::pair<int, int>> {
protected:
    void SetUp() override
    {
        // The application comes first, as Qt's font and drawing classes need one.
        offscreenApp();
        setTextMetrics(metrics);
        QDir().mkpath(QUILLO_SCREENSHOT_DIR);
        const auto [width, height] = GetParam();
        // Stage, clock and platform are fakes, so the test sets the time and no server is
        // involved: each reply is an event that send() hands to the bar.
        fake = std::make_unique<FakePlatform>(width, height);
        user = std::make_shared<QuilloUser>("7", "anna");
        bar = std::make_shared<QuilloMenueBar>(user, fake->platform());
        fake->stage->addChild(bar);
        send(QuilloEvent::SCALE_CHANGED, Record { { "xmore", width }, { "ymore", height } });
        send(QuilloEvent::ENTER_ROOM,
            Record { { "id", "1" }, { "roomname", "Lobby" }, { "roomowner", "anna" }, { "totalRoomUser", 4 } });
        auto map = std::make_shared<ParticipantMap>();
        int id = 7;
        // The keys run from k7 to k11, because id is raised after each use. dora is also on the
        // ban list sent next, and erik is in another room, so the lists show more than one kind of
        // row.
        for (const auto& someone : { person("7", "anna", "1"), person("8", "bert", "1"), person("9", "carl", "1", false),
                 person("10", "dora", "1"), person("11", "erik", "4") })
            map->put("k" + std::to_string(id++), someone);
        send(QuilloEvent::RECEIVE_GET_BANNED_USER,
            Record { { "allBannedUsers", List { Record { { "username", "dora" }, { "banner", "anna" } } } } });
        // One map serves both as the list of the room and as the list of all users.
        send(QuilloEvent::RECEIVE_USERLIST_UPDATE, map);
        send(QuilloEvent::RECEIVE_ALLUSERLIST_UPDATE, map);
    }
    // The bar leaves the stage before it is released, and the metrics set in SetUp are taken back
    // last so that they do not carry over into another test.
    void TearDown() override
    {
        bar->removeFromParent();
        bar.reset();
        setTextMetrics(nullptr);
    }
    void send(const char* type, Value data = Record {}) { bar->dispatchEvent(QuilloEvent(type, std::move(data))); }
    std::string size() const { return std::to_string(GetParam().first) + "x" + std::to_string(GetParam().second); }

    QImage shoot(const std::string& name)
    {
        // This moves the fake clock only, so the pictures do not depend on the speed of the
        // machine.
        fake->clock.advance(500); // the lists' indicators fade, animations come to rest
        QImage image = renderer.renderToImage(*fake->stage);
        // A failed save is recorded, but the picture is still returned for the checks that follow.
        EXPECT_TRUE(image.save(QString::fromStdString(std::string(QUILLO_SCREENSHOT_DIR) + "/" + name + "-" + size() + ".png")));
        return image;
    }
    // The open panel reaches every edge: nothing of the bar beneath shows through, and every
    // control of the panel that shows lies on the screen.
    void expectCovering(const QImage& image)
    {
        // Guards the uses of the panel below; on failure it leaves this helper, not the calling
        // test.
        ASSERT_NE(bar->panel(), nullptr);
        const double width = GetParam().first, height = GetParam().second;
        // Four points just inside the corners and one in the middle, 100 above the lower edge: at
        // 480 x 800 these are (2,2), (477,2), (2,797), (477,797) and (240,700).
        for (auto [x, y] : { std::pair { 2.0, 2.0 }, std::pair { width - 3, 2.0 }, std::pair { 2.0, height - 3 },
                 std::pair { width - 3, height - 3 }, std::pair { width / 2, height - 100 } }) {
            // The object hit must belong to the panel's own tree. A hit on the bar, or no hit at
            // all, means the panel leaves a gap there.
            auto hit = fake->stage->hitTest({ x, y });
            EXPECT_TRUE(hit && bar->panel()->root().contains(*hit)) << "at " << x << ", " << y;
        }
        // Only direct children are measured; hidden ones and those without a name are passed over.
        // The limits allow one pixel of slack.
        for (const auto& child : bar->panel()->root().children()) {
            if (!child->visible() || child->name().empty())
                continue;
            const Rect bounds = child->getBounds(nullptr);
            EXPECT_GE(bounds.x, -1) << child->name();
            EXPECT_LE(bounds.x + bounds.width, width + 1) << child->name();
            EXPECT_LE(bounds.y + bounds.height, height + 1) << child->name();
        }
        EXPECT_FALSE(image.isNull());
    }

    // Must stay above renderer, which is initialised from it; members are built in the order of
    // declaration.
    std::shared_ptr<QtTextMetrics> metrics = std::make_shared<QtTextMetrics>();
    QtRenderer renderer { metrics };
    std::unique_ptr<FakePlatform> fake;
    UserPtr user;
    std::shared_ptr<QuilloMenueBar> bar;
};

TEST_P(MenuBarScreenshots, TheBar)
{
    QImage image = shoot("bar");
    // On a wide screen the bar spans the left pane only (RoomScreen).
    const RoomScreen screen = RoomScreen::of(GetParam().first, GetParam().second);
    const double side = screen.barWidth / 6.0;
    // The height of the buttons' centres. With a bar 480 wide, side is 80 and y is 800 - 80 - 110
    // + 40 = 650, while the centres lie at x = 40, 120 and so on up to 440.
    const int y = static_cast<int>(GetParam().second - side - 110 + side / 2);
    // The six buttons sit side by side along the bottom: each one's centre is drawn.
    for (int k = 0; k < 6; ++k) {
        QColor centre = image.pixelColor(static_cast<int>(side * k + side / 2), y);
        EXPECT_NE(centre, QColor(Qt::black)) << k;
    }
}

TEST_P(MenuBarScreenshots, EveryPanel)
{
    // The name serves as the picture's file name and as the trace text of a failure; open brings
    // the panel up and fills it.
    struct Panel {
        const char* name;
        std::function<void()> open;
    };
    // These records stand for contacts, for search results and, with the first one alone, for the
    // ban list. The open functions capture them by reference, so they must outlive the panels
    // vector.
    List contacts { Record { { "username", "bert" }, { "PeerID", "b" } }, Record { { "username", "erik" }, { "PeerID", "e" } },
        Record { { "username", "otto" }, { "PeerID", "o" } } };
    List rooms;
    // The rows differ on purpose: 1 is the Lobby, 2 and 5 have video, and 3 belongs to dora, who
    // is on the ban list.
    for (int i = 1; i <= 12; ++i)
        rooms.push_back(Record { { "id", std::to_string(i) }, { "type", "0" }, { "privacy", "0" },
            { "owner", i == 3 ? "dora" : "bert" }, { "description", "room number " + std::to_string(i) },
            { "roomname", i == 1 ? "Lobby" : "Room " + std::to_string(i) }, { "video", i == 2 || i == 5 ? "1" : "0" } });
    List wall {
        Record { { "id", "31" }, { "user", "bert" }, { "nachricht", "Welcome to the wall of this room. Write something nice." },
            { "time", "today 12:30" }, { "messageart", "0" }, { "totalcomments", "2" } },
        Record { { "id", "32" }, { "user", "carl" }, { "nachricht", "A second, shorter posting." }, { "time", "today 12:45" },
            { "messageart", "0" }, { "totalcomments", "0" } },
    };
    // Most entries first ask for the panel and then deliver the service's reply, the order in
    // which the bar gets them in use. The room users need no reply, since SetUp has already sent
    // the user lists.
    const std::vector<Panel> panels {
        { "room-users", [&] { send(QuilloEvent::SHOW_ROOMUSER_LIST); } },
        { "chat-partners",
            [&] {
                send(QuilloEvent::SHOW_CHATER_LIST);
                send(QuilloEvent::RECEIVE_MESSAGE, Record { { "fromUser", "dora" }, { "msgMode", "private" } });
            } },
        { "contacts",
            [&] {
                bar->onShowContacts();
                send(QuilloEvent::RECEIVE_FRIENDS, Record { { "allFriends", contacts } });
            } },
        { "user-search",
            [&] {
                bar->onShowSearchUsers();
                send(QuilloEvent::FIND_SEARCHED_USERS, Record { { "findedUsers", contacts } });
            } },
        { "ban-list",
            [&] {
                bar->onShowBannedUsers();
                send(QuilloEvent::RECEIVE_LOAD_BANNED_USERS, Record { { "allBannedUsers", List { contacts[0] } } });
            } },
        { "rooms",
            [&] {
                bar->onShowRooms();
                send(QuilloEvent::FIND_ROOMS, Record { { "allRooms", rooms } });
            } },
        { "wall",
            [&] {
                send(QuilloEvent::SHOW_ROOM_WALL);
                send(QuilloEvent::LOAD_ROOM_WALL, Record { { "allMessages", wall } });
            } },
        { "languages", [&] { send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST); } },
    };
    // The panels share one bar, so each is closed before the next opens. If one stays open the
    // test stops, as the following pictures would show the wrong state.
    for (const auto& panel : panels) {
        SCOPED_TRACE(panel.name);
        panel.open();
        expectCovering(shoot(panel.name));
        bar->closeList();
        ASSERT_EQ(bar->panel(), nullptr);
    }
}

TEST_P(MenuBarScreenshots, TheCreateRoomForm)
{
    bar->onShowRooms();
    send(QuilloEvent::FIND_ROOMS, Record { { "allRooms", List {} } });
    UiDriver ui(*fake->stage);
    ui.tap("createRoom_btn");
    // Two letters are too short for a room name, so tapping create brings up the error text
    // instead of sending the form.
    ui.type("roomname_txt", "ab");
    ui.tap("create_btn");
    // The picture is taken before the checks, so there is one to look at even when they fail.
    shoot("create-room");
    ASSERT_NE(bar->createRoomForm(), nullptr);
    // Only the form's box is measured, and it has to fit the height of the screen with the error
    // showing.
    const Rect box = bar->createRoomForm()->root().find("rooms_mov")->getBounds(nullptr);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.y + box.height, GetParam().second);
    EXPECT_EQ(ui.text("roomname_error_txt"), CreateRoomForm::kNameTooShort);
}

// The name function gives suffixes such as 480x800, which also keeps to the letters and digits
// that GoogleTest allows in test names.
INSTANTIATE_TEST_SUITE_P(Sizes, MenuBarScreenshots, ::testing::Values(std::pair { 480, 800 }, std::pair { 1280, 800 }),
    [](const auto& param) { return std::to_string(param.param.first) + "x" + std::to_string(param.param.second); });

} // namespace
} // namespace quillo::test
