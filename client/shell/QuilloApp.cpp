#include "shell/QuilloApp.h"

#include "common/ConfigAttributes.h"

#include "display/Button.h"
#include "display/Layout.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "webservice/QuilloDataBase.h"
#include "webservice/QuilloLoginScreen.h"
#include "webservice/QuilloRegisterScreen.h"
#include "webservice/QuilloTranslator.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quillo {

namespace {

// The background's brand: its distance from the band's edges, and the smallest scale it is shown at.
constexpr double kBrandMargin = 16;
constexpr double kMinBrandScale = 0.5;

// A number attribute: missing or unreadable values count as 0.
double numberAttribute(const std::string* text)
{
    if (!text)
        return 0;
    double value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value))
        return 0;
    return value;
}

// The web service's results that go on to the menu bar, and the type they go under.
constexpr std::pair<const char*, const char*> kMenuBarResults[] = {
    { QuilloEvent::FIND_FRIENDS, QuilloEvent::RECEIVE_FRIENDS },
    { QuilloEvent::FIND_SEARCHED_USERS, QuilloEvent::FIND_SEARCHED_USERS },
    { QuilloEvent::RECEIVE_ADD_FRIEND, QuilloEvent::RECEIVE_ADD_FRIEND },
    { QuilloEvent::RECEIVE_DELETE_FRIEND, QuilloEvent::RECEIVE_DELETE_FRIEND },
    { QuilloEvent::FIND_ROOMS, QuilloEvent::FIND_ROOMS },
    { QuilloEvent::ROOM_CREATED, QuilloEvent::ROOM_CREATED },
    { QuilloEvent::ROOM_DELETED, QuilloEvent::ROOM_DELETED },
    { QuilloEvent::ROOM_WALL_LOADED, QuilloEvent::LOAD_ROOM_WALL },
    { QuilloEvent::ROOM_WALL_ADDED, QuilloEvent::ROOM_WALL_ADDED },
    { QuilloEvent::POSTING_DELETED, QuilloEvent::POSTING_DELETED },
    { QuilloEvent::RECEIVE_ADD_BANNED_USERS, QuilloEvent::RECEIVE_ADD_BANNED_USERS },
    { QuilloEvent::RECEIVE_DELETE_BANNED_USER, QuilloEvent::RECEIVE_DELETE_BANNED_USER },
    { QuilloEvent::RECEIVE_LOAD_BANNED_USERS, QuilloEvent::RECEIVE_LOAD_BANNED_USERS },
    { QuilloEvent::RECEIVE_GET_BANNED_USER, QuilloEvent::RECEIVE_GET_BANNED_USER },
};

} // namespace

QuilloApp::QuilloApp(Platform& platform, Options options, RoomComponentMaker maker)
    : m_platform(platform)
    , m_options(std::move(options))
    , m_maker(std::move(maker))
    , m_room(platform.conference, platform.timers)
    , m_media(platform.media, [this] { return m_user.get(); })
    , m_rejoin(platform.timers, [this] { rejoinAttempt(); })
    , m_roomRecordPoster(platform.http)
{
    if (m_options.serviceBase.empty() || m_options.serviceBase.back() != '/')
        m_options.serviceBase += '/';
}

QuilloApp::~QuilloApp()
{
    m_room.abandon();
    m_view.reset();
    for (const auto& shown : { std::shared_ptr<DisplayObject>(m_background), std::shared_ptr<DisplayObject>(m_login),
             std::shared_ptr<DisplayObject>(m_registerScreen), std::shared_ptr<DisplayObject>(m_lostConnectionWindow) }) {
        if (shown)
            shown->removeFromParent();
    }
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
    m_room.onCanceled = [this](const std::string& code, const std::string& description) {
        serverConnectionCanceled(code, description);
    };
    subscribeCallbacks();
    Layout connectLayout = Layout::load("lost_connection");
    m_lostConnectionWindow = connectLayout.root();
    m_lostConnectionWindow->setName("lost_connection_window");
    m_connectText = connectLayout.require<TextField>("output_txt");
    m_connectCancel = connectLayout.require<Button>("cancel_btn");
    m_connectRetry = connectLayout.require<Button>("connect_btn");
    m_lostConnectionWindow->setVisible(false);
    m_own += m_connectCancel->addEventListener(DisplayEventType::CLICK, [this](const Event&) { onQuit(); });
    // The user's own retry: the same as a network change brings, minus the teardown.
    m_own += m_connectRetry->addEventListener(DisplayEventType::CLICK, [this](const Event&) {
        showConnectWindow(kConnecting, false);
        m_platform.stage.setFrameRate(Stage::kActiveFrameRate);
        initData();
    });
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
        m_own += m_platform.lifecycle.addEventListener(Lifecycle::DEACTIVATE,
            [this](const Event&) { handleDeactivate(); });
    }
}

// ── end of loading ──

void QuilloApp::onLoaded()
{
    Stage& stage = m_platform.stage;

    // 1. The room to enter.
    auto parameters = m_platform.lifecycle.launchParameters();
    if (auto roomid = parameters.find("roomid"); roomid != parameters.end())
        m_activeRoom.set("id", roomid->second);
    else
        m_activeRoom.set("id", 1);

    // 2.
    hideConnectWindow();

    // 3. The login screen.
    m_login = std::make_shared<QuilloLoginScreen>(m_platform.http, m_platform.settings, m_platform.credentials);
    m_own += m_login->on<QuilloEvent>(QuilloEvent::LOGINSUCCESS, [this](const QuilloEvent& event) {
        trace("login>", event);
        loginSuccessHandler(event.data().as<QuilloUser>());
    });
    m_own += m_login->on<QuilloEvent>(QuilloEvent::REGISTER, [this](const QuilloEvent& event) {
        trace("login>", event);
        openRegisterFormHandler();
    });
    m_own += m_login->on<QuilloEvent>(QuilloEvent::PERFORMANCE, [this](const QuilloEvent& event) {
        trace("login>", event);
        onFrames(event.data());
    });

    // 4. The background, full screen.
    m_stageWidth = stage.stageWidth();
    m_stageHeight = stage.stageHeight();
    m_background = Layout::load("hintergrund").root();
    m_background->setName("HG");
    m_background->setPosition(0, 0);
    stage.addChildAt(m_background, 0);

    // 5.
    m_login->dispatchEvent(QuilloEvent(QuilloEvent::SCALE_CHANGED,
        Record { { "xmore", m_stageWidth }, { "ymore", m_stageHeight } }));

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

    // 8. In front of the background; the screen waits behind its loading window. Put on the
    // stage it takes its place, which the background's brand keeps clear of.
    stage.addChild(m_login);
    layoutBackground();

    // 9.
    wifiStatus();
}

void QuilloApp::initData()
{
    loadRoomData();
    m_connectText->setText(m_rejoin.active() ? kReconnecting : kConnecting);

    // One download at a time: a new start supersedes the one under way.
    dropDownloadSubscriptions();
    if (m_configDownload)
        m_configDownload->cancel();
    m_configDownload = m_platform.http.download(serviceUrl(kConfigurationPath));
    m_downloadSubscriptions += m_configDownload->addEventListener(HttpRequest::COMPLETE,
        [this](const Event&) { onConfigurationLoaded(); });
    m_downloadSubscriptions += m_configDownload->addEventListener(HttpRequest::IO_ERROR,
        [this](const Event&) { onConfigurationFailed(); });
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

Record QuilloApp::readConfiguration(const XmlRoot& root) const
{
    Record configuration;
    for (const auto& attribute : config::kAttributes) {
        const std::string* text = root.attribute(attribute.name);
        if (attribute.number)
            configuration.set(std::string(attribute.name), numberAttribute(text));
        else
            configuration.set(std::string(attribute.name), text ? *text : std::string());
    }
    return configuration;
}

void QuilloApp::onConfigurationLoaded()
{
    // A document that is no XML is as good as none.
    std::optional<XmlRoot> root = m_platform.xml.parseRoot(m_configDownload->body());
    if (!root) {
        onConfigurationFailed();
        return;
    }
    hideConnectWindow();
    m_connectionData = readConfiguration(*root);
    auto covers = root->childCounts.find("cover");
    m_coverCount = covers == root->childCounts.end() ? 0 : covers->second;
    m_rtmpUrl = m_connectionData["rtmp"].asText();
    m_addDatabaseURL = m_connectionData["addDatabaseURL"].asText();
    m_downloadLink = m_connectionData["downloadLink"].asText();
    m_dataBase->dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_DATA_BASE, m_connectionData));
    // Two attributes beyond the configuration record: where and between which languages the
    // service translates. A document without them offers no translation.
    Record translation;
    for (std::string_view name : config::kTranslationAttributes) {
        const std::string* value = root->attribute(name);
        translation.set(std::string(name), value ? *value : std::string());
    }
    m_translator->dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_DATA_BASE, translation));
    m_login->dispatchEvent(QuilloEvent(QuilloEvent::INTERNETCONNECTION_YES, m_connectionData));
    dropDownloadSubscriptions();
    if (m_rejoin.active()) {
        // Signs in as the user did last time, behind the connect window.
        m_login->setVisible(false);
        m_login->attemptLogin();
        m_login->setVisible(false);
        showConnectWindow(kReconnecting, false);
    }
}

void QuilloApp::onConfigurationFailed()
{
    wifiStatus();
    showConnectWindow(m_rejoin.active() ? kReconnecting : kNoConnection, true);
    m_connectRetry->setVisible(true);
    if (m_login)
        m_login->setVisible(false);
    dropDownloadSubscriptions();
    m_platform.stage.setFrameRate(Stage::kIdleFrameRate);
}

void QuilloApp::dropDownloadSubscriptions()
{
    m_downloadSubscriptions.clear();
}

void QuilloApp::showConnectWindow(const char* text, bool withCancel)
{
    if (m_login) {
        m_lostConnectionWindow->setWidth(m_login->width());
        m_lostConnectionWindow->setHeight(m_login->height());
        m_lostConnectionWindow->setPosition(m_login->x(), m_login->y());
    }
    m_platform.stage.addChild(m_lostConnectionWindow);
    m_lostConnectionWindow->setVisible(true);
    m_connectText->setText(text);
    m_connectCancel->setVisible(withCancel);
}

void QuilloApp::hideConnectWindow()
{
    m_lostConnectionWindow->setVisible(false);
}

void QuilloApp::wifiStatus()
{
    if (m_platform.network.canEnumerate()) {
        for (const auto& interface : m_platform.network.interfaces()) {
            if (!interface.hardwareAddress.empty())
                m_hardwareAddress = interface.hardwareAddress; // the last one with an address wins
            if (interface.name == "WIFI")
                m_wifi = interface.active;
            if (interface.name == "mobile")
                m_mobile = interface.active;
        }
    }
    if (!m_login)
        return;
    m_login->dispatchEvent(QuilloEvent(QuilloEvent::DEVICE_PEERID,
        Record { { "internet", true }, { "WIFI", m_wifi }, { "GSM", m_mobile },
            { "peerID", m_hardwareAddress ? Value(*m_hardwareAddress) : Value() } }));
}

// ── login and registration ──

void QuilloApp::signedIn(const UserPtr& user)
{
    m_user = user;
    m_user->PeerID = m_hardwareAddress.value_or("");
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
    m_login->setVisible(false);
    selectConferenceRoom();
}

void QuilloApp::openRegisterFormHandler()
{
    std::optional<std::string> url;
    if (!m_addDatabaseURL.empty())
        url = m_addDatabaseURL;
    m_registerScreen = std::make_shared<QuilloRegisterScreen>(m_platform.http, url, m_hardwareAddress);
    m_registerSubscriptions.clear();
    m_registerSubscriptions += m_registerScreen->on<QuilloEvent>(QuilloEvent::REGISTERSUCCESS,
        [this](const QuilloEvent& event) {
            trace("register>", event);
            registerSuccessHandler(event.data().asRecord());
        });
    m_registerSubscriptions += m_registerScreen->on<QuilloEvent>(QuilloEvent::CANCELREGISTER,
        [this](const QuilloEvent& event) {
            trace("register>", event);
            registerCancelHandler(event.data());
        });
    // Laid out this once, where the login screen is; later size changes do not reach it.
    m_registerScreen->setWidth(m_login->width());
    m_registerScreen->setHeight(m_login->height());
    m_registerScreen->setPosition(m_login->x(), m_login->y());
    m_login->setVisible(false);
    m_platform.stage.addChild(m_registerScreen);
}

void QuilloApp::registerCancelHandler(const Value& screen)
{
    if (auto shown = screen.as<DisplayObject>())
        shown->removeFromParent();
    if (m_registerScreen && m_registerScreen == screen.as<QuilloRegisterScreen>()) {
        m_registerSubscriptions.clear();
        m_registerScreen.reset();
    }
    m_login->setVisible(true);
}

void QuilloApp::registerSuccessHandler(const Record& payload)
{
    auto user = payload["userdata"].as<QuilloUser>();
    if (!user)
        return;
    if (auto movie = payload["movie"].as<DisplayObject>())
        movie->removeFromParent();
    m_registerSubscriptions.clear();
    m_registerScreen.reset();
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
    m_resizeSubscription = m_platform.stage.addEventListener(DisplayEventType::RESIZE,
        [this](const Event&) { resizeRegisterContent(); });
}

void QuilloApp::useRoomPhaseSizes()
{
    m_resizeSubscription = m_platform.stage.addEventListener(DisplayEventType::RESIZE,
        [this](const Event&) { onStageScaleHandler(); });
}

void QuilloApp::resizeRegisterContent()
{
    Stage& stage = m_platform.stage;
    m_stageWidth = stage.stageWidth();
    m_stageHeight = stage.stageHeight();
    if (m_login) {
        m_login->dispatchEvent(QuilloEvent(QuilloEvent::SCALE_CHANGED,
            Record { { "xmore", m_stageWidth }, { "ymore", m_stageHeight } }));
    }
    layoutBackground();
}

void QuilloApp::layoutBackground()
{
    if (!m_background)
        return;
    // The art is stretched over the whole screen. The brand (logo, name, tagline) keeps its
    // proportions and goes into the band below the login screen — the registration screen and
    // the connect window take the login screen's place, so nothing ever covers it there — and
    // is hidden where that band is too low for it.
    if (auto art = m_background->find("background")) {
        art->setPosition(0, 0);
        art->setWidth(m_stageWidth);
        art->setHeight(m_stageHeight);
    }
    auto brand = m_background->find("content");
    if (!brand)
        return;
    brand->setScaleX(1);
    brand->setScaleY(1);
    const Rect own = brand->getBounds(brand.get());
    const double bandTop = m_login ? std::max(0.0, m_login->y() + m_login->height()) : 0;
    const double band = std::max(0.0, m_stageHeight - bandTop - 2 * kBrandMargin);
    double scale = 0;
    if (!own.isEmpty())
        scale = std::min({ 1.0, band / own.height, (m_stageWidth - 2 * kBrandMargin) / own.width });
    const bool shown = scale >= kMinBrandScale;
    scale = std::max(scale, 0.0);
    brand->setVisible(shown);
    brand->setScaleX(scale);
    brand->setScaleY(scale);
    brand->setPosition(m_stageWidth / 2 - (own.x + own.width / 2) * scale,
        bandTop + kBrandMargin + (band - own.height * scale) / 2 - own.y * scale);
}

// ── platform notices ──

void QuilloApp::onNetworkChange()
{
    lossConnection();
    if (m_login)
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
