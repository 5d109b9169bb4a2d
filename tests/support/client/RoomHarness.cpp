/*
 * Drives the app shell on a fake platform and collects what it does in one log. The constructor
 * gives QuilloApp a set of lambdas that build recording components; each one subscribes to itself
 * through an EventRecorder and appends to the shared log, so entries stand in order of arrival. A
 * test then moves through launch(), login() and connectSucceeds() in that order, or calls enter()
 * for all three, because each step answers what the step before it set going.
 */
#include "support/client/RoomHarness.h"

#include "webservice/QuilloDataBase.h"

namespace quillo::test {

EventRecorder::EventRecorder(EventDispatcher& dispatcher, std::string name, RoomLog& log)
    : m_dispatcher(dispatcher)
{
    // One subscription per known type, so an event whose type is not in allTypes() leaves no
    // entry. The handler holds the log by reference: the log must outlive the recorder.
    for (const auto& type : QuilloEvent::allTypes()) {
        m_subscriptions += dispatcher.on<QuilloEvent>(std::string(type.text), [this, name, &log](const QuilloEvent& event) {
            // Compares addresses, not types: an event of the same type that someone else
            // dispatches during raise() is still logged.
            if (&event != m_raising)
                log.push_back({ name, event.type(), event.data() });
        });
    }
}

void EventRecorder::raise(const char* type, const Value& payload)
{
    const QuilloEvent event(type, payload);
    // Keeps nested raises apart: if a handler of event A raises B here, m_raising points to A
    // again once B is done, and A's remaining deliveries stay out of the log.
    const Event* outer = m_raising;
    m_raising = &event;
    m_dispatcher.dispatchEvent(event);
    m_raising = outer;
}

RecordingController::RecordingController(RoomLog& log, MediaDevices& media)
    : log(log)
    , media(media)
    , recorder(*this, "usercontroller", log)
{
}

void RecordingController::publishStream()
{
    // Logged before the event goes out, so the call precedes whatever the shell does in response
    // to CAMERA_ACTIV.
    log.push_back({ "usercontroller", "publishStream", {} });
    auto cam = media.camera();
    auto mic = media.microphone();
    // A missing device is sent as an empty Value rather than as a null pointer.
    recorder.raise(
        QuilloEvent::CAMERA_ACTIV, Record { { "cam", cam ? Value(cam) : Value() }, { "mic", mic ? Value(mic) : Value() } });
}

void RecordingController::switchCamera(std::shared_ptr<Camera> camera, int front)
{
    log.push_back({ "usercontroller", "switchCamera",
        Record { { "camera", camera ? camera->name() : std::string() }, { "front", front } } });
}

void RecordingController::addUserStream(const std::string& username, std::shared_ptr<NetStream> stream)
{
    log.push_back({ "usercontroller", "addUserStream", Record { { "username", username } } });
    // The log entry carries only the username; the stream itself is kept here, in the order of the
    // addUserStream entries.
    handedStreams.push_back(std::move(stream));
}

void RecordingMenuBar::disableSwitchCam()
{
    log.push_back({ "menubar", "disableSwitchCam", {} });
}

RoomHarness::RoomHarness(double stageWidth, double stageHeight, std::optional<bool> rejoin)
    : fake(stageWidth, stageHeight)
{
    RoomComponentMaker maker {
        .userController = [this](const UserPtr&, Platform&) -> std::shared_ptr<UserController> {
            auto made = std::make_shared<RecordingController>(log, fake.media);
            // Only a weak pointer is kept, so the harness does not prolong the component's life
            // and controller() gives null once the app has let go of it.
            m_controller = made;
            ++m_made;
            return made;
        },
        .chatBoard = [this](const UserPtr&, Platform&) -> std::shared_ptr<Container> {
            auto made = std::make_shared<RecordingChatBoard>(log);
            m_chatBoard = made;
            ++m_made;
            return made;
        },
        .menuBar = [this](const UserPtr&, Platform&) -> std::shared_ptr<MenuBar> {
            auto made = std::make_shared<RecordingMenuBar>(log);
            m_menuBar = made;
            ++m_made;
            return made;
        },
    };
    QuilloApp::Options options;
    options.serviceBase = "http://svc/";
    options.adUnitId = "unit-1";
    options.secondAdUnitId = "unit-2";
    options.rejoin = rejoin;
    options.trace = [this](std::string_view route, const QuilloEvent&) { traced.emplace_back(route); };
    app = std::make_unique<QuilloApp>(fake.platform(), options, maker);
}

RoomHarness::~RoomHarness()
{
    // The recorder is subscribed to the app's database, so it goes before the app does.
    m_dataBase.reset();
    app.reset();
}

void RoomHarness::launch(const std::string& roomRecord)
{
    app->start();
    fake.clock.advance(40);
    m_dataBase = std::make_unique<EventRecorder>(*app->dataBase(), "database", log);
    // The room record may not have been requested, so its reply is optional; the configuration
    // request below must exist by now.
    if (auto room = fake.http.last(kRoomRecord))
        room->complete(roomRecord);
    fake.http.last(kConfig)->complete("<?xml version=\"1.0\"?><data rtmp=\"rtmp://conf/quillo\" logURL=\"" + std::string(kLogin)
        + "\" addDatabaseURL=\"http://svc/api/register\" downloadLink=\"http://get/quillo\"" + configurationExtra + "/>");
    // Entries from the launch itself are dropped, so a test's log starts at the login.
    clearLog();
}

void RoomHarness::login(const std::string& username, const std::string& id)
{
    fake.http.reply(kLogin, "status=ok&id=" + id + "&token=t." + username);
    ui.type("username_txt", username);
    ui.type("password_txt", "secret");
    ui.tap("login_btn");
    fake.clock.advance(0);
}

void RoomHarness::connectSucceeds()
{
    connection()->fireStatus("NetConnection.Connect.Success");
}

void RoomHarness::enter()
{
    launch();
    login();
    connectSucceeds();
}

void RoomHarness::raise(RoomPart from, const char* type, const Value& payload)
{
    // Needs a live component: the accessors return null until the room's parts are made.
    switch (from) {
    case RoomPart::ChatBoard:
        return chatBoard()->recorder.raise(type, payload);
    case RoomPart::Controller:
        return controller()->recorder.raise(type, payload);
    case RoomPart::MenuBar:
        return menuBar()->recorder.raise(type, payload);
    }
}

void RoomHarness::serverCalls(const std::string& name, const List& args)
{
    connection()->invokeClient(name, args);
}

std::vector<std::string> RoomHarness::routes() const
{
    std::vector<std::string> all;
    for (const auto& entry : log)
        all.push_back(entry.route());
    return all;
}

std::vector<std::string> RoomHarness::routesTo(const std::string& target) const
{
    std::vector<std::string> found;
    for (const auto& entry : log) {
        if (entry.target == target)
            found.push_back(entry.route());
    }
    return found;
}

std::vector<std::string> RoomHarness::callNames() const
{
    std::vector<std::string> names;
    // Reads only the latest connection; after a reconnect, calls made on the earlier one are not
    // listed.
    for (const auto& call : connection()->calls())
        names.push_back(call.name);
    return names;
}

} // namespace quillo::test
