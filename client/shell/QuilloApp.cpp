#include "shell/QuilloApp.h"

#include "common/ConfigAttributes.h"

#include "display/Stage.h"
#include "model/QuilloEvent.h"
#include "webservice/QuilloDataBase.h"
#include "webservice/QuilloLoginScreen.h"
#include "webservice/QuilloRegisterScreen.h"
#include "webservice/QuilloTranslator.h"

namespace quillo {

namespace {

// The web service's results that go on to the menu bar, and the type they go under.
constexpr std::pair<const char*, const char*> kMenuBarResults[] = {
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

} // namespace

namespace {

QuilloApp::Options withTrailingSlash(QuilloApp::Options options)
{
    if (options.serviceBase.empty() || options.serviceBase.back() != '/')
        options.serviceBase += '/';
    return options;
}

} // namespace

QuilloApp::QuilloApp(Platform& platform, Options options, RoomComponentMaker maker)
    : m_platform(platform)
    , m_options(withTrailingSlash(std::move(options)))
    , m_loginPhase(platform, m_options.serviceBase,
          LoginPhase::Hooks {
              .loggedIn = [this](const UserPtr& user) { loginSuccessHandler(user); },
              .registered = [this](const UserPtr& user) { registerSuccessHandler(user); },
              .frames = [this](const Value& rate) { onFrames(rate); },
              .configured = [this](const XmlRoot& root) { onConfigured(root); },
              .retry =
                  [this] {
                      showConnectWindow(LoginPhase::kConnecting, false);
                      m_platform.stage.setFrameRate(Stage::kActiveFrameRate);
                      initData();
                  },
              .quit = [this] { onQuit(); },
              .rejoining = [this] { return m_rejoin.active(); },
              .rejoinAttempts = [this] { return m_rejoin.attempts(); },
              .trace = [this](std::string_view route, const QuilloEvent& event) { trace(route, event); },
          })
    , m_maker(std::move(maker))
    , m_room(platform.conference, platform.timers)
    , m_media(platform.media, [this] { return m_user.get(); })
    , m_rejoin(platform.timers, [this] { rejoinAttempt(); })
    , m_roomRecordPoster(platform.http)
{
}

bool QuilloApp::rejoinOn() const
{
    return m_options.rejoin.value_or(m_platform.lifecycle.cpuArchitecture() == "ARM");
}

QuilloApp::~QuilloApp()
{
    m_room.abandon();
    m_view.reset();
}

std::string QuilloApp::serviceUrl(const char* path) const
{
    return m_options.serviceBase + path;
}

// ── first frame ──

void QuilloApp::start()
{
    Stage& stage = m_platform.stage;

    // 1. The advertising handle is the platform's; its extra parameters start empty.
    m_adExtras = Record {};

    // 2. Screen size, start values, the connect window, the empty room record.
    m_stageWidth = stage.stageWidth();
    m_stageHeight = stage.stageHeight();
    m_jump = false;
    m_access = false;
    m_userBusy = false;
    m_banNotice = std::make_unique<BanNotice>(stage, m_platform.timers);
    m_room.onComplete = [this](RoomConnection::Attempt attempt) {
        if (attempt == RoomConnection::Attempt::First)
            serverConnectionComplete();
        else
            JumpserverConnectionComplete();
    };
    m_room.onCanceled
        = [this](const std::string& code, const std::string& description) { serverConnectionCanceled(code, description); };
    subscribeCallbacks();
    m_loginPhase.prepare();
    m_activeRoom = RoomRecord {};

    // 3. Every network change ends the visit and loads the configuration again.
    m_own += m_platform.network.addEventListener(Network::NETWORK_CHANGE, [this](const Event&) { onNetworkChange(); });

    // 4. The stage lays out in device pixels from the top left corner; nothing to set here.

    // 5. The device stays awake for the whole run.
    m_platform.lifecycle.setKeepAwake(true);

    // 6. Size changes, in the login phase.
    useLoginPhaseSizes();

    // 7. All content is embedded: loading has ended when the stage draws its first frame.
    m_loadedSubscription = stage.addEventListener(DisplayEventType::ENTER_FRAME, [this](const Event&) {
        m_loadedSubscription.reset();
        onLoaded();
    });

    // 8.
    stage.setFrameRate(Stage::kActiveFrameRate);

    // 9. Background and foreground notices matter on phones and tablets only.
    if (m_platform.lifecycle.cpuArchitecture() == "ARM") {
        m_own += m_platform.lifecycle.addEventListener(Lifecycle::ACTIVATE, [this](const Event&) { handleActivate(); });
        m_own += m_platform.lifecycle.addEventListener(Lifecycle::DEACTIVATE, [this](const Event&) { handleDeactivate(); });
    }
}

// ── end of loading ──

void QuilloApp::onLoaded()
{
    // 1. The room to enter.
    auto parameters = m_platform.lifecycle.launchParameters();
    if (auto roomid = parameters.find("roomid"); roomid != parameters.end())
        m_activeRoom.set("id", roomid->second);
    else
        m_activeRoom.set("id", 1);

    // 2.–5. The login screen and the background (the connect window hidden).
    m_loginPhase.open();
    m_stageWidth = m_loginPhase.stageWidth();
    m_stageHeight = m_loginPhase.stageHeight();

    // 6. The web-service client; its results go on to the menu bar.
    m_dataBase = std::make_shared<QuilloDataBase>(m_platform.http);
    for (const auto& [result, forwarded] : kMenuBarResults) {
        m_own += m_dataBase->on<QuilloEvent>(result, [this, type = forwarded](const QuilloEvent& event) {
            trace("database>", event);
            send(RoomPart::MenuBar, type, event.data());
        });
    }
    // The translations of received messages go under them on the board; the languages that can
    // be translated to the user's go to the menu bar.
    m_translator = std::make_shared<QuilloTranslator>(m_platform.http);
    m_own += m_translator->on<QuilloEvent>(TranslationEvents::MESSAGE_TRANSLATED,
        [this](const QuilloEvent& event) { send(RoomPart::ChatBoard, event.type().c_str(), event.data()); });
    m_own += m_translator->on<QuilloEvent>(TranslationEvents::TRANSLATABLE_LANGUAGES,
        [this](const QuilloEvent& event) { send(RoomPart::MenuBar, event.type().c_str(), event.data()); });

    // 7.
    initData();

    // 8.
    m_loginPhase.showLoginScreen();

    // 9.
    wifiStatus();
}

void QuilloApp::initData()
{
    loadRoomData();
    m_loginPhase.download();
}

void QuilloApp::loadRoomData()
{
    const Value& id = m_activeRoom["id"];
    if (!(id.toNumber() > 0))
        return;
    m_roomRecordPoster.post(serviceUrl(kRoomRecordPath), { { "roomid", id.toText() } }, [this](const Record& reply) {
        if (reply["status"] != "ok")
            return;
        for (const char* field : { "id", "type", "privacy", "owner", "roomname", "description" }) {
            if (reply.has(field))
                m_activeRoom.set(field, reply[field]);
        }
    });
}

void QuilloApp::onConfigured(const XmlRoot& root)
{
    Record addresses = m_loginPhase.connectionData();
    for (std::string_view name : config::kRoomVideoAttributes) {
        const std::string* value = root.attribute(name);
        addresses.set(std::string(name), value ? *value : std::string());
    }
    m_dataBase->dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_DATA_BASE, addresses));
    // Two attributes beyond the configuration record: where and between which languages the
    // service translates. A document without them offers no translation.
    Record translation;
    for (std::string_view name : config::kTranslationAttributes) {
        const std::string* value = root.attribute(name);
        translation.set(std::string(name), value ? *value : std::string());
    }
    m_translator->dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_DATA_BASE, translation));
}

void QuilloApp::wifiStatus()
{
    m_loginPhase.wifiStatus();
}

// ── signed in ──

void QuilloApp::signedIn(const UserPtr& user)
{
    m_user = user;
    m_user->PeerID = hardwareAddress().value_or("");
    m_jumpUser = user;
    // Every request of the web-service client speaks for this user from now on.
    m_dataBase->setToken(user->token);
    m_translator->signIn(user->username, user->token);
}

void QuilloApp::loginSuccessHandler(const UserPtr& user)
{
    if (!user)
        return;
    signedIn(user);
    selectConferenceRoom();
}

void QuilloApp::registerSuccessHandler(const UserPtr& user)
{
    if (!user)
        return;
    signedIn(user);
    // As after a login; the login screen stays hidden.
    selectConferenceRoom();
}

void QuilloApp::onFrames(const Value& rate)
{
    m_platform.stage.setFrameRate(rate == "down" ? Stage::kIdleFrameRate : Stage::kActiveFrameRate);
}

void QuilloApp::useLoginPhaseSizes()
{
    m_resizeSubscription
        = m_platform.stage.addEventListener(DisplayEventType::RESIZE, [this](const Event&) { resizeRegisterContent(); });
}

void QuilloApp::useRoomPhaseSizes()
{
    m_resizeSubscription
        = m_platform.stage.addEventListener(DisplayEventType::RESIZE, [this](const Event&) { onStageScaleHandler(); });
}

void QuilloApp::resizeRegisterContent()
{
    m_loginPhase.resize();
    m_stageWidth = m_loginPhase.stageWidth();
    m_stageHeight = m_loginPhase.stageHeight();
}

// ── platform notices ──

void QuilloApp::onNetworkChange()
{
    lossConnection();
    if (login())
        initData();
}

void QuilloApp::handleActivate()
{
    if (!m_view || !m_view->controller())
        return;
    send(RoomPart::Controller, QuilloEvent::WAKE_VIDEOS);
    m_platform.lifecycle.setKeepAwake(true);
    m_platform.stage.setFrameRate(Stage::kIdleFrameRate);
}

void QuilloApp::handleDeactivate()
{
    if (!m_view || !m_view->controller())
        return;
    send(RoomPart::Controller, QuilloEvent::SLEEP_VIDEOS);
    m_platform.stage.setFrameRate(Stage::kIdleFrameRate);
}

void QuilloApp::onQuit()
{
    m_platform.lifecycle.quit();
}

void QuilloApp::trace(std::string_view route, const QuilloEvent& event) const
{
    if (m_options.trace)
        m_options.trace(std::string(route) + event.type(), event);
}

} // namespace quillo
