#pragma once
// RoomHarness: the shell on the fake platform with recording stand-ins for the room's three
// components, signed in and ready to enter the room. Every event a stand-in receives, every
// direct call the shell makes on one, and every request the web-service client gets lands in
// one ordered log, so a test reads what the shell did, in order, across all targets.
//
//   RoomHarness room;
//   room.enter();                                    // login, connect, room view built
//   room.clearLog();
//   room.raise(RoomPart::ChatBoard, QuilloEvent::SHOW_CHATER_LIST, Record {});
//   EXPECT_EQ(room.types(), (std::vector<std::string> { "menubar<SHOW_CHATER_LIST" }));
//   room.connection()->callsNamed("send_public");

#include "menubar/MenuBar.h"
#include "model/QuilloEvent.h"
#include "room/UserController.h"
#include "shell/QuilloApp.h"
#include "support/client/FakePlatform.h"
#include "support/client/UiDriver.h"

#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

struct RoomLogEntry {
    std::string target; // "chatboard", "usercontroller", "menubar", "database"
    std::string type; // the event's type, or the direct call ("publishStream", …)
    Value payload;
    std::string route() const { return target + "<" + type; }
};
using RoomLog = std::vector<RoomLogEntry>;

// Records every event of a known type delivered to `dispatcher`, except the ones it raises itself.
class EventRecorder {
public:
    EventRecorder(EventDispatcher& dispatcher, std::string name, RoomLog& log);
    // Raises `type` on the dispatcher, as the component itself would; not recorded.
    void raise(const char* type, const Value& payload);

private:
    EventDispatcher& m_dispatcher;
    Subscriptions m_subscriptions;
    const Event* m_raising { nullptr }; // the event the component is raising right now
};

class RecordingChatBoard final : public Container {
public:
    explicit RecordingChatBoard(RoomLog& log)
        : recorder(*this, "chatboard", log)
    {
        setName("chat_board");
    }
    EventRecorder recorder;
};

class RecordingController final : public UserController {
public:
    RecordingController(RoomLog& log, MediaDevices& media);
    void publishStream() override;
    void switchCamera(std::shared_ptr<Camera> camera, int front) override;
    void addUserStream(const std::string& username, std::shared_ptr<NetStream> stream) override;

    RoomLog& log;
    MediaDevices& media;
    EventRecorder recorder;
    std::vector<std::shared_ptr<NetStream>> handedStreams;
};

class RecordingMenuBar final : public MenuBar {
public:
    explicit RecordingMenuBar(RoomLog& log)
        : log(log)
        , recorder(*this, "menubar", log)
    {
        setName("menue_bar");
    }
    void disableSwitchCam() override;

    RoomLog& log;
    EventRecorder recorder;
};

class RoomHarness {
public:
    static constexpr const char* kConfig = "http://svc/xml/data.xml";
    static constexpr const char* kRoomRecord = "http://svc/connections/loadroom.php";
    static constexpr const char* kLogin = "http://svc/api/login";

    // rejoin unset: as the platform decides (on for ARM).
    explicit RoomHarness(double stageWidth = 480, double stageHeight = 800, std::optional<bool> rejoin = false);
    ~RoomHarness();

    // Launch, the room record (type 0 unless given) and the configuration; the login screen is usable.
    void launch(const std::string& roomRecord = "status=ok&id=1&type=0&privacy=0&owner=owner&roomname=Lobby&description=Main");
    // Types the credentials and taps login_btn; the first connect is then under way.
    void login(const std::string& username = "anna", const std::string& id = "42");
    // The pending connect succeeds.
    void connectSucceeds();
    // launch + login + connectSucceeds.
    void enter();

    // Raises an event on a component as the component itself does.
    void raise(RoomPart from, const char* type, const Value& payload = Record {});
    // The server calls the client.
    void serverCalls(const std::string& name, const List& args);

    std::shared_ptr<FakeNetConnection> connection() const { return fake.conference.last(); }
    RecordingChatBoard* chatBoard() const { return m_chatBoard.lock().get(); }
    RecordingController* controller() const { return m_controller.lock().get(); }
    RecordingMenuBar* menuBar() const { return m_menuBar.lock().get(); }
    int componentsMade() const { return m_made; }

    void clearLog() { log.clear(); }
    // "target<type" of every entry, in order.
    std::vector<std::string> routes() const;
    std::vector<std::string> routesTo(const std::string& target) const;
    // The calls made on the current connection, by name, in order.
    std::vector<std::string> callNames() const;

    // More root attributes for the configuration document that launch() delivers.
    std::string configurationExtra;

    FakePlatform fake;
    RoomLog log;
    std::vector<std::string> traced;
    std::unique_ptr<QuilloApp> app;
    UiDriver ui { *fake.stage };

private:
    std::weak_ptr<RecordingChatBoard> m_chatBoard;
    std::weak_ptr<RecordingController> m_controller;
    std::weak_ptr<RecordingMenuBar> m_menuBar;
    std::unique_ptr<EventRecorder> m_dataBase;
    int m_made { 0 };
};

} // namespace quillo::test
