#pragma once
// QuilloChatBoard: the lower half of the room screen — the header buttons, the room's title,
// the active conversation's name and messages, the input and its send button — and the notice
// of a private message from someone other than the active partner. It keeps one message area
// for the room's public conversation and one per private partner for its whole life; the two
// kinds are kept apart, so a user named "public" is a partner like any other.
//
// In:  RECEIVE_MESSAGE {fromUser, msg, msgMode, …}, REQUEST_PRIVAT_CHAT_USER {receiver, id}
//      (also raised by the board itself), CHATSTATUS {receiver}, REMOVE_USER {user, id},
//      RECEIVE_USERLIST_UPDATE (the participant map), ENTER_ROOM, RECEIVE_PRIVAT_CALL_ACSEPTED,
//      TELEFON_WEG, SCALE_CHANGED {xmore, ymore}, RECEIVE_TRANSLATE_FROM_LIST and
//      RECEIVE_TRANSLATE_TO_LIST {Language, LanguageKZ}.
//      MISSED_CALL {fromUser} (a line in the public conversation), VIDEO_ROW_COMPACT {compact}
//      (the board starts below the compact strip and takes the height it gives up).
// Out: SEND_TEXT_MESSAGE {receiver, fromUser, msg, spracheFrom, spracheTo, spracheFromKZ,
//      spracheToKZ, msgmode}, MUTE_MICROPHONE {muted}, USER_BUSY, UPDATE_USER_LIST, SHOW_CHATER_LIST, SHOW_ROOMUSER_LIST,
//      SHOW_ROOM_WALL, SHOW_TRANSLATE_FROM_LIST, CALL_STOP (each {receiver: own name} but
//      UPDATE_USER_LIST {}), PERFORMANCE "up"/"down".
//
// A jump to another room brings the room's public conversation to the front, with a line that
// marks the entry, so nobody goes on writing privately to someone left behind; the private
// conversations stay, reachable through the chat partners.
//
// A private message goes to the partner's id as the latest participant map has it when it is
// sent: a partner who has left gets nothing, and the area says so instead of showing it sent.

#include "common/Lifetime.h"
#include "display/Container.h"
#include "model/ParticipantMap.h"
#include "model/QuilloUser.h"
#include "platform/Platform.h"
#include "room/ChatArea.h"
#include "room/ChatGeometry.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace quillo {

class Button;
class IphoneChatScroller;
class RoomPeople;
class TextField;

class QuilloChatBoard final : public Container {
public:
    static constexpr const char* kPublicLabel = "public";

    // The shown conversation: the public one (label and id "public") or a partner's.
    struct ActiveChat {
        bool isPublic { true };
        std::string label { kPublicLabel };
        std::string id { kPublicLabel };
    };

    QuilloChatBoard(UserPtr user, Platform& platform);
    ~QuilloChatBoard() override;

    const ActiveChat& activeChat() const { return m_activeChat; }
    const ChatArea& publicArea() const { return *m_publicArea; }
    // The partner's area, or null while there is none.
    const ChatArea* privateArea(std::string_view partner) const;
    // The people beside the video row (shown on a wide screen only).
    const RoomPeople& people() const { return *m_people; }
    std::size_t privateAreaCount() const { return m_privateAreas.size(); }
    // The scroller over the active area (rebuilt at every layout).
    const IphoneChatScroller* scroller() const { return m_scroller.get(); }
    const ChatGeometry& geometry() const { return m_geometry; }

    // The board's language request: the menu bar opens its language list.
    void onShowTranslateFromList();
    // What the send button and Enter in the input do.
    void sendInput();

private:
    void wire();
    const std::string& ownName() const { return m_user->username; }
    Record ownReceiver() const { return Record { { "receiver", ownName() } }; }
    // Raises on the board; false when a listener let the board go meanwhile.
    [[nodiscard]] bool raise(const char* type, Value payload = Record {});

    void switchTo(const std::string& receiver, const std::string& id);
    void showArea(ChatArea& area);
    ChatArea& activeArea();
    ChatArea& privateAreaFor(const std::string& partner);
    std::string idOf(const std::string& username) const;

    void receive(const Record& message);
    // MESSAGE_TRANSLATED: the translation under the original, in the original's conversation.
    void receiveTranslation(const Record& translated);
    // false: a listener let the board go meanwhile (nothing more may be done)
    [[nodiscard]] bool showNotice(const std::string& from);
    [[nodiscard]] bool hideNotice();
    void acceptNotice();
    void removeUser(const Value& payload);
    void takeUserList(const Value& payload);
    void enterRoom(const Value& room);
    void updateTitle();
    // The active conversation's name line: "Public chat", or the prefix and the partner's name
    // (which alone gives way when the line is too long).
    void showWho(std::string prefix, std::string name);
    void limitInput();
    void showInputNote(bool shown);
    // The mute button's state shown, and the controller told when it changes.
    [[nodiscard]] bool setMuted(bool muted);
    // The call's buttons shown (hang-up, mute) or hidden; a call that ends ends the mute.
    void showCallButtons(bool shown);
    // The input's hint shows while the input is empty.
    void showHint();

    void layout();
    void rebuildScroller(double offset, double total);

    UserPtr m_user;
    ParticipantMapPtr m_latestUserList;
    std::string m_roomId; // the room the participant lists last named (empty before the first)

    std::string m_spracheFrom { "ENGLISH" };
    std::string m_spracheFromKZ { "en" };
    std::string m_spracheTo { "ENGLISH" };
    std::string m_spracheToKZ { "en" };

    std::unique_ptr<ChatArea> m_publicArea;
    std::map<std::string, std::unique_ptr<ChatArea>, std::less<>> m_privateAreas;
    ActiveChat m_activeChat;

    std::shared_ptr<Container> m_holder;
    std::shared_ptr<IphoneChatScroller> m_scroller;
    std::shared_ptr<Container> m_notice;
    std::shared_ptr<TextField> m_noticeWho;
    std::string m_noticeFrom;

    std::shared_ptr<DisplayObject> m_header;
    std::shared_ptr<DisplayObject> m_balken;
    std::shared_ptr<DisplayObject> m_footer;
    std::shared_ptr<DisplayObject> m_inputBackdrop;
    std::shared_ptr<Button> m_roomWallButton;
    std::shared_ptr<Button> m_publicButton;
    std::shared_ptr<Button> m_privateButton;
    std::shared_ptr<Button> m_roomUsersButton;
    std::shared_ptr<Button> m_callCloseButton;
    // Beside the hang-up button during a call: the own microphone off and on again.
    std::shared_ptr<Button> m_muteButton;
    std::shared_ptr<DisplayObject> m_mutedFace;
    std::shared_ptr<TextField> m_muteText;
    bool m_muted { false };
    std::shared_ptr<Button> m_languageButton;
    std::shared_ptr<Button> m_sendButton;
    std::shared_ptr<TextField> m_languageText;
    std::shared_ptr<TextField> m_roomText;
    double m_roomTextSize { 0 }; // the title's size as the layout has it
    std::string m_whoPrefix;
    std::string m_whoName;
    double m_whoTextSize { 0 };
    std::shared_ptr<TextField> m_whoText;
    std::shared_ptr<TextField> m_input;
    std::shared_ptr<TextField> m_inputNote;
    std::shared_ptr<TextField> m_inputHint;
    std::shared_ptr<RoomPeople> m_people; // beside the video row on a wide screen
    std::string m_acceptedInput; // the input as it was after its last edit within the limit

    bool m_compactRow { false }; // the video row above is the compact strip
    double m_stageWidth { 0 };
    double m_stageHeight { 0 };
    ChatGeometry m_geometry;
    Subscriptions m_own;
    Lifetime m_lifetime; // last, so it ends first when the board goes
};

} // namespace quillo
