#pragma once
// QuilloUserController: the room's participants — the room's and the server's participant
// lists, the own and the partner's video windows, the incoming call and the call state.
//
// It has no screen: it asks the shell to show and take away its windows and frames
// (ADD_TO_STAGE / REMOVE_FROM_STAGE), asks for everything that concerns the server by events,
// and makes only its two list queries itself, on the connection that UPDATE_USER_LIST and
// UPDATE_ROOMUSER_LIST hand in.

#include "display/Container.h"
#include "model/ParticipantMap.h"
#include "model/QuilloUser.h"
#include "platform/Platform.h"
#include "room/IncomingCall.h"
#include "room/ListQuery.h"
#include "room/UserController.h"
#include "room/VideoWindow.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

class QuilloUserController final : public UserController {
public:
    QuilloUserController(UserPtr user, Platform& platform);
    ~QuilloUserController() override;

    void publishStream() override;
    void switchCamera(std::shared_ptr<Camera> camera, int front) override;
    void addUserStream(const std::string& username, std::shared_ptr<NetStream> stream) override;

    // The state as the room shows it (for the shell's probes and the tests).
    const ParticipantMapPtr& userList() const { return m_userList; }
    const ParticipantMapPtr& allUserList() const { return m_allUserList; }
    const std::vector<std::shared_ptr<VideoWindow>>& videoWindows() const { return m_videoWindowList; }
    // The window of that user in the list, or null.
    std::shared_ptr<VideoWindow> window(std::string_view username) const;
    const std::shared_ptr<Container>& ownFrame() const { return m_videoLayoutMe; }
    const std::shared_ptr<Container>& partnerFrame() const { return m_videoLayoutPartner; }
    // The incoming-call window while it is shown, else null.
    const std::shared_ptr<Container>& callWindow() const { return m_youHaveCallWin; }
    const std::string& privatCaller() const { return m_privatCaller; }
    const UserPtr& activePartner() const { return m_activePartner; }
    bool inGesprech() const { return m_inGesprech; }
    const ListQuery& userListQuery() const { return m_userListQuery; }
    const ListQuery& allUserListQuery() const { return m_allUserListQuery; }

private:
    void listen();
    void raise(const char* type, Value data = Record {});
    Value publishData() const;

    // Lists.
    void onUserListReply(const Value& reply);
    void onAllUserListReply(const Value& reply);
    // Windows.
    void createVideoWindow(const std::string& username);
    void removeVideoWindows(const std::string& username);
    void takeWindowAway(const std::shared_ptr<VideoWindow>& window);
    void onOwnCameraButton(VideoWindow& pressed);
    void onBanButton();
    void onSlider(VideoWindow& window, bool pressed, double value);
    void layout(double width, double height);
    void sleepVideos();
    void wakeVideos();
    void removeAllVideoWindows();
    bool ownCameraOn() const;
    void stopCamera(const std::shared_ptr<Camera>& camera);
    // The call.
    void onRequestCall(const std::string& caller);
    void onAccept();
    void onDecline();
    void onRingTimeout();
    void onPartnerAccepted(const std::string& callee);
    void onCallStarted(const std::string& caller);
    void onNotAccepted(const std::string& partner);
    void onTelephonClose(const Record& payload);
    void onPartnerStopped(const std::string& partner);
    void onCloseCall(const std::string& user);
    void showCallWindow(const std::string& caller);
    void hideCallWindow();
    // Whether a signal from `sender` may act on the call: while a call is being set up or runs,
    // only the partner's do.
    bool fromPartner(const std::string& sender) const;
    // {receiver: the id of that participant, if any; fromUser: own name}
    Record signal(const std::string& partner) const;
    // Emits a signal that does nothing but reach the partner, when there is a receiver.
    void emitToPartner(const char* type, Record payload);
    UserPtr participant(const std::string& username) const;

    UserPtr m_activeUser;
    Platform& m_platform;
    ParticipantMapPtr m_userList { std::make_shared<ParticipantMap>() };
    ParticipantMapPtr m_allUserList { std::make_shared<ParticipantMap>() };
    std::vector<std::shared_ptr<VideoWindow>> m_videoWindowList;
    std::shared_ptr<VideoWindow> m_userVideoWindow;
    std::shared_ptr<Container> m_videoLayoutMe;
    std::shared_ptr<Container> m_videoLayoutPartner;
    std::shared_ptr<Camera> m_userCam;
    std::shared_ptr<Microphone> m_userMic;
    // The publish set: what the next publish carries (no camera while the own camera is off).
    std::shared_ptr<Camera> m_publishCam;
    std::shared_ptr<Microphone> m_publishMic;
    std::shared_ptr<NetStream> m_nsPublish;
    std::shared_ptr<NetStream> m_nsSubscribe;
    double m_xmore { 0 };
    double m_ymore { 0 };

    // The call.
    std::string m_privatCaller;
    UserPtr m_activePartner;
    bool m_inGesprech { false };
    bool m_accepted { false }; // accepted an incoming call, waiting for the caller's start
    IncomingCall m_incomingCall;
    std::shared_ptr<Container> m_youHaveCallWin;

    ListQuery m_userListQuery;
    ListQuery m_allUserListQuery;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    Subscriptions m_subscriptions;
};

} // namespace quillo
