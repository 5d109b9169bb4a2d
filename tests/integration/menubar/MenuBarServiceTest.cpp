// The menu bar against the real quillo-web on loopback: the bar and the web-service client on
// the Qt platform (offscreen), the requests of the bar carried to the service and its replies
// carried back by the routes the shell runs for the menu bar. Rooms (create, quota, directory,
// delete), contacts, the user search, bans and the wall, with the service's state checked over
// HTTP.

// Before any Qt header: Qt's "emit" keyword would rename the components' own emit().
#include "menubar/ListPanel.h"
#include "menubar/QuilloMenueBar.h"
#include "webservice/QuilloDataBase.h"

#include "common/FormCodec.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "qt/QtPlatform.h"
#include "qt/QtTimers.h"
#include "platform/PugiXml.h"
#include "support/client/UiDriver.h"
#include "support/qt/QtTestApplication.h"
#include "support/servers/HttpClient.h"
#include "support/servers/ServerProcess.h"
#include "widgets/TouchList.h"
#include "widgets/TouchRoomList.h"
#include "widgets/TouchWallList.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// All accounts made by registered() share this password; later requests identify the user by
// token.
constexpr const char* kPassword = "correct horse";

// The id and token come from the service's reply to the registration, while name and peer are
// chosen by the test.
struct Account {
    std::string name;
    std::string id;
    std::string token;
    std::string peer;
};

// One user's client: stage, Qt platform, the web-service client and the menu bar, joined as
// the shell joins them for the menu bar.
class Client {
public:
    Client(const Account& account, const Record& configuration, const QString& settings, const Record& room)
        : m_stage(std::make_shared<Stage>(480, 800))
        , ui(*m_stage)
    {
        // Each client has its own settings folder, and the synthetic devices spare the test a real
        // camera and microphone.
        QtPlatform::Options options;
        options.settingsFolder = settings;
        options.media = { "synthetic", "synthetic" };
        m_platform = std::make_unique<QtPlatform>(*m_stage, m_timers, options);
        m_room = room;
        m_dataBase = std::make_shared<QuilloDataBase>(m_platform->platform().http);
        // The client gets its token and then its configuration before the bar exists, so it is
        // ready for the first request the bar may make.
        m_dataBase->setToken(account.token);
        m_dataBase->dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_DATA_BASE, configuration));

        auto user = std::make_shared<QuilloUser>(account.id, account.name);
        user->PeerID = account.peer;
        bar = std::make_shared<QuilloMenueBar>(user, m_platform->platform());
        m_stage->addChild(bar);
        // The routes are laid before the bar gets its first events, so a request it makes in
        // answer to them already reaches the service.
        route();
        bar->dispatchEvent(QuilloEvent(QuilloEvent::SCALE_CHANGED, Record { { "xmore", 480 }, { "ymore", 800 } }));
        // The room record names its owner "owner" but the bar is given "roomowner" as well. The
        // field is added to a copy; m_room keeps the original record, from which the wall requests
        // are built.
        Record enter = room;
        enter.set("roomowner", room["owner"]);
        bar->dispatchEvent(QuilloEvent(QuilloEvent::ENTER_ROOM, enter));
    }
    // The order matters. The routes go first, so no reply is passed to a bar being taken down. The
    // web-service client uses the platform's HTTP and so goes before the platform. The stage and
    // the timers, which the platform was built on, are plain members and are destroyed after this
    // body.
    ~Client()
    {
        m_routes.clear();
        bar->removeFromParent();
        bar.reset();
        m_dataBase.reset();
        m_platform.reset();
    }

    // A row pressed long enough to be highlighted, then released. The list is looked up after
    // the wait: a timed refresh may have built a new one meanwhile.
    void tapRow(const std::function<TouchListBase*()>& listNow, std::size_t index)
    {
        runFor(500ms); // a list just built fades its indicator out before it takes taps
        // A null list or an index beyond the rows fails here, before the row is touched. Such a
        // failure ends this helper only, and the wait after it in the test then runs out.
        TouchListBase* list = listNow();
        ASSERT_NE(list, nullptr);
        ASSERT_LT(index, list->numItems());
        DisplayObject& view = list->rowAt(index)->rowView();
        // The point is half way across the row and 48 below its top, converted from the row's
        // coordinates to those of the stage, because the pointer events are given in stage
        // coordinates.
        const Point centre = view.localToGlobal({ view.width() / 2, 48 });
        m_stage->pointerDown(centre.x, centre.y);
        // The event loop runs while the pointer is down, so the timers that highlight the row can
        // fire before the release.
        runFor(300ms);
        m_stage->pointerUp(centre.x, centre.y);
    }
    std::string status() const { return bar->panel() ? bar->panel()->status() : std::string("<no panel>"); }
    // Gives an empty vector both when there is no room list and when the list has no rows. The
    // names come in the order shown, so a test can compare the front row or the whole list.
    std::vector<std::string> roomRows() const
    {
        std::vector<std::string> out;
        if (auto* list = bar->touchRoomList()) {
            for (std::size_t i = 0; i < list->numItems(); ++i)
                out.push_back(list->itemAt(i)->roomname());
        }
        return out;
    }
    // The user names of whichever user list is open, be it contacts, search results or bans. As
    // with the rooms, no list and an empty list look the same.
    std::vector<std::string> userRows() const
    {
        std::vector<std::string> out;
        if (auto* list = bar->touchList()) {
            for (std::size_t i = 0; i < list->numItems(); ++i)
                out.push_back(list->itemAt(i)->username());
        }
        return out;
    }
    // The texts of the postings, or of the comments while a posting's comments are open, from the
    // top row down.
    std::vector<std::string> wallRows() const
    {
        std::vector<std::string> out;
        if (auto* list = bar->touchWallList()) {
            for (std::size_t i = 0; i < list->numItems(); ++i)
                out.push_back(list->itemAt(i)->nachricht());
        }
        return out;
    }
    Stage& stage() { return *m_stage; }
    // The way into the web-service client for the routes, and for a test that wants to send a
    // request without going through the bar.
    void toDataBase(const char* type, Value data) { m_dataBase->dispatchEvent(QuilloEvent(type, std::move(data))); }

    std::shared_ptr<QuilloMenueBar> bar;

private:
    // The shell's routes for the menu bar's requests to the web service and back.
    void route()
    {
        // These requests go on unchanged, with the same type and the same data. A new request of
        // the bar has to be added here or the service does not hear of it.
        for (const char* request : { QuilloEvent::LOAD_FRIENDS, QuilloEvent::SEARCH_USERS, QuilloEvent::ADD_FRIEND,
                 QuilloEvent::DELETE_FRIEND, QuilloEvent::LOAD_ROOMS, QuilloEvent::ADD_ROOM, QuilloEvent::DELETE_ROOM,
                 QuilloEvent::SET_ROOM_VIDEO, QuilloEvent::DELETE_ROOM_WALL, QuilloEvent::DELETE_BANN_USER,
                 QuilloEvent::LOAD_BANN_USER, QuilloEvent::GET_BANN_USER }) {
            // request is captured by value, since the loop variable is gone by the time the
            // handler runs.
            m_routes += bar->on<QuilloEvent>(
                request, [this, request](const QuilloEvent& event) { toDataBase(request, event.data()); });
        }
        // The bar's event brings only the text, the user and perhaps a nachrichtID; the room's
        // details are filled in from m_room. An absent nachrichtID is sent as an empty string.
        m_routes += bar->on<QuilloEvent>(QuilloEvent::ADD_ROOM_WALL, [this](const QuilloEvent& event) {
            toDataBase(QuilloEvent::ADD_ROOM_WALL,
                Record { { "roomID", m_room["id"] }, { "roomname", m_room["roomname"] }, { "roomowner", m_room["owner"] },
                    { "nachricht", event.data()["nachricht"] }, { "user", event.data()["user"] },
                    { "nachrichtID", event.data()["nachrichtID"].isNothing() ? Value("") : event.data()["nachrichtID"] } });
        });
        // The type changes on the way: the bar's ROOM_WALL_UPDATE is LOAD_ROOM_WALL for the
        // web-service client. In the table below LOAD_ROOM_WALL is also what the bar receives as
        // the result, so the same name is a request on one side and a reply on the other.
        m_routes += bar->on<QuilloEvent>(QuilloEvent::ROOM_WALL_UPDATE,
            [this](const QuilloEvent& event) { toDataBase(QuilloEvent::LOAD_ROOM_WALL, wallQuery(event.data())); });
        // Each pair gives the result's type at the web-service client and the type under which the
        // bar gets it. Two are renamed: FIND_FRIENDS becomes RECEIVE_FRIENDS and ROOM_WALL_LOADED
        // becomes LOAD_ROOM_WALL. The others keep their type.
        const std::pair<const char*, const char*> results[] = {
            { QuilloEvent::FIND_FRIENDS, QuilloEvent::RECEIVE_FRIENDS },
            { QuilloEvent::FIND_SEARCHED_USERS, QuilloEvent::FIND_SEARCHED_USERS },
            { QuilloEvent::RECEIVE_ADD_FRIEND, QuilloEvent::RECEIVE_ADD_FRIEND },
            { QuilloEvent::RECEIVE_DELETE_FRIEND, QuilloEvent::RECEIVE_DELETE_FRIEND },
            { QuilloEvent::FIND_ROOMS, QuilloEvent::FIND_ROOMS },
            { QuilloEvent::ROOM_CREATED, QuilloEvent::ROOM_CREATED },
            { QuilloEvent::ROOM_DELETED, QuilloEvent::ROOM_DELETED },
            { QuilloEvent::ROOM_VIDEO_SET, QuilloEvent::ROOM_VIDEO_SET },
            { QuilloEvent::ROOM_WALL_LOADED, QuilloEvent::LOAD_ROOM_WALL },
            { QuilloEvent::ROOM_WALL_ADDED, QuilloEvent::ROOM_WALL_ADDED },
            { QuilloEvent::POSTING_DELETED, QuilloEvent::POSTING_DELETED },
            { QuilloEvent::RECEIVE_ADD_BANNED_USERS, QuilloEvent::RECEIVE_ADD_BANNED_USERS },
            { QuilloEvent::RECEIVE_DELETE_BANNED_USER, QuilloEvent::RECEIVE_DELETE_BANNED_USER },
            { QuilloEvent::RECEIVE_LOAD_BANNED_USERS, QuilloEvent::RECEIVE_LOAD_BANNED_USERS },
            { QuilloEvent::RECEIVE_GET_BANNED_USER, QuilloEvent::RECEIVE_GET_BANNED_USER },
        };
        for (const auto& [result, forwarded] : results) {
            // The type is copied into the handler, which outlives the table. The handler tests bar
            // because a reply may come when the bar has already been released.
            m_routes += m_dataBase->on<QuilloEvent>(result, [this, type = forwarded](const QuilloEvent& event) {
                if (bar)
                    bar->dispatchEvent(QuilloEvent(type, event.data()));
            });
        }
    }
    // Always yields all three fields. A payload with only nachrichtID "31" in room "1" gives
    // roomID "1", nachrichtID "31" and an empty searchword.
    Record wallQuery(const Value& payload) const
    {
        auto orEmpty = [&](const char* field) { return payload[field].isNothing() ? Value("") : payload[field]; };
        return Record { { "roomID", m_room["id"] }, { "nachrichtID", orEmpty("nachrichtID") },
            { "searchword", orEmpty("searchword") } };
    }

    std::shared_ptr<Stage> m_stage;
    // Declared before the platform, which is handed both the stage and the timers, so that they
    // are still there when the platform is destroyed.
    QtTimers m_timers;
    std::unique_ptr<QtPlatform> m_platform;
    std::shared_ptr<QuilloDataBase> m_dataBase;
    Record m_room;
    Subscriptions m_routes;

public:
    // Built in the initialiser list from *m_stage, so it has to stay below m_stage in the class.
    UiDriver ui;
};

// One service with one database serves the whole suite, so what a test creates is still there for
// the next. That is why each test registers names of its own, and why checks on the full directory
// must allow for rooms left by others.
class MenuBarServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ensureQtApplication();
        s_data = new QTemporaryDir();
        const std::string dir = s_data->path().toStdString();
        // Port 0 lets the system pick a free one, so parallel runs do not collide; the address is
        // then asked of the process. Database and secret file lie in the temporary folder, so each
        // run starts with an empty service.
        s_web = new ServerProcess(QUILLO_WEB_BINARY,
            { "serve", "--listen", "127.0.0.1:0", "--db", "sqlite:" + dir + "/q.db", "--secret-file", dir + "/secret" });
        s_http = new HttpClient(s_web->url());
        auto document = s_http->get("xml/data.xml");
        auto root = PugiXml().parseRoot(document.body);
        ASSERT_TRUE(root) << document.body;
        // The attributes of the document's root element, name by name, are the configuration that
        // each client is given.
        s_configuration = new Record;
        for (const auto& [name, value] : root->attributes)
            s_configuration->set(name, value);
    }
    // Released in the reverse order of creation: the server goes before the temporary folder that
    // holds its database.
    static void TearDownTestSuite()
    {
        delete s_configuration;
        delete s_http;
        delete s_web;
        delete s_data;
    }

    // Registers over HTTP, without a client or a bar. The peer is made from the name, so
    // "annabans" gets "annabans-device". A refused registration is recorded, and the account is
    // returned with whatever id and token the reply held.
    static Account registered(const std::string& name)
    {
        const std::string peer = name + "-device";
        auto reply = s_http->post("api/register",
            { { "pseudo", name }, { "pass", kPassword }, { "peerID", peer }, { "realname", "" }, { "tel", "" }, { "adr", "" } });
        EXPECT_EQ(reply.form("status"), "ok") << reply.body;
        return { name, reply.form("id"), reply.form("token"), peer };
    }
    // Asks the service directly as this user, to check or prepare its state independently of the
    // bar. fields is taken by value so that the token can be added without changing the caller's
    // list.
    static HttpReply as(const Account& account, const std::string& path, std::vector<std::pair<std::string, std::string>> fields)
    {
        fields.emplace_back("token", account.token);
        return s_http->post(path, fields);
    }
    // The settings folder carries the account's name, so two clients in one test do not share
    // settings. The Lobby is described as owned by the account itself, so each client acts as the
    // owner of the room it is in.
    std::unique_ptr<Client> client(const Account& account)
    {
        const QString settings = s_data->path() + "/settings-" + QString::fromStdString(account.name);
        const Record lobby { { "id", "1" }, { "type", "0" }, { "privacy", "0" }, { "owner", account.name },
            { "roomname", "Lobby" }, { "description", "everyone starts here" }, { "totalRoomUser", 2 } };
        return std::make_unique<Client>(account, *s_configuration, settings, lobby);
    }

    // Plain pointers, filled and released by the suite's own set-up and tear-down, so the order of
    // destruction is explicit.
    static inline QTemporaryDir* s_data = nullptr;
    static inline ServerProcess* s_web = nullptr;
    static inline HttpClient* s_http = nullptr;
    static inline Record* s_configuration = nullptr;
};

TEST_F(MenuBarServiceTest, CreateRoomsUpToTheQuotaThenDeleteOne)
{
    const Account anna = registered("annaroom");
    auto app = client(anna);
    app->ui.tap("rooms_btn");
    ASSERT_TRUE(waitUntil([&] { return !app->roomRows().empty(); })) << "the directory shows with the service's rooms";
    EXPECT_EQ(app->roomRows().front(), "Lobby");

    // The quota is three rooms: passes 1 to 3 must succeed and pass 4 must be refused.
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "Annas room " + std::to_string(i);
        // After a room is created the view may no longer offer the button, so the directory is
        // opened again when needed.
        if (!app->ui.isShown("createRoom_btn")) {
            app->ui.tap("rooms_btn");
            ASSERT_TRUE(waitUntil([&] { return app->ui.isShown("createRoom_btn"); }));
        }
        app->ui.tap("createRoom_btn");
        app->ui.type("roomname_txt", name);
        app->ui.type("roomdescription_txt", "room number " + std::to_string(i));
        app->ui.tap("create_btn");
        if (i <= 3) {
            // Success shows in two steps: the form closes, then the list is loaded again with the
            // new room in it.
            ASSERT_TRUE(waitUntil([&] { return app->bar->createRoomForm() == nullptr; })) << name;
            ASSERT_TRUE(waitUntil([&] {
                auto rows = app->roomRows();
                return std::find(rows.begin(), rows.end(), name) != rows.end();
            })) << "my rooms list the new room";
            EXPECT_EQ(app->status(), "my rooms");
            EXPECT_EQ(app->bar->createdRoom(), std::optional<std::string>(name));
        } else {
            // The refusal appears in the form, which stays open and has to be cancelled by hand.
            ASSERT_TRUE(waitUntil([&] { return app->ui.text("output_txt") == "You can create max 3 rooms."; }));
            app->ui.tap("cancel_btn");
        }
    }
    // Asks the service itself, so the refused fourth room is proved not to have been stored.
    // Replies are form fields, so the count is compared as text.
    auto mine = as(anna, "api/rooms", { { "owner", anna.name }, { "searchword", "" } });
    EXPECT_EQ(mine.form("cant"), "3") << mine.body;

    // A taken name.
    app->ui.tap("rooms_btn");
    ASSERT_TRUE(waitUntil([&] { return app->ui.isShown("createRoom_btn"); }));
    EXPECT_EQ(app->status(), "") << "the announcement ended with the directory's close";
    app->ui.tap("createRoom_btn");
    app->ui.type("roomname_txt", "Lobby");
    app->ui.type("roomdescription_txt", "again");
    app->ui.tap("create_btn");
    // Either message is right here: the name is taken and the quota is also used up, and the test
    // does not fix which of the two the service checks first.
    ASSERT_TRUE(waitUntil([&] {
        return app->ui.text("output_txt") == "Roomname Lobbyexists."
            || app->ui.text("output_txt") == "You can create max 3 rooms.";
    }));
    app->ui.tap("cancel_btn");

    // The delete view: one tap on an own room deletes it at the service.
    app->ui.tap("rooms_btn");
    ASSERT_TRUE(waitUntil([&] { return app->ui.isShown("deleteRoom_btn"); }));
    app->ui.tap("deleteRoom_btn");
    // The three rooms made above and nothing else; the Lobby is not among the rooms that can be
    // deleted.
    ASSERT_TRUE(waitUntil([&] { return app->roomRows().size() == 3; }));
    EXPECT_EQ(app->bar->activeList(), "deleterooms");
    // The list is passed as a function because tapRow waits first and the list may be rebuilt in
    // that time.
    app->tapRow([&] { return app->bar->touchRoomList(); }, 0);
    ASSERT_TRUE(waitUntil([&] { return app->roomRows().size() == 2; })) << "the delete view reloads without the room";
    EXPECT_EQ(as(anna, "api/rooms", { { "owner", anna.name }, { "searchword", "" } }).form("cant"), "2");
}

// The owner's video switch: the video rooms view lists the own rooms; a tap switches a room's
// video at the service and the row says so; other people's rooms and the Lobby are not in it.
TEST_F(MenuBarServiceTest, TheOwnerSwitchesARoomsVideoAndTheDirectoryShowsIt)
{
    const Account anna = registered("annavideo");
    const Account bert = registered("bertvideo");
    // Both rooms are made straight at the service, so this test depends on the bar only for the
    // video switch.
    for (const Account* owner : { &anna, &bert }) {
        ASSERT_EQ(as(*owner, "api/rooms/create",
                      { { "owner", owner->name }, { "roomname", owner->name + " studio" }, { "type", "0" }, { "privacy", "0" },
                          { "description", "cameras" } })
                      .form("status"),
            "ok");
    }
    auto app = client(anna);
    app->ui.tap("rooms_btn");
    ASSERT_TRUE(waitUntil([&] { return app->ui.isShown("roomVideo_btn"); }));
    app->ui.tap("roomVideo_btn");
    // Compares the whole list, so bert's room or the Lobby turning up in it would fail.
    ASSERT_TRUE(waitUntil([&] { return app->roomRows() == std::vector<std::string> { "annavideo studio" }; }));
    EXPECT_EQ(app->bar->activeList(), "videorooms");
    EXPECT_EQ(app->status(), "tap a room to switch its video");
    // Checks that a list exists, because it may be gone during a reload. It then reads row 0, so a
    // caller that cannot be sure of a row must check the count first, as the wait further down
    // does.
    auto videoOfRow = [&] { return app->bar->touchRoomList() && app->bar->touchRoomList()->itemAt(0)->video(); };
    EXPECT_FALSE(videoOfRow());

    app->tapRow([&] { return app->bar->touchRoomList(); }, 0);
    ASSERT_TRUE(waitUntil([&] { return app->status() == "video on: all see each other"; })) << app->status();
    ASSERT_TRUE(waitUntil(videoOfRow)) << "the view reloads with the room's new setting";
    // Reads a room's video setting from the service. An empty owner asks for the whole directory,
    // and each row holds the columns in the order requested: name, then video. The result is ""
    // for a room without a value and "<no room>" for one not listed, so the cases stay distinct
    // when a check fails.
    auto studioVideo = [&](const Account& asker, const std::string& name) {
        for (auto& row :
            form::readCountedList(form::decode(as(asker, "api/rooms", { { "owner", "" }, { "searchword", "" } }).body).fields,
                { "roomname", "video" })) {
            if (row[0] == name)
                return row[1].value_or("");
        }
        return std::string("<no room>");
    };
    EXPECT_EQ(studioVideo(anna, "annavideo studio"), "1");
    EXPECT_EQ(studioVideo(anna, "bertvideo studio"), "0") << "only the tapped room";

    // The whole directory marks the video room; tapping a row there still enters it.
    app->ui.tap("close_btn");
    app->ui.tap("rooms_btn");
    // At least the Lobby and the two studios; rooms left by other tests of the suite may be listed
    // too.
    ASSERT_TRUE(waitUntil([&] { return app->roomRows().size() >= 3; }));
    EXPECT_EQ(app->bar->activeList(), "rooms");
    // The pointer is used only in the loop below, with no waiting in between, since a reload could
    // replace the list.
    auto* list = app->bar->touchRoomList();
    // Checks both directions at once: the studio must be marked and no other room may be.
    for (std::size_t i = 0; i < list->numItems(); ++i)
        EXPECT_EQ(list->itemAt(i)->video(), list->itemAt(i)->roomname() == "annavideo studio") << list->itemAt(i)->roomname();

    // Switched off again from the view.
    app->ui.tap("roomVideo_btn");
    // The row count is tested before videoOfRow, so the longer directory list that is still open
    // cannot satisfy the wait.
    ASSERT_TRUE(waitUntil([&] { return app->roomRows().size() == 1 && videoOfRow(); }));
    app->tapRow([&] { return app->bar->touchRoomList(); }, 0);
    ASSERT_TRUE(waitUntil([&] { return app->status() == "video off"; })) << app->status();
    // Asks the service again on each try until the new value has been stored.
    EXPECT_TRUE(waitUntil([&] { return studioVideo(anna, "annavideo studio") == "0"; }));
}

TEST_F(MenuBarServiceTest, SearchAddAndRemoveAContact)
{
    const Account anna = registered("annacontacts");
    const Account bert = registered("bertcontacts");
    auto app = client(anna);
    app->ui.tap("searchUser_btn");
    // Part of the name is enough for the search, and "bertcon" does not fit the berts registered
    // by the other tests.
    app->ui.type("inputField", "bertcon");
    // The same button has two uses: the first tap opened the search, this one runs it with the
    // text entered.
    app->ui.tap("searchUser_btn");
    ASSERT_TRUE(waitUntil([&] { return app->userRows() == std::vector<std::string> { "bertcontacts" }; }));
    app->tapRow([&] { return app->bar->touchList(); }, 0);
    ASSERT_TRUE(waitUntil([&] { return app->status() == "bertcontacts is added to contacts."; })) << app->status();
    // The service numbers the contacts from zero, so friend0 is the first and here the only one.
    EXPECT_EQ(as(anna, "api/contacts", { { "pseudo", anna.name } }).form("friend0"), "bertcontacts");
    app->ui.tap("close_btn");

    app->ui.tap("contact_btn");
    ASSERT_TRUE(waitUntil([&] { return app->userRows() == std::vector<std::string> { "bertcontacts" }; }));
    EXPECT_EQ(app->bar->touchList()->itemAt(0)->onlinestatus(), "off") << "not on the conference server";
    app->tapRow([&] { return app->bar->touchList(); }, 0);
    // In the contacts a tap selects the row and shows its name, whereas in the search it adds the
    // user. The delete button that follows acts on this selection.
    EXPECT_EQ(app->status(), "bertcontacts");
    app->ui.tap("deletecontact_btn");
    ASSERT_TRUE(waitUntil([&] { return app->userRows().empty(); })) << "the contacts reload without him";
    EXPECT_EQ(as(anna, "api/contacts", { { "pseudo", anna.name } }).form("cant"), "0");
}

TEST_F(MenuBarServiceTest, TheBanListShowsAndReleases)
{
    const Account anna = registered("annabans");
    const Account bert = registered("bertbans");
    // The ban is placed directly at the service, with the peer from bert's registration, so the
    // list has something to show.
    ASSERT_EQ(
        as(anna, "api/bans/add", { { "pseudo", anna.name }, { "bannuser", bert.name }, { "PeerID", bert.peer } }).form("status"),
        "ok");
    auto app = client(anna);
    app->ui.tap("banned_users_btn");
    ASSERT_TRUE(waitUntil([&] { return app->userRows() == std::vector<std::string> { "bertbans" }; }));
    app->tapRow([&] { return app->bar->touchList(); }, 0);
    // The button that removes a contact lifts the ban when the ban list is open, again for the row
    // tapped before.
    app->ui.tap("deletecontact_btn");
    ASSERT_TRUE(waitUntil([&] { return app->userRows().empty(); })) << "the ban list reloads empty";
    EXPECT_EQ(as(anna, "api/bans", { { "pseudo", anna.name } }).form("cant"), "0");
}

TEST_F(MenuBarServiceTest, APostingShowsOnTheOtherClientWithinOneRefresh)
{
    const Account anna = registered("annawall");
    const Account bert = registered("bertwall");
    auto writer = client(anna);
    auto reader = client(bert);
    for (auto* app : { writer.get(), reader.get() }) {
        // The first load is sent past the bar; its reply still reaches the bar through the routes.
        // Both clients have the wall open before anything is written, so what the reader sees
        // later must come from its refresh.
        app->toDataBase(QuilloEvent::LOAD_ROOM_WALL, Record { { "roomID", "1" }, { "nachrichtID", "" }, { "searchword", "" } });
        app->bar->dispatchEvent(QuilloEvent(QuilloEvent::SHOW_ROOM_WALL));
        ASSERT_TRUE(waitUntil([&] { return app->bar->panel() && app->bar->panel()->onStage(); }));
    }
    const std::string text = "hello from " + anna.name;
    writer->ui.type("publishField", text);
    writer->ui.pressKey();
    // The rows are fetched once per try and tested for being empty before front(), which is
    // undefined on an empty vector. The newest posting is expected on top.
    ASSERT_TRUE(waitUntil([&] {
        auto rows = writer->wallRows();
        return !rows.empty() && rows.front() == text;
    })) << "the writer's wall reloads after the write";
    // Nothing is done on the reader's side, so only its timed refresh can bring the posting. The
    // limit is two seconds above the ten named in the message, to leave time for the request
    // itself.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto rows = reader->wallRows();
            return !rows.empty() && rows.front() == text;
        },
        12s))
        << "the reader's wall refreshes within ten seconds";

    // The comments of the posting, on the writer's side.
    writer->tapRow([&] { return writer->bar->touchWallList(); }, 0);
    // Both conditions are needed: the name shows that the view has changed, and the empty rows
    // show that the wall's postings are gone and no comment is there yet.
    ASSERT_TRUE(waitUntil([&] { return writer->bar->activeList() == "roomWallAntwort" && writer->wallRows().empty(); }));
    writer->ui.type("publishField", "a comment");
    // In the comment view the text is sent with this button, while the posting above was sent with
    // a key press.
    writer->ui.tap("comment_btn");
    ASSERT_TRUE(waitUntil([&] { return writer->wallRows() == std::vector<std::string> { "a comment" }; }));
    writer->ui.tap("room_wall_btn");
    ASSERT_TRUE(waitUntil([&] {
        // The list may be absent while the wall is loaded again, so pointer and row count are
        // tested before the first row is read.
        auto* list = writer->bar->touchWallList();
        return list && list->numItems() > 0 && list->itemAt(0)->totalcomments() == 1;
    })) << "the posting counts its comment";
    writer->ui.tap("close_btn");
    // Closing the panel must also stop the timed refresh, or the client would go on asking for a
    // wall nobody sees.
    EXPECT_FALSE(writer->bar->wallRefreshRunning());
}

} // namespace
} // namespace quillo::test
