#pragma once
// QuilloMenueBar: the strip of six buttons along the bottom of the conference screen and the
// owner of every panel that opens over it — room users, chat partners, user search, contacts,
// ban list, room directory (with the create-room form), the room wall and the translation
// languages. It holds no reference to another component: it asks by raising QuilloEvents on
// itself, and the shell raises the replies on it.
//
// One panel at most exists at a time; `activeList` is the mode, which names the panel that is
// open or whose reply is awaited. Panels go on top of the stage at (0, 0) and cover the bar
// until closed; the create-room form is separate and outlives closeList.
//
// The code is split by concern: this file's .cpp holds construction, the mode machine, keys,
// layout and closing; MenuBarPeople.cpp the user panels, MenuBarRooms.cpp the directory,
// MenuBarWall.cpp the wall, MenuBarLanguages.cpp the languages and MenuBarCalls.cpp the
// caller's side of a private call.
//
// The call button anruff_btn of the user panels places a call in call mode (frame 1) and hangs
// up in hang-up mode (frame 2); createUserListe sets its frame from the user's onlineStatus and
// shows the pending partner (`PrivatCaller`). A placed call waits with a looping tone for at
// most 10 s (OutgoingCall); the call notices the shell raises here end or keep the wait.

#include "display/Shape.h"
#include "menubar/ListPanel.h"
#include "menubar/MenuBar.h"
#include "menubar/OutgoingCall.h"
#include "menubar/RoomWallPanel.h"
#include "model/ParticipantMap.h"
#include "model/QuilloUser.h"
#include "model/Value.h"
#include "platform/Platform.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillo {

class CreateRoomForm;
class ITouchListItemRenderer;
class ITouchRoomListItemRenderer;
class ITouchTranslateListItemRenderer;
class ITouchWallListItemRenderer;
class KeyEvent;
class QuilloEvent;
class TouchList;
class TouchListBase;
class TouchListItemRenderer;
class TouchRoomList;
class TouchTranslateList;
class TouchWallList;

class QuilloMenueBar final : public MenuBar {
public:
    // The wall reloads itself this often while it is open.
    static constexpr double kWallRefreshMs = 10000;
    static constexpr double kRowHeight = 96;
    // The directory's rows: these many come with the reply, the rest this many per loop turn.
    static constexpr std::size_t kFirstRoomRows = 24;
    static constexpr std::size_t kRoomRowsPerTurn = 40;
    static constexpr const char* kInvitationPrefix = "mailto:?subject=Let's VideoChat!!&body=";

    QuilloMenueBar(UserPtr user, Platform& platform);
    ~QuilloMenueBar() override;

    void disableSwitchCam() override;

    // ── state, for the shell's trace and for tests ──
    const std::string& activeList() const { return m_activeList; }
    const UserPtr& user() const { return m_user; }
    ListPanel* panel() const { return m_panel.get(); }
    CreateRoomForm* createRoomForm() const { return m_form.get(); }
    TouchList* touchList() const { return m_touchList.get(); }
    TouchRoomList* touchRoomList() const { return m_touchRoomList.get(); }
    TouchWallList* touchWallList() const { return m_touchWallList.get(); }
    TouchTranslateList* touchTranslateList() const { return m_touchTranslateList.get(); }
    bool wallRefreshRunning() const;
    const std::string& spracheFrom() const { return m_spracheFrom; }
    const std::string& spracheFromKZ() const { return m_spracheFromKZ; }
    const std::optional<std::string>& createdRoom() const { return m_createdRoom; }
    const std::string& selectedUsername() const { return m_selectedUser.username; }
    const std::optional<std::string>& privatCaller() const { return m_privatCaller; }
    bool waitingForAnswer() const { return m_call.waiting(); }

    // The bar's buttons, as a tap runs them.
    void onShowContacts();
    void onShowSearchUsers();
    void onShowRooms();
    void onShowBannedUsers();
    void onInviteFriends();
    void onSwitchCam();
    // Closes whatever list and panel are open (back key, a presented call request).
    void closeList();

protected:
    void onStageChanged(Stage* stage) override;

private:
    struct SelectedUser {
        std::string username;
        std::string userid;
        double roomindex { 0 };
        std::string type;
        std::string owner;
        std::string roomname;
        std::string description;
        std::string PeerID;
        std::string banned;
    };
    // A room row waiting to be added to the directory's list.
    struct RoomRow {
        double index { 0 };
        std::string type;
        std::string privacy;
        std::string owner;
        std::string roomname;
        std::string description;
        double totalRoomUser { 0 };
        std::string label;
        bool video { false };
    };
    struct BanRelation {
        std::string username; // the banned user
        std::string banner; // who banned
    };
    // Serves `type` with a member that takes the payload.
    template <typename Method> void serve(const char* type, Method method);

    // ── events out ──
    void emit(const char* type, Value data = Record {});
    void performance(bool up);
    Record ownNameRecord(const char* field) const;
    const std::string& ownName() const { return m_user->username; }

    // ── the mode machine and panels (QuilloMenueBar.cpp) ──
    void connectBarButtons();
    void onKeyDown(const KeyEvent& key);
    void onChangeBaseScale(double width, double height);
    void applyPanelSize();
    // Builds the mode's panel when none exists and answers it for its set-up; answers null when
    // a panel exists, which is then reused unchanged.
    template <typename Panel, typename... Args> Panel* openPanel(Args&&... args)
    {
        if (m_panel)
            return nullptr;
        auto panel = std::make_shared<Panel>(std::forward<Args>(args)...);
        Panel* built = panel.get();
        m_panel = std::move(panel);
        return built;
    }
    // Puts a fresh list into the panel at the geometry of `rule`, on top of the stage.
    void mountList(TouchListBase& list, double top);
    void dropTouchList();
    void dropTouchRoomList();
    void dropTouchWallList();
    void dropTouchTranslateList();
    // Takes the panel off the stage and drops it with every list inside it; the wall's refresh
    // stops with it, whichever way the panel goes.
    void dropPanel();
    // A selection that closes its panel: lists and panel dropped, mode "", USER_FREE.
    void leaveBySelection();
    void doListCancel();

    // ── people (MenuBarPeople.cpp) ──
    void onUserListUpdate(const ParticipantMapPtr& participants);
    void onAllUserListUpdate(const ParticipantMapPtr& everyone);
    void rebuildOpenUserList();
    void onShowAllUser();
    void onShowChatUser();
    void createUserListe();
    void createChaterUserListe();
    void showConUser();
    // After a user list is filled: the empty note (`whenEmpty` when it has no rows), the
    // chosen user's row highlighted again, the buttons that need a choice faded without one.
    void showListState(const char* whenEmpty);
    void showChoiceButtons(bool chosen);
    void createSearchListe();
    void createBannedListe();
    std::shared_ptr<TouchListItemRenderer> participantRow(
        const QuilloUser& user, std::string label, std::string description, std::size_t index) const;
    std::shared_ptr<TouchListItemRenderer> offlineRow(const Value& entry, std::string label, std::size_t index) const;
    void handlelistItemSelected(ITouchListItemRenderer& row);
    void handleChatlistItemSelected(ITouchListItemRenderer& row);
    void handlelistSearchItemSelected(ITouchListItemRenderer& row);
    void handleBannItemSelected(ITouchListItemRenderer& row);
    void onChatMark(const Value& message);
    void onReceiveFriends(const Value& reply);
    void onReceiveFindSearchedUsers(const Value& reply);
    void onReceiveLoadBannedUsers(const Value& reply);
    void onReceiveGetBannedUser(const Value& reply);
    void onShowStatusResult(const Value& reply);
    void onAddContact();
    void onDeleteContact();
    void onFindContact();
    void onSearchUsers();
    void onDeleteBannedUser();
    bool namedInBan(const std::string& name) const; // as the banned user
    bool partyToBan(const std::string& name) const; // as the banned user or the banner
    bool bannedBy(const std::string& name) const; // the signed-in user, by that user

    // ── the caller's side of a private call (MenuBarCalls.cpp) ──
    void connectCalls();
    void onCallButton();
    void onSendPrivatCall();
    void onTelZu();
    void onWaitTimeout();
    void onCallAccepted();
    void onCallNotAccepted();
    void onCallStopped();
    void onTelephonCloseMenue(const Value& notice);
    void onCallStop();
    void onRemoveUser();
    // The call button of an open room-user or contact panel; null without one.
    std::shared_ptr<Container> callButton() const;
    // The line above the call button while a call is placed: "calling <name>…", then how it ended.
    static std::string callingText(const std::string& callee);
    void showCallStatus(const std::string& text) const;
    void setCallMode(bool hangUp) const;
    void emitTelephonClose();

    // ── rooms (MenuBarRooms.cpp) ──
    void onShowMyRooms();
    void onShowMyRoomsNow();
    void onDeleteMyRooms();
    void onDeleteMyRoomsUpdate();
    void onShowSearchedRooms();
    void loadOwnRooms();
    void onFindRooms(const Value& reply);
    void createRoomListe();
    void fillRoomList();
    void stopRoomFill();
    void handleRoomlistItemSelected(ITouchRoomListItemRenderer& row);
    void onRoomDeleted(const Value& reply);
    // The owner's video switch: the own rooms, each tap switching that room's video.
    void onVideoMyRooms();
    void onRoomVideoSet(const Value& reply);
    void onCreateRoom();
    void onCreateDataBase();
    void onRoomCreated(const Value& reply);
    void doRoomListCancel();
    void doCreateRoomCancel();

    // ── wall (MenuBarWall.cpp) ──
    void onShowRoomWall();
    void onLoadWall(const Value& reply);
    void createRoomWallListe();
    void startWallRefresh();
    void stopWallRefresh();
    void onUpdateWall();
    void onPublishWall();
    void onCommentWall();
    void onPublishWallEnterKey(const KeyEvent& key);
    void handleWalllistItemSelected(ITouchWallListItemRenderer& row);
    void onGoHome();
    void doEditPostings();
    void doRoomWallListCancel();
    void showWallView(RoomWallPanel::View view) const;
    bool ownsRoom() const;
    std::string publishText() const;
    void clearPublishText() const;

    // ── languages (MenuBarLanguages.cpp) ──
    void onShowTranslateFromList();
    void onShowTranslateFromListInt();
    void createTranslateListe();
    void showTranslateList();
    void handleTranslateItemSelected(ITouchTranslateListItemRenderer& row);
    void reportLanguagePair();
    void doListTranslateCancel();
    // TRANSLATABLE_LANGUAGES: which rows the language list marks as translatable to the user's language.
    void takeTranslatable(const Value& payload);

    UserPtr m_user;
    Platform& m_platform;
    std::shared_ptr<Container> m_buttons;
    std::shared_ptr<Shape> m_band { std::make_shared<Shape>() }; // behind the buttons
    bool m_barConnected { false };

    std::string m_activeList;
    std::shared_ptr<ListPanel> m_panel;
    std::unique_ptr<CreateRoomForm> m_form;
    std::shared_ptr<TouchList> m_touchList;
    std::shared_ptr<TouchRoomList> m_touchRoomList;
    std::shared_ptr<TouchWallList> m_touchWallList;
    std::shared_ptr<TouchTranslateList> m_touchTranslateList;
    Subscription m_touchListSelect;
    Subscription m_touchRoomListSelect;
    Subscription m_touchWallListSelect;
    Subscription m_touchTranslateListSelect;

    ParticipantMapPtr m_latestUserList { std::make_shared<ParticipantMap>() };
    ParticipantMapPtr m_latestAllUserList { std::make_shared<ParticipantMap>() };
    std::optional<std::vector<BanRelation>> m_bannedList;
    SelectedUser m_selectedUser;
    Record m_activeRoom;
    std::optional<double> m_activePosting; // nachrichtID of the posting whose comments show
    std::optional<std::string> m_createdRoom;
    std::string m_roomStatus { "0" };
    std::string m_downloadLink;
    std::optional<std::string> m_privatCaller; // the user last called from here
    OutgoingCall m_call;
    std::string m_spracheFrom { "ENGLISH" };
    std::string m_spracheFromKZ { "en" };
    std::string m_spracheTo { "ENGLISH" };
    std::string m_spracheToKZ { "en" };
    std::string m_translatableTo; // the user's language code, for the mark
    std::vector<std::string> m_translatable; // the codes that can be translated to it
    std::vector<RoomRow> m_pendingRooms;
    std::size_t m_pendingRoomsAdded { 0 };
    std::unique_ptr<Timer> m_roomFill;
    Subscription m_roomFillTick;
    std::unique_ptr<Timer> m_myUpdateInterval;
    Subscription m_wallTick;
    double m_xmore { 0 };
    double m_ymore { 0 };
    Subscriptions m_own;
    Subscriptions m_barButtons;
};

} // namespace quillo
