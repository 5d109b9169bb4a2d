// The menu bar in the whole program on the real servers. A user creates rooms from the bar up to
// the service's quota, finds a new room in the directory and jumps into it; the conference
// server then lists the user in the new room and no longer in the old one. Two users in one
// room: one adds the other as a contact from the room users and sees him online in his room;
// a source language chosen in the bar goes out with the next chat line.

#include "display/Stage.h"
#include "menubar/ListPanel.h"
#include "menubar/QuilloMenueBar.h"
#include "shell/QuilloApp.h"
#include "shell/RoomView.h"
#include "support/qt/AppClient.h"
#include "support/qt/QtTestApplication.h"
#include "support/servers/HttpClient.h"
#include "support/servers/RoomServers.h"
#include "widgets/TouchList.h"
#include "widgets/TouchRoomList.h"
#include "widgets/TouchTranslateList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <sstream>

namespace quillo {
namespace {

using namespace std::chrono_literals;

class Deployment : public test::RoomServers {
public:
    // The participant list of a room as another signed-in user sees it.
    std::string probe(const std::string& as, const std::string& roomId) { return test::probeRoom(web->url(), as, roomId); }
};

bool lists(const std::string& listing, const std::string& name)
{
    return listing.find(" pseudo=" + name + " ") != std::string::npos
        || listing.find(" pseudo=" + name + "\n") != std::string::npos;
}

// Every chat line the shell handed on, as it came (a base of Client, there before the app starts).
struct ReceivedLines {
    std::vector<Value> received;
};

class Client : public ReceivedLines, public test::AppClient {
public:
    Client(const std::string& service, const QString& settings)
        : AppClient(
            { .service = service, .settingsFolder = settings, .trace = [this](std::string_view, const QuilloEvent& event) {
                 if (event.type() == QuilloEvent::RECEIVE_MESSAGE)
                     received.push_back(event.data());
             } })
    {
    }

    QuilloMenueBar* bar() const
    {
        const RoomView* view = app().roomView();
        return view ? dynamic_cast<QuilloMenueBar*>(view->menuBar().get()) : nullptr;
    }
    std::vector<std::string> roomRows() const
    {
        std::vector<std::string> out;
        if (auto* list = bar() ? bar()->touchRoomList() : nullptr) {
            for (std::size_t i = 0; i < list->numItems(); ++i)
                out.push_back(list->itemAt(i)->roomname());
        }
        return out;
    }
    void tapRow(TouchListBase* list, std::size_t index)
    {
        ASSERT_NE(list, nullptr);
        test::runFor(500ms);
        DisplayObject& view = list->rowAt(index)->rowView();
        const Point centre = view.localToGlobal({ view.width() / 2, 48 });
        stage().pointerDown(centre.x, centre.y);
        test::runFor(300ms);
        stage().pointerUp(centre.x, centre.y);
    }
    // The same on the room directory's row, the list looked up after the wait: a reply that
    // came meanwhile may have built a new one.
    void tapRoomRow(std::size_t index)
    {
        test::runFor(500ms);
        TouchListBase* list = bar() ? bar()->touchRoomList() : nullptr;
        ASSERT_NE(list, nullptr);
        ASSERT_LT(index, list->numItems());
        DisplayObject& view = list->rowAt(index)->rowView();
        const Point centre = view.localToGlobal({ view.width() / 2, 48 });
        stage().pointerDown(centre.x, centre.y);
        test::runFor(300ms);
        stage().pointerUp(centre.x, centre.y);
    }
    // Drags the list in strokes that stay over it (and end still) until the row nears its top.
    void scrollToRow(TouchListBase* list, std::size_t index)
    {
        ASSERT_NE(list, nullptr);
        const double top = list->localToGlobal({ 0, 0 }).y;
        for (int stroke = 0; stroke < 40; ++stroke) {
            const double distance
                = std::min(list->rowAt(index)->rowView().localToGlobal({ 0, 0 }).y - top - 20, list->viewHeight() - 100);
            if (distance <= 0)
                return;
            const double from = top + list->viewHeight() - 20;
            stage().pointerDown(240, from);
            for (double y = from; y > from - distance; y -= 10)
                stage().pointerMove(240, y);
            stage().pointerMove(240, from - distance);
            stage().pointerMove(240, from - distance);
            stage().pointerUp(240, from - distance);
            test::runFor(600ms);
        }
        ADD_FAILURE() << "row " << index << " never came into view";
    }
    // Selects the user's row in the open user list. The list is rebuilt whole at each
    // participant update, which may come in the middle of a press: then press again.
    bool selectUser(const std::string& name)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            test::runFor(500ms);
            const std::size_t index = rowOf(name);
            if (index == static_cast<std::size_t>(-1))
                continue;
            DisplayObject& view = bar()->touchList()->rowAt(index)->rowView();
            const Point centre = view.localToGlobal({ view.width() / 2, 48 });
            stage().pointerDown(centre.x, centre.y);
            test::runFor(300ms);
            stage().pointerUp(centre.x, centre.y);
            if (bar()->panel() && bar()->panel()->status() == name)
                return true;
        }
        return false;
    }
    std::size_t rowOf(const std::string& name) const
    {
        auto* list = bar() ? bar()->touchList() : nullptr;
        for (std::size_t i = 0; list && i < list->numItems(); ++i) {
            if (list->itemAt(i)->username() == name)
                return i;
        }
        return static_cast<std::size_t>(-1);
    }
    void createRoom(const std::string& name)
    {
        if (!ui.isShown("createRoom_btn")) {
            ui.tap("rooms_btn");
            ASSERT_TRUE(test::waitUntil([this] { return ui.isShown("createRoom_btn"); }));
        }
        ui.tap("createRoom_btn");
        ui.type("roomname_txt", name);
        ui.type("roomdescription_txt", "made by the bar");
        ui.tap("create_btn");
    }
};

TEST(MenuBarRoomTest, CreateRoomsFromTheBarAndJumpIntoOne)
{
    test::ensureQtApplication();
    Deployment deployment;
    deployment.registerUser("anna");
    deployment.registerUser("carol");
    QTemporaryDir settings;

    Client anna(deployment.web->url(), settings.path() + "/anna");
    anna.logIn("anna");
    ASSERT_TRUE(test::waitUntil([&] { return anna.bar() && anna.ui.isShown("rooms_btn"); })) << "the room view never came";
    QuilloMenueBar* bar = anna.bar();
    test::runFor(1500ms); // the room settles: its video windows come in front of everything

    for (int i = 1; i <= 3; ++i) {
        const std::string name = "Annas " + std::to_string(i);
        anna.createRoom(name);
        ASSERT_TRUE(test::waitUntil([&] {
            auto rows = anna.roomRows();
            return bar->createRoomForm() == nullptr && std::find(rows.begin(), rows.end(), name) != rows.end();
        })) << name
            << " never showed among my rooms";
        EXPECT_EQ(bar->panel()->status(), "my rooms");
    }
    ASSERT_TRUE(lists(deployment.probe("carol", "1"), "anna"));

    // A tap on another of her rooms jumps there: the bar stays, the user is free, the server
    // moves her.
    const auto rows = anna.roomRows();
    const std::size_t target = std::find(rows.begin(), rows.end(), "Annas 2") - rows.begin();
    ASSERT_LT(target, rows.size());
    const std::string roomId = std::to_string(static_cast<long long>(bar->touchRoomList()->itemAt(target)->index()));
    anna.tapRow(bar->touchRoomList(), target);
    ASSERT_TRUE(test::waitUntil([&] { return anna.roomAddress().ends_with("/room" + roomId); })) << anna.roomAddress();
    EXPECT_EQ(anna.bar(), bar) << "a jump keeps the menu bar";
    EXPECT_EQ(bar->activeList(), "");
    EXPECT_EQ(bar->panel(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return lists(deployment.probe("carol", roomId), "anna"); }, 15s));
    EXPECT_FALSE(lists(deployment.probe("carol", "1"), "anna")) << "the old room saw her leave";

    // The next directory announces the room made last and lists every room, the lobby first;
    // a fourth room is refused with the service's quota text.
    // The new room's video windows come in front of everything as the room settles; the
    // directory opened after that lies on top of them.
    ASSERT_TRUE(test::waitUntil([&] { return anna.ui.isShown("rooms_btn"); }));
    test::runFor(1500ms);
    anna.ui.tap("rooms_btn");
    ASSERT_TRUE(test::waitUntil([&] { return anna.roomRows().size() == 4; }));
    EXPECT_EQ(bar->panel()->status(), "room Annas 3 created.");
    EXPECT_EQ(anna.roomRows().front(), "Lobby");
    anna.createRoom("Annas 4");
    ASSERT_TRUE(test::waitUntil([&] { return anna.ui.text("output_txt") == "You can create max 3 rooms."; }));
    anna.ui.tap("cancel_btn");
    EXPECT_EQ(bar->createRoomForm(), nullptr);
}

TEST(MenuBarRoomTest, AContactFromTheRoomUsersAndTheLanguageOfTheNextLine)
{
    test::ensureQtApplication();
    Deployment deployment;
    deployment.registerUser("anna");
    deployment.registerUser("bert");
    QTemporaryDir settings;
    Client anna(deployment.web->url(), settings.path() + "/anna");
    Client bert(deployment.web->url(), settings.path() + "/bert");
    anna.logIn("anna");
    ASSERT_TRUE(test::waitUntil([&] { return anna.bar() && anna.ui.isShown("rooms_btn"); }));
    bert.logIn("bert");
    ASSERT_TRUE(test::waitUntil([&] { return bert.bar() && bert.ui.isShown("rooms_btn"); }));
    QuilloMenueBar* bar = anna.bar();

    // The room users as the chat board's button has the shell show them; bert is among them.
    bar->dispatchEvent(QuilloEvent(QuilloEvent::SHOW_ROOMUSER_LIST, Record { { "receiver", "anna" } }));
    ASSERT_TRUE(test::waitUntil([&] { return anna.rowOf("bert") != static_cast<std::size_t>(-1); })) << "bert never listed";
    ASSERT_TRUE(anna.selectUser("bert"));
    EXPECT_TRUE(anna.ui.isShown("anruff_btn")) << "in the same room: the call button";
    anna.ui.tap("addcontact_btn");
    ASSERT_TRUE(test::waitUntil([&] { return bar->panel() && bar->panel()->status() == "bert is added to contacts."; }));
    anna.ui.tap("close_btn");

    // Her contacts show him online, in the room they share.
    anna.ui.tap("contact_btn");
    ASSERT_TRUE(test::waitUntil([&] { return anna.rowOf("bert") == 0; }));
    EXPECT_EQ(bar->touchList()->itemAt(0)->onlinestatus(), "true");
    EXPECT_EQ(bar->touchList()->itemAt(0)->roomindex(), 1);
    ASSERT_TRUE(anna.selectUser("bert"));
    EXPECT_TRUE(anna.ui.isShown("anruff_btn"));
    EXPECT_FALSE(anna.ui.isShown("find_contact_btn"));
    anna.ui.tap("close_btn");
    ASSERT_EQ(bar->activeList(), "");

    // GERMAN as the language she writes in: her next line carries it to bert.
    bar->dispatchEvent(QuilloEvent(QuilloEvent::SHOW_TRANSLATE_FROM_LIST, Record { { "receiver", "anna" } }));
    ASSERT_NE(bar->touchTranslateList(), nullptr);
    anna.scrollToRow(bar->touchTranslateList(), 29);
    anna.tapRow(bar->touchTranslateList(), 29);
    ASSERT_TRUE(test::waitUntil([&] { return bar->activeList().empty(); }));
    EXPECT_EQ(bar->spracheFrom(), "GERMAN");
    anna.ui.type("inputField", "hallo");
    anna.ui.pressKey();
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(bert.received.begin(), bert.received.end(), [](const Value& line) { return line["msg"] == "hallo"; });
    })) << "bert never got the line";
    const auto line
        = *std::find_if(bert.received.begin(), bert.received.end(), [](const Value& l) { return l["msg"] == "hallo"; });
    EXPECT_EQ(line["spracheFrom"], "GERMAN");
    EXPECT_EQ(line["spracheFromKZ"], "de");
    EXPECT_EQ(line["spracheTo"], "ENGLISH");
    EXPECT_EQ(line["spracheToKZ"], "en");
}

} // namespace
} // namespace quillo

namespace quillo {
namespace {

// In the whole program: the owner of a room switches its video on from the bar's video rooms
// view; the service stores it and the directory marks the room.
TEST(MenuBarRoomTest, TheOwnerSwitchesARoomToAVideoRoomFromTheBar)
{
    test::ensureQtApplication();
    Deployment deployment;
    deployment.registerUser("anna");
    QTemporaryDir settings;
    Client anna(deployment.web->url(), settings.path() + "/anna");
    anna.logIn("anna");
    ASSERT_TRUE(test::waitUntil([&] { return anna.bar() && anna.ui.isShown("rooms_btn"); })) << "the room view never came";
    QuilloMenueBar* bar = anna.bar();
    test::runFor(1500ms);
    anna.createRoom("Annas studio");
    ASSERT_TRUE(test::waitUntil([&] {
        auto rows = anna.roomRows();
        return bar->createRoomForm() == nullptr && std::find(rows.begin(), rows.end(), "Annas studio") != rows.end();
    }));
    const std::string studio = std::to_string(static_cast<long long>(bar->touchRoomList()->itemAt(0)->index()));

    anna.ui.tap("roomVideo_btn");
    ASSERT_TRUE(test::waitUntil([&] { return bar->activeList() == "videorooms" && anna.roomRows().size() == 1; }));
    anna.tapRoomRow(0);
    ASSERT_TRUE(test::waitUntil([&] {
        return bar->panel()->status() == "video on: all see each other" && bar->touchRoomList()
            && bar->touchRoomList()->numItems() == 1 && bar->touchRoomList()->itemAt(0)->video();
    })) << bar->panel()->status();
    test::runFor(500ms);
    QDir().mkpath(QUILLO_SCREENSHOT_DIR);
    anna.saveScreenshot(std::string(QUILLO_SCREENSHOT_DIR) + "/video-rooms-view.png");
    test::HttpClient http(deployment.web->url());
    EXPECT_EQ(http.post("connections/loadroom.php", { { "roomid", studio } }).form("video"), "1");

    // The whole directory marks it.
    anna.ui.tap("close_btn");
    ASSERT_TRUE(test::waitUntil([&] { return anna.ui.isShown("rooms_btn"); }));
    anna.ui.tap("rooms_btn");
    ASSERT_TRUE(test::waitUntil([&] { return anna.roomRows().size() == 2; }));
    bool marked = false;
    for (std::size_t i = 0; i < bar->touchRoomList()->numItems(); ++i) {
        const auto row = bar->touchRoomList()->itemAt(i);
        EXPECT_EQ(row->video(), row->roomname() == "Annas studio") << row->roomname();
        marked = marked || row->video();
    }
    EXPECT_TRUE(marked);
    test::runFor(500ms);
    anna.saveScreenshot(std::string(QUILLO_SCREENSHOT_DIR) + "/video-room-in-directory.png");
}

} // namespace
} // namespace quillo
