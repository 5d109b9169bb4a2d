#pragma once
// QuilloUserController: the room's participants. It owns three parts and wires them to the
// room's events:
//   ParticipantLists — the room's and the server's participant lists and their queries;
//   VideoWindows     — the video row: the frames, the own and the partner's window;
//   PrivateCall      — the incoming call and the call's state (idle, ringing, accepted, in call);
// and itself keeps the own camera and microphone and what a publish carries.
//
// It has no screen: it asks the shell to show and take away its windows and frames
// (ADD_TO_STAGE / REMOVE_FROM_STAGE), asks for everything that concerns the server by events,
// and makes only its two list queries itself, on the connection that UPDATE_USER_LIST and
// UPDATE_ROOMUSER_LIST hand in.
//
// Any raise may end the controller (a handler takes the room down): raise() says whether it is
// still there, and whatever follows a raise runs only if it is.

#include "display/Container.h"
#include "common/Lifetime.h"
#include "model/ParticipantMap.h"
#include "model/QuilloUser.h"
#include "platform/Platform.h"
#include "room/ParticipantLists.h"
#include "room/PrivateCall.h"
#include "room/UserController.h"
#include "room/VideoWindows.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

class QuilloUserController final : public UserController, private PrivateCall::Host {
public:
    QuilloUserController(UserPtr user, Platform& platform);
    ~QuilloUserController() override;

    void publishStream() override;
    void switchCamera(std::shared_ptr<Camera> camera, int front) override;
    void addUserStream(const std::string& username, std::shared_ptr<NetStream> stream) override;

    // The parts, as the room shows them (for the shell's probes and the tests).
    const ParticipantLists& lists() const { return m_lists; }
    const VideoWindows& windows() const { return m_windows; }
    const PrivateCall& call() const { return m_call; }

    const ParticipantMapPtr& userList() const { return m_lists.room(); }
    const ParticipantMapPtr& allUserList() const { return m_lists.all(); }
    const std::vector<std::shared_ptr<VideoWindow>>& videoWindows() const { return m_windows.list(); }
    // The window of that user in the list, or null.
    std::shared_ptr<VideoWindow> window(std::string_view username) const { return m_windows.find(username); }
    const std::shared_ptr<Container>& ownFrame() const { return m_windows.ownFrame(); }
    const std::shared_ptr<Container>& partnerFrame() const { return m_windows.partnerFrame(); }
    // The incoming-call window while it is shown, else null.
    const std::shared_ptr<Container>& callWindow() const { return m_call.callWindow(); }
    const std::string& privatCaller() const { return m_call.partner(); }
    const UserPtr& activePartner() const { return m_call.activePartner(); }
    bool inGesprech() const { return m_call.inCall(); }
    const ListQuery& userListQuery() const { return m_lists.roomQuery(); }
    const ListQuery& allUserListQuery() const { return m_lists.allQuery(); }

private:
    void listen();
    // Raises `type` on this controller; false when a handler ended the controller meanwhile.
    [[nodiscard]] bool raise(const char* type, Value data = Record {}) override;
    Value publishData() const override;

    // PrivateCall::Host
    UserPtr participant(const std::string& username) const override { return m_lists.byName(username); }
    const std::string& ownName() const override { return m_activeUser->username; }
    std::shared_ptr<NetStream> ownStream() const override { return m_nsPublish; }
    [[nodiscard]] bool openPartnerWindow(const std::string& username) override { return createVideoWindow(username); }
    [[nodiscard]] bool closePartnerWindow(const std::string& username) override { return m_windows.remove(username); }
    void closePartnerStream() override { m_windows.closePartnerStream(); }
    void freeOwnFlag() override { m_activeUser->onlineStatus = true; }
    double screenWidth() const override;
    double screenHeight() const override;
    void showCallState(CallStatePanel::State state, const std::string& name) override { m_windows.showCallState(state, name); }
    void callChanged() override { (void)updateCompactRow(); }

    void onUserListReply(const Value& reply);
    void onAllUserListReply(const Value& reply);
    [[nodiscard]] bool createVideoWindow(const std::string& username);
    void onOwnCameraButton(VideoWindow& pressed);
    void onBanButton();
    void onSlider(VideoWindow& window, bool pressed, double value);
    void mute(bool muted);
    // The row as the compact strip while no picture is shown on a phone (the own camera off, no
    // call, none placed), else as itself; the board hears of each change. False: the controller
    // is gone.
    [[nodiscard]] bool updateCompactRow();
    void layout(double width, double height);
    void removeAllVideoWindows();
    bool ownCameraOn() const;
    void stopCamera(const std::shared_ptr<Camera>& camera);
    // During a call: tells the partner that this side's layout changed (it turns its picture).
    [[nodiscard]] bool tellLayoutChanged();

    UserPtr m_activeUser;
    Platform& m_platform;
    Lifetime m_lifetime;
    ParticipantLists m_lists;
    VideoWindows m_windows;
    PrivateCall m_call;
    std::shared_ptr<Camera> m_userCam;
    std::shared_ptr<Microphone> m_userMic;
    // The publish set: what the next publish carries (no camera while the own camera is off).
    std::shared_ptr<Camera> m_publishCam;
    std::shared_ptr<Microphone> m_publishMic;
    std::shared_ptr<NetStream> m_nsPublish;
    // Muted: the microphone sends silence; the gain it had (or the slider set meanwhile) waits.
    bool m_compactRow { false };
    bool m_compactToldOnce { false };
    bool m_muted { false };
    double m_unmutedGain { 50 };
    double m_xmore { 0 };
    double m_ymore { 0 };
    Subscriptions m_own;
};

} // namespace quillo
