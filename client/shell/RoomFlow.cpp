// The course of a visit: from the signed-in user into the room, the room view, jumps from room
// to room, refused and failed connects, and the teardown when the connection is lost.

#include "shell/QuilloApp.h"

#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "model/RoomScreen.h"
#include "model/TranslationEvents.h"
#include "platform/ByteTransport.h"
#include "webservice/LoadingWindow.h"
#include "webservice/QuilloLoginScreen.h"
#include "webservice/QuilloTranslator.h"

#include <algorithm>
#include <vector>

namespace quillo {

namespace {

constexpr double kBannerX = RoomScreen::kBannerX;
constexpr double kBannerAboveBottom = RoomScreen::kBannerAboveBottom;

} // namespace

void QuilloApp::selectConferenceRoom()
{
    if (!m_user)
        return;
    m_room.connect(m_user, m_activeRoom, rtmpUrl(), RoomConnection::Attempt::First);
}

void QuilloApp::serverConnectionComplete()
{
    if (!m_user)
        return; // the visit ended while the connect was under way
    m_enteredRoom = m_activeRoom;
    buildRoomView();
}

void QuilloApp::buildRoomView()
{
    Stage& stage = m_platform.stage;
    // 1. Sizes go to the room's components from now on.
    useRoomPhaseSizes();
    // 2. The connection is held and its callbacks are bound (RoomConnection).
    // 3. The components, for rooms of type 0.
    if (hasRoomView(m_activeRoom)) {
        m_jump = false;
        m_userBusy = false;
        if (m_view) // never two room views
            m_view->takeAway();
        m_view = std::make_unique<RoomView>(stage, m_options.trace);

        m_view->setChatBoard(m_maker.chatBoard(m_user, m_platform));
        subscribeRoutes(RoomPart::ChatBoard);
        if (m_view->chatBoard())
            stage.addChild(m_view->chatBoard());

        // Subscribed before publishStream(): it raises CAMERA_ACTIV at once.
        m_view->setController(m_maker.userController(m_user, m_platform));
        subscribeRoutes(RoomPart::Controller);
        if (m_view->controller())
            m_view->controller()->publishStream();

        m_view->setMenuBar(m_maker.menuBar(m_user, m_platform));
        subscribeRoutes(RoomPart::MenuBar);
        send(RoomPart::MenuBar, QuilloEvent::RECEIVE_DATA_BASE, Record { { "downloadLink", downloadLink() } });
        send(RoomPart::MenuBar, TranslationEvents::TRANSLATABLE_LANGUAGES, m_translator->translatable());
        stage.setFocus(nullptr);
        if (m_media.readCameraNames().size() <= 1 && m_view->menuBar())
            m_view->menuBar()->disableSwitchCam();
        if (m_view->menuBar())
            stage.addChild(m_view->menuBar()); // in front of the chat board
        if (background())
            background()->removeFromParent();

        showBanner();
        resizeContent();
        report(PresenceCall::ChangeProfil);
    }
    // 4. In every case.
    m_rejoin.entered();
    m_loginPhase.hideConnectWindow(); // a rejoin kept it up until now
    stage.setFrameRate(Stage::kIdleFrameRate);
    m_access = true;
    if (login())
        login()->setVisible(false);
}

void QuilloApp::onJumpToRoom(const Record& room)
{
    if (!m_jumpUser)
        return;
    // 1.
    m_jump = true;
    // 2. A ringing call and the call button are reset before the old connection goes.
    if (connected()) {
        send(RoomPart::Controller, QuilloEvent::CLOSECALLMY);
        send(RoomPart::MenuBar, QuilloEvent::RECEIVE_PRIVAT_CALL_STOP);
        send(RoomPart::ChatBoard, QuilloEvent::TELEFON_WEG);
    }
    m_call.leaveRoom();
    // 3. A fresh record for the next room; the servers need the account's token as well.
    m_user = std::make_shared<QuilloUser>(m_jumpUser->id, m_jumpUser->username);
    m_user->PeerID = hardwareAddress().value_or("");
    m_user->onlineStatus = true;
    m_user->token = m_jumpUser->token;
    // 4. The room record; absent fields are absent afterwards, privacy stays.
    for (const char* field : { "id", "type", "description", "roomname", "owner", "totalRoomUser" }) {
        if (room.has(field))
            m_activeRoom.set(field, room[field]);
        else
            m_activeRoom.remove(field);
    }
    m_activeRoom.set("PeerID", m_user->PeerID);
    // 5., 6. The own stream before the connection it runs on.
    m_media.closeOwnStream();
    m_room.closeConnection();
    // 7. The reconnect runs after this event has been handled to the end.
    m_room.scheduleJump([this] { JumpToRoom(); });
}

void QuilloApp::JumpToRoom()
{
    if (!m_user || !m_jump)
        return;
    m_room.connect(m_user, m_activeRoom, rtmpUrl(), RoomConnection::Attempt::Jump);
}

void QuilloApp::JumpserverConnectionComplete()
{
    if (!m_user)
        return;
    m_jump = false;
    m_user->onlineStatus = true;
    m_enteredRoom = m_activeRoom;
    Record entered = m_activeRoom;
    entered.set("roomowner", m_activeRoom["owner"]);
    send(RoomPart::MenuBar, QuilloEvent::ENTER_ROOM, entered);
    report(PresenceCall::ChangeProfil);
    m_platform.stage.setFrameRate(Stage::kIdleFrameRate);
    if (login())
        login()->setVisible(false);
}

void QuilloApp::serverConnectionCanceled(const std::string& coninfo, const std::string& description)
{
    // A refused or failed connect, and the end of a connection that stood. Whether first
    // connect, jump or room, the visit is over: a room view without a connection would echo
    // typed messages that are never sent, and a refused first connect would leave nothing
    // but the background. The connect window says why and offers the retry.
    lossConnection();
    // Said as it is: signing in again would meet the same certificate.
    if (description == kUntrustedCertificate)
        m_loginPhase.setConnectText(kUntrustedCertificate);
    if (coninfo == RoomConnection::kConnectRejected) {
        m_loginPhase.setConnectText(description.empty() ? std::string(kRefused) : std::string(kRefused) + ": " + description);
        // The next sign-in enters the room last entered, and never the one that refused: a user
        // banned from a room would otherwise be refused at every sign-in. Before any room was
        // entered, that is the Lobby. A refusal for a busy service says nothing against the room:
        // the retry asks for it again.
        if (description != kServiceBusy)
            m_activeRoom = m_enteredRoom.has("id") ? m_enteredRoom : RoomRecord { { "id", 1 } };
    }
}

void QuilloApp::lossConnection()
{
    Stage& stage = m_platform.stage;
    // Only a visit that had begun is rejoined; an active rejoin goes on until it is back.
    if (rejoinOn() && m_access)
        m_rejoin.lost();
    if (m_access) {
        // 1.1 The menu bar, the controller's windows, the chat board, what the controller showed.
        if (m_view)
            m_view->takeAway();
        // 1.2 Everything else the shell has shown, but the login screen and its windows.
        m_banNotice->hide();
        std::vector<std::shared_ptr<DisplayObject>> keep { login(), lostConnectionWindow(), background() };
        if (login())
            keep.push_back(login()->loadingWindow().root());
        for (std::size_t i = stage.numChildren(); i-- > 0;) {
            auto child = stage.children()[i];
            if (std::find(keep.begin(), keep.end(), child) == keep.end())
                stage.removeChild(*child);
        }
        // 1.3
        useLoginPhaseSizes();
        // 1.4 The components go, the menu bar too: its timers and key listener end with it.
        m_media.closeOwnStream();
        m_user.reset();
        m_view.reset();
        m_room.closeConnection();
        m_call.end();
    }
    // Pending attempts and a scheduled jump end here as well.
    m_room.abandon();
    m_jump = false;
    m_userBusy = false;
    // 2.
    showConnectWindow(m_rejoin.active() ? m_loginPhase.reconnectingText() : LoginPhase::kConnecting, false);
    if (login())
        login()->setVisible(false);
    // The login phase comes back laid out for the current size, on its background.
    if (background() && !background()->parent())
        stage.addChildAt(background(), 0);
    resizeRegisterContent();
    stage.setFrameRate(Stage::kActiveFrameRate);
    m_access = false;
}

void QuilloApp::rejoinAttempt()
{
    if (m_access || !login())
        return;
    // Without remembered credentials the user signs in by hand.
    if (!login()->hasCredentials()) {
        m_rejoin.stop();
        m_loginPhase.setConnectText(LoginPhase::kConnecting);
        return;
    }
    initData();
    showConnectWindow(m_loginPhase.reconnectingText(), false);
}

void QuilloApp::showBanner()
{
    Ads& ads = m_platform.ads;
    if (!ads.supported())
        return;
    ads.setChildDirected(true);
    ads.setUnitIds(m_options.adUnitId, m_options.secondAdUnitId);
    ads.showBanner(kBannerX, m_stageHeight - kBannerAboveBottom);
    if (m_view)
        m_view->setBanner(ads.stageBanner());
}

void QuilloApp::onStageScaleHandler()
{
    resizeContent();
    // The banner keeps its place above the bottom edge.
    if (m_view && m_platform.ads.supported())
        m_platform.ads.showBanner(kBannerX, m_stageHeight - kBannerAboveBottom);
}

void QuilloApp::resizeContent()
{
    m_stageWidth = m_platform.stage.stageWidth();
    m_stageHeight = m_platform.stage.stageHeight();
    if (m_user)
        m_user->streamrotation = false;
    // The screen's own size: each component finds its place on it by RoomScreen.
    const Record size { { "xmore", m_stageWidth }, { "ymore", m_stageHeight } };
    if (m_view)
        m_view->fitGround(m_stageWidth, m_stageHeight);
    send(RoomPart::Controller, QuilloEvent::SCALE_CHANGED, size);
    send(RoomPart::ChatBoard, QuilloEvent::SCALE_CHANGED, size);
    send(RoomPart::MenuBar, QuilloEvent::SCALE_CHANGED, size);
}

} // namespace quillo
