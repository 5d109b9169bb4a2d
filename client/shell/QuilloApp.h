#pragma once
// QuilloApp: the application shell. It owns every component and the conference connection and
// relays events between the components, which never talk to one another directly.
//
// This file and QuilloApp.cpp: start-up and the app's lifecycle. LoginPhase: the configuration
// download, the login and registration screens and the connect window. RoomFlow.cpp: from the signed-in user into the room, jumps, the teardown (with RoomConnection
// for the connect attempts and RoomView for the components). RoomRoutes.cpp: the events
// between the components, as tables. ConferenceRoutes.cpp: the server's callbacks.
// MediaDesk: the own and the partner's streams and the camera switch.
//
// Start-up: start() runs the first-frame set-up; the first frame the stage then draws marks the
// end of loading, when the shell makes the login screen and the web-service client, asks for
// the record of the room to enter, downloads the configuration document and scans the network
// interfaces. The login screen becomes usable when the configuration has arrived.

#include "model/EventDispatcher.h"
#include "model/QuilloUser.h"
#include "model/RoomRecord.h"
#include "platform/Platform.h"
#include "shell/BanNotice.h"
#include "shell/CallTracker.h"
#include "shell/LoginPhase.h"
#include "shell/MediaDesk.h"
#include "shell/PresenceReport.h"
#include "shell/Rejoin.h"
#include "shell/RoomComponentMaker.h"
#include "shell/RoomConnection.h"
#include "model/ParticipantMap.h"
#include "shell/RoomView.h"
#include "webservice/FormPoster.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillo {

class Button;
class Container;
class QuilloDataBase;
class QuilloTranslator;
class QuilloEvent;
class QuilloLoginScreen;
class QuilloRegisterScreen;
class TextField;

class QuilloApp final : public EventDispatcher {
public:
    // The program's own settings.
    struct Options {
        std::string serviceBase { "http://127.0.0.1:8080/" }; // where xml/data.xml lies
        std::string adUnitId;
        std::string secondAdUnitId;
        // Sees every event the shell routes: where it came from or goes to, and the event.
        // Unset in normal runs; `quillo --trace` sets it.
        std::function<void(std::string_view route, const QuilloEvent& event)> trace;
        // After a network change or a lost connection, sign in again with the remembered
        // credentials and re-enter the room last entered, with a growing pause between tries
        // (`quillo --rejoin`). Off (`--no-rejoin`): the connect window waits for the user.
        // Unchosen, it is on where the platform reports a phone's processor (ARM): a phone
        // moves between networks, and losing one should not end the call for good.
        std::optional<bool> rejoin;
    };
    static constexpr const char* kConfigurationPath = LoginPhase::kConfigurationPath;
    static constexpr const char* kRoomRecordPath = "connections/loadroom.php";

    QuilloApp(Platform& platform, Options options, RoomComponentMaker maker = RoomComponentMaker::standard());
    ~QuilloApp() override;

    // The first-frame set-up.
    void start();

    // ── start-up operations ──
    // Asks for the room record and downloads the configuration document (again).
    void initData();
    void loadRoomData();
    // Scans the interfaces and tells the login screen the device identity.
    void wifiStatus();

    // ── what tests and the later room flow read ──
    const UserPtr& user() const { return m_user; }
    const UserPtr& jumpUser() const { return m_jumpUser; }
    const RoomRecord& activeRoom() const { return m_activeRoom; }
    const Record& connectionData() const { return m_loginPhase.connectionData(); }
    const std::string& rtmpUrl() const { return m_loginPhase.rtmpUrl(); }
    const std::string& addDatabaseURL() const { return m_loginPhase.addDatabaseURL(); }
    const std::string& downloadLink() const { return m_loginPhase.downloadLink(); }
    const std::optional<std::string>& hardwareAddress() const { return m_loginPhase.hardwareAddress(); }
    bool wifi() const { return m_loginPhase.wifi(); }
    bool mobile() const { return m_loginPhase.mobile(); }
    bool access() const { return m_access; }
    bool jumping() const { return m_jump; }
    bool userBusy() const { return m_userBusy; }
    const CallTracker& callTracker() const { return m_call; }
    // The room view while it exists (null before the first room and after a teardown).
    const RoomView* roomView() const { return m_view.get(); }
    const RoomConnection& roomConnection() const { return m_room; }
    const MediaDesk& media() const { return m_media; }
    const BanNotice* banNotice() const { return m_banNotice.get(); }
    const Rejoin& rejoin() const { return m_rejoin; }
    bool rejoinOn() const;
    const LoginPhase& loginPhase() const { return m_loginPhase; }
    const std::shared_ptr<QuilloLoginScreen>& login() const { return m_loginPhase.login(); }
    const std::shared_ptr<QuilloDataBase>& dataBase() const { return m_dataBase; }
    // Asks for the translations of received chat messages (made with the web-service client).
    const std::shared_ptr<QuilloTranslator>& translator() const { return m_translator; }
    const std::shared_ptr<QuilloRegisterScreen>& registerScreen() const { return m_loginPhase.registerScreen(); }
    const std::shared_ptr<Container>& lostConnectionWindow() const { return m_loginPhase.connectWindow(); }
    const std::shared_ptr<Container>& background() const { return m_loginPhase.background(); }
    std::string serviceUrl(const char* path) const;

private:
    static constexpr const char* kRefused = "connection refused";
    // The conference's refusal when it cannot check a client with the web service for now.
    static constexpr std::string_view kServiceBusy = "the service is busy, try again";

    // loading
    void onLoaded();
    void onConfigured(const XmlRoot& root);
    void showConnectWindow(const std::string& text, bool withCancel) { m_loginPhase.showConnectWindow(text, withCancel); }
    // the login phase's results
    void loginSuccessHandler(const UserPtr& user);
    void registerSuccessHandler(const UserPtr& user);
    void signedIn(const UserPtr& user);
    void onFrames(const Value& rate);
    void resizeRegisterContent();
    void useLoginPhaseSizes();
    void useRoomPhaseSizes();
    // the room flow (RoomFlow.cpp)
    void selectConferenceRoom();
    void serverConnectionComplete();
    void buildRoomView();
    void onJumpToRoom(const Record& room);
    void JumpToRoom();
    void JumpserverConnectionComplete();
    void serverConnectionCanceled(const std::string& coninfo, const std::string& description);
    void showBanner();
    void resizeContent();
    void onStageScaleHandler();
    void rejoinAttempt();
    // the routes (RoomRoutes.cpp, ConferenceRoutes.cpp)
    void subscribeRoutes(RoomPart part);
    void subscribeCallbacks();
    bool connected() const { return m_room.connected(); }
    void send(RoomPart to, const char* type, const Value& payload = Record {});
    void toDataBase(const char* type, const Value& payload);
    void toTranslator(const char* type, const Value& payload);
    void call(std::string_view name, List args);
    void report(PresenceCall call);
    void refresh();
    void presence(bool onlineStatus, PresenceCall call, bool refreshLists);
    std::string ownName() const { return m_user ? m_user->username : std::string(); }
    Record wallQuery(const Record& payload) const;
    void sendTextMessage(const Record& message);
    // The call partner left or vanished from the room's list: the call is over, free again.
    void partnerLeft();
    void switchCamera();
    void publishOwnStream(const Record& set);
    void withdrawOwnStream();
    void playPartner(const Record& partner); // the media routes: MediaRoutes.cpp
    // platform notices
    void onNetworkChange();
    void lossConnection();
    void handleActivate();
    void handleDeactivate();
    void onQuit();
    void trace(std::string_view route, const QuilloEvent& event) const;

    Platform& m_platform;
    Options m_options;

    // The data model of the shell.
    UserPtr m_user;
    UserPtr m_jumpUser;
    RoomRecord m_activeRoom;
    RoomRecord m_enteredRoom; // the room of the last connect that succeeded
    LoginPhase m_loginPhase;
    std::shared_ptr<QuilloDataBase> m_dataBase;
    std::shared_ptr<QuilloTranslator> m_translator;
    // The room: the conference link, and the view once a connection stands.
    RoomComponentMaker m_maker;
    RoomConnection m_room;
    std::unique_ptr<RoomView> m_view;
    MediaDesk m_media;
    std::unique_ptr<BanNotice> m_banNotice;
    Rejoin m_rejoin;
    Subscriptions m_callbackSubscriptions;
    bool m_jump { false };
    bool m_access { false };
    bool m_userBusy { false };
    CallTracker m_call; // the call this client takes part in, as the shell sees it
    ParticipantMapPtr m_participants { std::make_shared<ParticipantMap>() }; // the room's latest
    double m_stageWidth { 0 };
    double m_stageHeight { 0 };
    Record m_adExtras;

    FormPoster m_roomRecordPoster;
    Subscription m_loadedSubscription;
    Subscription m_resizeSubscription; // the size handler of the login or the room phase
    Subscriptions m_own; // platform notices and component subscriptions
};

} // namespace quillo
