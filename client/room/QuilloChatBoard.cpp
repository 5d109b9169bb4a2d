/*
 * Runs a room's chat: it keeps one public conversation and one private conversation per partner,
 * sends and shows messages, and lays out the board with its buttons, input and notice. Button
 * clicks and outside signals both travel as events on the board itself; wire() ties them to the
 * methods, which change the active conversation or its text and then call layout() to fit and
 * scroll it. The active chat decides which area is shown and where a sent message goes. A listener
 * may let the board go during raise(), so whatever follows a raise must first check its result or
 * touch no member.
 */
#include "room/QuilloChatBoard.h"

#include "display/Button.h"
#include "display/Layout.h"
#include "display/Shape.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "display/Utf8.h"
#include "model/CallStateEvents.h"
#include "model/QuilloEvent.h"
#include "model/RoomScreen.h"
#include "model/TranslationEvents.h"
#include "room/RoomPeople.h"
#include "room/VideoStates.h"
#include "widgets/FittedText.h"
#include "widgets/IphoneChatScroller.h"

#include <algorithm>
#include <cctype>

namespace quillo {

namespace {

const char* const kPublicChat = "Public chat";
const char* const kPrivateChatWith = "Privat chat with ";
const char* const kPartnerGone = " is not in the room: the message was not sent.";

// The notice's proportion: height = width / kNoticeAspect.
constexpr double kNoticeAspect = 2.922;
// A board 500 wide gets a notice of 400, unless the dialog maximum or a low screen makes it
// smaller still.
constexpr double kNoticeMargin = 100; // the notice is W − this wide
constexpr double kMinNoticeWidth = 160;
constexpr double kFieldExtra = 10; // the message field is this much higher than its text
constexpr double kFieldInset = 10; // and this much narrower than the board
constexpr double kFinger = 44; // the least height of what a finger taps
constexpr double kInputHeight = 48; // the input's height where the footer has room

// In UTF-8 the second and later bytes of a character have the form 10xxxxxx. For "é", the bytes C3
// A9, the mask gives C0 for the first and 80 for the second, so a cut may fall before C3 but not
// before A9.
bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string upper(std::string text)
{
    // The cast to unsigned char is required: toupper is undefined for negative values, which bytes
    // above 7F become where char is signed. It works byte by byte, so it is meant for plain
    // letters such as language codes.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What the note says when the input is full: the limit is in bytes, the note counts the
// characters that fit (fewer in scripts whose characters take more bytes).
std::string tooLongNote(std::string_view kept)
{
    return "The message is full: " + std::to_string(utf8::countChars(kept)) + " characters is the most it holds.";
}
// The language pill: "EN → EN".
std::string languagePair(const std::string& from, const std::string& to)
{
    return upper(chatDisplayText(from, 8)) + " \u2192 " + upper(chatDisplayText(to, 8));
}

} // namespace

// A null user is replaced by a nameless one, so the methods can read m_user without a check.
QuilloChatBoard::QuilloChatBoard(UserPtr user, Platform& platform)
    : m_user(user ? std::move(user) : std::make_shared<QuilloUser>("", ""))
{
    setName("chat_board");

    // The board is the chatLayout clip itself: its controls become the board's children.
    Layout screen = Layout::load("chatLayout");
    // Adding a child to the board takes it out of the root, so index 0 is the next control each
    // time and the loop ends when the root is empty. The lookups below search the board and
    // therefore have to follow this move.
    while (screen.root()->numChildren() > 0)
        addChild(screen.root()->childAt(0));
    auto control = [&](std::string_view name) { return Layout::requireIn<DisplayObject>(*this, name, screen.file()); };
    auto button = [&](std::string_view name) { return Layout::requireIn<Button>(*this, name, screen.file()); };
    auto text = [&](std::string_view name) { return Layout::requireIn<TextField>(*this, name, screen.file()); };
    m_header = control("header_mc");
    m_balken = control("balken_hg");
    m_footer = control("footer");
    m_inputBackdrop = control("input_hg");
    m_roomWallButton = button("room_wall_btn");
    m_publicButton = button("public_chat_btn");
    m_privateButton = button("privat_chat_btn");
    m_roomUsersButton = button("room_users_btn");
    m_callCloseButton = button("call_close_btn");
    m_languageButton = button("language_btn");
    m_sendButton = button("send_btn");
    m_languageText = text("language_btn.language_txt");
    m_roomText = text("roomTxt");
    // The layout's own font sizes are kept because the fitting is repeated at each layout: it
    // starts again from these and not from what an earlier fit left.
    m_roomTextSize = m_roomText->fontSize();
    m_whoText = text("chatWhoTxt");
    m_whoTextSize = m_whoText->fontSize();
    m_input = text("inputField");
    m_inputNote = text("noteTxt");
    m_inputHint = text("inputHint_txt");
    if (!m_input->isInput())
        throw LayoutError(screen.file() + ": inputField is not an input");
    // One character more than a message may hold: an edit that overflows is seen (and cut back
    // to the limit in bytes, with a note), and a huge paste costs no more than that.
    m_input->setMaxChars(kMaxChatMessageBytes + 1);

    Layout notice = Layout::load("privatchatrequestwindow_mov");
    m_notice = notice.root();
    m_notice->setName("privatchatrequestwindow_mov");
    m_noticeWho = notice.require<TextField>("chatWhoTxt");
    auto accept = notice.require<Button>("accept_message_btn");
    auto dismiss = notice.require<Button>("cancel_message_btn");
    m_notice->setVisible(false);
    addChild(m_notice);

    m_people = std::make_shared<RoomPeople>();
    addChild(m_people);

    // One container holds the clips of all conversations, public and private. The scroller moves
    // this container, and visibility picks the conversation seen in it.
    m_holder = std::make_shared<Container>();
    m_holder->setName("holder_mc");
    m_holder->setPosition(2, 0);
    m_publicArea = std::make_unique<ChatArea>();
    m_holder->addChild(m_publicArea->clip());

    showWho(kPublicChat, "");
    m_callCloseButton->setVisible(false);
    {
        // Drawn like the header's buttons (a square the layout scales to the button size).
        const auto& colours = VideoStateColours::current();
        m_muteButton = std::make_shared<Button>();
        m_muteButton->setName("mute_btn");
        auto face = std::make_shared<Shape>();
        face->graphics().beginFill(colours.button);
        face->graphics().drawRoundRect(2, 2, 76, 76, 16);
        face->graphics().endFill();
        auto muted = std::make_shared<Shape>();
        muted->graphics().beginFill(colours.dangerButton);
        muted->graphics().drawRoundRect(2, 2, 76, 76, 16);
        muted->graphics().endFill();
        // The muted face lies over the normal one and under the label, so muting just shows or
        // hides it and the normal face is never redrawn.
        m_mutedFace = muted;
        m_muteText = std::make_shared<TextField>();
        m_muteText->setName("mute_txt");
        m_muteText->setFontSize(17);
        m_muteText->setBold(true);
        m_muteText->setColor(colours.text);
        m_muteText->setAlign(TextAlign::Center);
        m_muteText->setPosition(4, 27);
        m_muteText->setWidth(72);
        m_muteText->setHeight(26);
        m_muteButton->addChild(face);
        m_muteButton->addChild(muted);
        m_muteButton->addChild(m_muteText);
        addChild(m_muteButton);
        (void)setMuted(false);
        m_muteButton->setVisible(false);
    }
    m_inputNote->setVisible(false);
    m_languageText->setText(languagePair("en", "en"));

    // Listeners are attached after the controls exist, since wire() dereferences them. The first
    // layout comes last for the same reason, and needs the stage size as well.
    wire();
    m_own += accept->addEventListener(DisplayEventType::CLICK, [this](const Event&) { acceptNotice(); });
    m_own += dismiss->addEventListener(DisplayEventType::CLICK, [this](const Event&) { (void)hideNotice(); });

    m_stageWidth = platform.stage.stageWidth();
    m_stageHeight = platform.stage.stageHeight();
    layout();
}

QuilloChatBoard::~QuilloChatBoard() = default;

// Looks without creating: null means that no conversation with this partner has begun, whereas
// privateAreaFor would start one.
const ChatArea* QuilloChatBoard::privateArea(std::string_view partner) const
{
    auto it = m_privateAreas.find(partner);
    return it == m_privateAreas.end() ? nullptr : it->second.get();
}

// Returns false when the board was destroyed while the event was handled. The watch is a local, so
// it can still be asked then; the caller must return at once without touching a member.
bool QuilloChatBoard::raise(const char* type, Value payload)
{
    // A board let go by a listener stops where it is (EventDispatcher.h).
    const Lifetime::Watch alive = m_lifetime.watch();
    dispatchEvent(QuilloEvent(type, std::move(payload)));
    return alive.alive();
}

void QuilloChatBoard::wire()
{
    auto click = [this](const std::shared_ptr<Button>& button, auto action) {
        m_own += button->addEventListener(DisplayEventType::CLICK, [action](const Event&) { action(); });
    };
    click(m_roomWallButton, [this] { (void)raise(QuilloEvent::SHOW_ROOM_WALL, ownReceiver()); });
    // The public chat is requested as a chat with oneself. The event comes back to the board's own
    // handler below, where switchTo takes the own name to mean the public conversation.
    click(m_publicButton, [this] {
        (void)raise(QuilloEvent::REQUEST_PRIVAT_CHAT_USER, Record { { "receiver", ownName() }, { "id", m_user->id } });
    });
    // The events go out in a fixed order, and the chain of conditions stops it as soon as one of
    // them has ended the board.
    click(m_privateButton, [this] {
        if (raise(QuilloEvent::USER_BUSY, ownReceiver()) && raise(QuilloEvent::UPDATE_USER_LIST))
            (void)raise(QuilloEvent::SHOW_CHATER_LIST, ownReceiver());
    });
    click(m_roomUsersButton, [this] {
        if (raise(QuilloEvent::UPDATE_USER_LIST) && raise(QuilloEvent::SHOW_ROOMUSER_LIST, ownReceiver()))
            (void)raise(QuilloEvent::USER_BUSY, ownReceiver());
    });
    click(m_callCloseButton, [this] {
        if (raise(QuilloEvent::CALL_STOP, ownReceiver()))
            showCallButtons(false);
    });
    click(m_muteButton, [this] { (void)setMuted(!m_muted); });
    click(m_languageButton, [this] { onShowTranslateFromList(); });
    click(m_sendButton, [this] { sendInput(); });
    // Sending keeps the keyboard: a press on the send button leaves the focus in the input.
    m_own += m_sendButton->on<PointerEvent>(
        DisplayEventType::MOUSE_DOWN, [](const PointerEvent& press) { press.preventDefault(); });

    m_own += m_input->on<KeyEvent>(DisplayEventType::KEY_DOWN, [this](const KeyEvent& key) {
        if (key.charCode() == KeyCode::ENTER)
            sendInput();
    });
    m_own += m_input->addEventListener(DisplayEventType::CHANGE, [this](const Event&) {
        limitInput();
        showHint();
    });
    m_own += m_input->on<FocusEvent>(DisplayEventType::FOCUS_IN, [this](const FocusEvent& focus) {
        if (focus.target() == m_input.get())
            (void)raise(QuilloEvent::PERFORMANCE, "up");
    });
    m_own += m_input->on<FocusEvent>(DisplayEventType::FOCUS_OUT, [this](const FocusEvent& focus) {
        if (focus.target() == m_input.get())
            (void)raise(QuilloEvent::PERFORMANCE, "down");
    });

    // Listens on the board itself, so signals dispatched on it from outside and events it raises
    // itself reach the same handlers. The action gets the payload alone.
    auto handle = [this](const char* type, auto action) {
        m_own += on<QuilloEvent>(type, [action](const QuilloEvent& event) { action(event.data()); });
    };
    handle(QuilloEvent::RECEIVE_MESSAGE, [this](const Value& data) { receive(data.asRecord()); });
    handle(TranslationEvents::MESSAGE_TRANSLATED, [this](const Value& data) { receiveTranslation(data.asRecord()); });
    handle(QuilloEvent::REQUEST_PRIVAT_CHAT_USER,
        [this](const Value& data) { switchTo(data["receiver"].toText(), data["id"].toText()); });
    // This signal is read for a name only, so the id comes from the latest user list and is empty
    // when the name is not listed.
    handle(QuilloEvent::CHATSTATUS, [this](const Value& data) {
        std::string receiver = data["receiver"].toText();
        switchTo(receiver, idOf(receiver));
    });
    handle(QuilloEvent::REMOVE_USER, [this](const Value& data) { removeUser(data); });
    handle(QuilloEvent::RECEIVE_USERLIST_UPDATE, [this](const Value& data) { takeUserList(data); });
    handle(QuilloEvent::ENTER_ROOM, [this](const Value& room) { enterRoom(room); });
    handle(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, [this](const Value&) { showCallButtons(true); });
    handle(QuilloEvent::TELEFON_WEG, [this](const Value&) { showCallButtons(false); });
    handle(CallStateEvents::VIDEO_ROW_COMPACT, [this](const Value& data) {
        const bool compact = data["compact"].asBool(false);
        if (compact == m_compactRow)
            return;
        m_compactRow = compact;
        layout();
    });
    // The note goes to the public conversation even while a private one is open. A layout is
    // needed just when the public one is on view; otherwise switchTo lays it out when it is next
    // shown.
    handle(CallStateEvents::MISSED_CALL, [this](const Value& data) {
        const std::string caller = data["fromUser"].toText();
        if (caller.empty())
            return;
        m_publicArea->appendNote("missed call from " + caller);
        if (m_activeChat.isPublic)
            layout();
    });
    // A missing or non-numeric size keeps the present one, so a partial payload changes one
    // dimension and leaves the other.
    handle(QuilloEvent::SCALE_CHANGED, [this](const Value& data) {
        m_stageWidth = data["xmore"].asNumber(m_stageWidth);
        m_stageHeight = data["ymore"].asNumber(m_stageHeight);
        layout();
    });
    // Builds a handler bound to one pair of members, so the "from" and "to" signals share the
    // code. A field that is absent or not text leaves its member alone; the pill is then written
    // from both codes, whichever side changed.
    auto language = [this](std::string& name, std::string& code) {
        return [this, &name, &code](const Value& data) {
            if (data["Language"].isText())
                name = data["Language"].asText();
            if (data["LanguageKZ"].isText())
                code = data["LanguageKZ"].asText();
            m_languageText->setText(languagePair(m_spracheFromKZ, m_spracheToKZ));
        };
    };
    handle(QuilloEvent::RECEIVE_TRANSLATE_FROM_LIST, language(m_spracheFrom, m_spracheFromKZ));
    handle(QuilloEvent::RECEIVE_TRANSLATE_TO_LIST, language(m_spracheTo, m_spracheToKZ));
}

void QuilloChatBoard::onShowTranslateFromList()
{
    (void)raise(QuilloEvent::SHOW_TRANSLATE_FROM_LIST, ownReceiver());
}

// ── conversations ──

ChatArea& QuilloChatBoard::activeArea()
{
    // The result depends on m_activeChat at the moment of the call. For a private chat it may also
    // create the area, so it never comes back empty-handed.
    if (m_activeChat.isPublic)
        return *m_publicArea;
    return privateAreaFor(m_activeChat.label);
}

// A new area starts hidden: a message from someone whose conversation is not open is stored here
// without covering the one on view. The map owns the areas through pointers, so a reference stays
// valid when further partners are added.
ChatArea& QuilloChatBoard::privateAreaFor(const std::string& partner)
{
    auto it = m_privateAreas.find(partner);
    if (it == m_privateAreas.end()) {
        auto area = std::make_unique<ChatArea>();
        area->clip()->setVisible(false);
        m_holder->addChild(area->clip());
        it = m_privateAreas.emplace(partner, std::move(area)).first;
    }
    return *it->second;
}

// Has to run before m_activeChat changes, because it asks activeArea() which clip to hide. After
// the change, old and new would be the same area and the old clip would stay visible under the new
// one.
void QuilloChatBoard::showArea(ChatArea& area)
{
    ChatArea& active = activeArea();
    if (&active != &area)
        active.clip()->setVisible(false);
    area.clip()->setVisible(true);
}

void QuilloChatBoard::switchTo(const std::string& receiver, const std::string& id)
{
    // Three cases: the own name opens the public chat, another partner's name opens that private
    // chat, and an empty name or the partner already open changes no conversation. All three end
    // in a layout.
    if (receiver == ownName()) {
        showArea(*m_publicArea);
        m_activeChat = ActiveChat {};
        showWho(kPublicChat, "");
    } else if (!receiver.empty() && (m_activeChat.isPublic || receiver != m_activeChat.label)) {
        showArea(privateAreaFor(receiver));
        m_activeChat = ActiveChat { false, receiver, id };
        // The label keeps the full name, since it is the key of the area and of the id lookup; the
        // header alone gets the display form.
        showWho(kPrivateChatWith, chatDisplayText(receiver, kMaxChatNameBytes));
    }
    layout();
}

// Empty means unknown: no list has come yet, or the name is not in it. sendInput tells these two
// apart by checking the list itself.
std::string QuilloChatBoard::idOf(const std::string& username) const
{
    if (!m_latestUserList)
        return {};
    UserPtr user = m_latestUserList->byName(username);
    return user ? user->id : std::string();
}

// ── sending and receiving ──

void QuilloChatBoard::sendInput()
{
    std::string text = m_input->text();
    if (text.empty())
        return;
    if (text.size() > kMaxChatMessageBytes) {
        showInputNote(true);
        return;
    }
    std::string receiver = kPublicLabel;
    if (!m_activeChat.isPublic) {
        // The id as the room has it now: a partner who left has none, and gets nothing.
        receiver = m_latestUserList ? idOf(m_activeChat.label) : m_activeChat.id;
        // Nothing is sent and the input keeps its text, so the person can still copy it or send it
        // elsewhere.
        if (receiver.empty()) {
            activeArea().appendNote(m_activeChat.label + kPartnerGone);
            layout();
            return;
        }
        m_activeChat.id = receiver;
    }
    // The line is shown before it is sent. The copy that returns under the own name is dropped in
    // receive(), so this is where the sender gets to see it, and after the raise the board may be
    // gone.
    activeArea().append({ ownName(), text });
    layout();
    const bool alive = raise(QuilloEvent::SEND_TEXT_MESSAGE,
        Record {
            { "receiver", receiver },
            { "fromUser", ownName() },
            { "msg", text },
            { "spracheFrom", m_spracheFrom },
            { "spracheTo", m_spracheTo },
            { "spracheFromKZ", m_spracheFromKZ },
            { "spracheToKZ", m_spracheToKZ },
            { "msgmode", m_activeChat.isPublic ? "public" : "private" },
        });
    if (!alive)
        return;
    m_input->setText("");
    // The remembered text must go along with the input's: limitInput compares the next edit with
    // it and would otherwise measure against the message just sent.
    m_acceptedInput.clear();
    showInputNote(false);
    showHint();
}

// Sorts a message by its mode: public lines go to the public area, others to the sender's own
// area, created if needed. Numbers are accepted as message text.
void QuilloChatBoard::receive(const Record& message)
{
    const Value& from = message["fromUser"];
    const Value& msg = message["msg"];
    if (!from.isText() || from.asText().empty() || !(msg.isText() || msg.isNumber()))
        return; // nobody to show it from, or nothing to show
    const std::string& sender = from.asText();
    if (sender == ownName())
        return; // the server's copy of the own message: it is shown already
    ChatLine line { sender, msg.toText() };
    if (message["msgMode"] == kPublicLabel) {
        m_publicArea->append(line);
    } else {
        privateAreaFor(sender).append(line);
        // The notice is for a private message whose conversation is not on view. A false result
        // means the board ended during its event, so the layout below is skipped.
        if ((m_activeChat.isPublic || m_activeChat.label != sender) && !showNotice(sender))
            return;
    }
    layout();
}

void QuilloChatBoard::receiveTranslation(const Record& translated)
{
    const Value& from = translated["fromUser"];
    const Value& text = translated["translation"];
    if (!from.isText() || from.asText().empty() || from.asText() == ownName() || !text.isText() || text.asText().empty())
        return;
    // No notice and no new conversation for it: the original brought those.
    ChatArea* area = m_publicArea.get();
    if (translated["msgMode"] != kPublicLabel) {
        auto found = m_privateAreas.find(from.asText());
        if (found == m_privateAreas.end())
            return;
        area = found->second.get();
    }
    area->appendTranslation(translated["note"].toText(), text.asText());
    layout();
}

void QuilloChatBoard::limitInput()
{
    // Finds the edit by comparing the last accepted text with the new one from both ends, then
    // shortens just the inserted middle. Say the limit were 10 and XYZ was pasted into "abcdefgh"
    // after c: prefix 3, suffix 5, room 2, so "abcXYdefgh" remains with the caret at 5. Text after
    // the caret is thus not lost to a paste.
    const std::string now = m_input->text();
    if (now.size() <= kMaxChatMessageBytes) {
        m_acceptedInput = now;
        showInputNote(false);
        return;
    }
    // Keep what was there and as much of the new text as fits, cut at a character boundary.
    const std::string& before = m_acceptedInput;
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < now.size() && before[prefix] == now[prefix])
        ++prefix;
    // Different characters can share their first byte. When "é" (C3 A9) becomes "è" (C3 A8), C3
    // counts as common and the difference starts inside the character; stepping back puts the
    // whole "è" in the inserted part.
    while (prefix > 0 && prefix < now.size() && isContinuationByte(now[prefix]))
        --prefix;
    std::size_t suffix = 0;
    // Keeps the suffix from overlapping the prefix. From "aa" to "aaa" the prefix is 2, which
    // leaves 0 for the suffix and one inserted "a"; without this bound the same letters would be
    // counted twice.
    std::size_t most = std::min(before.size(), now.size()) - prefix;
    while (suffix < most && before[before.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    // The same care at the other end: characters may share their last byte, so a suffix that would
    // begin inside a character shrinks until it begins at a whole one.
    while (suffix > 0 && isContinuationByte(now[now.size() - suffix]))
        --suffix;
    std::string_view inserted = std::string_view(now).substr(prefix, now.size() - prefix - suffix);
    // The inner minimum keeps the unsigned subtraction from wrapping round to a huge number when
    // prefix and suffix alone reach the limit; the room is then 0.
    std::size_t room = kMaxChatMessageBytes - std::min(kMaxChatMessageBytes, prefix + suffix);
    std::size_t cut = 0;
    // Takes whole characters as long as they fit. With 3 bytes of room and two characters of 2
    // bytes each, one is kept and a byte stays unused.
    while (cut < inserted.size() && cut + utf8::charLength(inserted, cut) <= room)
        cut += utf8::charLength(inserted, cut);
    std::string limited = now.substr(0, prefix) + std::string(inserted.substr(0, cut)) + now.substr(now.size() - suffix);
    if (limited.size() > kMaxChatMessageBytes)
        limited = before; // cannot happen with a well-formed edit; never keep more than the limit
    m_input->setText(limited);
    m_input->setCaretIndex(std::min(limited.size(), prefix + cut));
    m_acceptedInput = limited;
    showInputNote(true);
}

void QuilloChatBoard::showInputNote(bool shown)
{
    if (shown) {
        std::string_view text = m_input->text();
        // Counts just the part that fits, cut at a character boundary. The note describes the
        // input as it is now, so a caller that shortens the text has to set it first.
        if (text.size() > kMaxChatMessageBytes)
            text = text.substr(0, utf8::floorBoundary(text, kMaxChatMessageBytes));
        m_inputNote->setText(tooLongNote(text));
    }
    m_inputNote->setVisible(shown);
}

void QuilloChatBoard::showHint()
{
    m_inputHint->setVisible(m_input->text().empty());
}

// ── the notice ──

bool QuilloChatBoard::showNotice(const std::string& from)
{
    // There is one notice for all senders: a newer message takes it over, and accepting it opens
    // the newest sender's conversation.
    m_noticeFrom = from;
    m_noticeWho->setText(chatDisplayText(from, kMaxChatNameBytes));
    m_notice->setVisible(true);
    addChild(m_notice);
    return raise(QuilloEvent::PERFORMANCE, "up");
}

bool QuilloChatBoard::hideNotice()
{
    // The notice asked for the high frame rate when it showed: it gives it back.
    if (!m_notice->visible())
        return true;
    m_notice->setVisible(false);
    return raise(QuilloEvent::PERFORMANCE, "down");
}

void QuilloChatBoard::acceptNotice()
{
    if (!m_notice->visible())
        return;
    // Hides the notice directly instead of through hideNotice(), so that the event, which may end
    // the board, is raised last, after the switch has used the members.
    std::string from = m_noticeFrom;
    m_notice->setVisible(false);
    switchTo(from, idOf(from));
    (void)raise(QuilloEvent::PERFORMANCE, "down");
}

// ── the room ──

void QuilloChatBoard::removeUser(const Value& payload)
{
    const Value& user = payload["user"];
    if (!user.isText())
        return;
    const std::string& name = user.asText();
    // Worked out before the notice is hidden. m_noticeFrom keeps its name after the notice has
    // gone, but a late match does no harm because hideNotice() does nothing while it is hidden.
    bool active = !m_activeChat.isPublic && m_activeChat.label == name;
    if ((active || m_noticeFrom == name) && !hideNotice())
        return;
    if (active)
        switchTo(ownName(), m_user->id);
}

void QuilloChatBoard::takeUserList(const Value& payload)
{
    // A payload of another type is ignored and the former list stays. The own user is replaced by
    // the list's entry, which brings the current id and room name, so the title is updated after
    // that.
    auto map = payload.as<ParticipantMap>();
    if (!map)
        return;
    m_latestUserList = map;
    if (UserPtr own = map->byName(ownName()))
        m_user = own;
    m_people->setPeople(map);
    updateTitle();
}

void QuilloChatBoard::enterRoom(const Value& room)
{
    // The participant lists name their room whenever they change; a new id is a jump.
    const std::string id = room["id"].toText();
    if (!id.empty() && id != m_roomId) {
        // The first room is merely remembered. Going from "" to "7" writes no entry, while going
        // from "7" to "9" returns to the public chat and notes the new room's name there.
        if (!m_roomId.empty()) {
            switchTo(ownName(), m_user->id);
            m_publicArea->appendEntry(room["roomname"].toText());
            layout();
        }
        m_roomId = id;
    }
    updateTitle();
}

void QuilloChatBoard::showWho(std::string prefix, std::string name)
{
    // The parameters are copies because layout() passes these very members back in to fit the same
    // text again; moving from the copies cannot disturb them.
    m_whoPrefix = std::move(prefix);
    m_whoName = std::move(name);
    // The narrower width serves the fitting alone and is put back afterwards. With the language
    // button at 300 and the text at 5, the name is fitted into 290.
    const double box = m_whoText->width();
    if (m_stageWidth > 0) // laid out: the text ends before the language button
        m_whoText->setWidth(std::max(0.0, m_languageButton->x() - 5 - m_whoText->x()));
    fitOneLine(*m_whoText, m_whoPrefix, m_whoName, "", m_whoTextSize);
    m_whoText->setWidth(box);
}

void QuilloChatBoard::updateTitle()
{
    if (!m_latestUserList)
        return;
    // A long room name gives way to the count.
    fitOneLine(*m_roomText, "ROOM - ", m_user->roomname, "  online: " + std::to_string(m_latestUserList->size()), m_roomTextSize);
}

// ── the call's buttons ──

bool QuilloChatBoard::setMuted(bool muted)
{
    // Face and label are set each time, but the event goes out on a change only, so resetting an
    // unmuted board stays silent. The raise comes last, and false means the board is gone.
    const bool changed = muted != m_muted;
    m_muted = muted;
    m_mutedFace->setVisible(muted);
    m_muteText->setText(muted ? "unmute" : "mute");
    if (!changed)
        return true;
    return raise(CallStateEvents::MUTE_MICROPHONE, Record { { "muted", muted } });
}

void QuilloChatBoard::showCallButtons(bool shown)
{
    m_callCloseButton->setVisible(shown);
    m_muteButton->setVisible(shown);
    if (!shown)
        (void)setMuted(false); // the next call starts with the microphone on
}

// ── layout ──

void QuilloChatBoard::layout()
{
    // Places everything from the stage size and the compact flag, so it can be repeated after
    // whatever change. The geometry is stored first because rebuildScroller reads it.
    const ChatGeometry g = ChatGeometry::compute(m_stageWidth, m_stageHeight, m_compactRow);
    m_geometry = g;
    const double w = g.width;
    const double header = g.headerHeight;
    const double a = g.messageHeight;
    setPosition(g.boardX, g.boardY);
    m_people->layout(RoomScreen::of(m_stageWidth, m_stageHeight), { g.boardX, g.boardY });

    m_header->setWidth(w);
    m_header->setHeight(header);
    const std::pair<int, Button*> buttons[] = { { 0, m_roomWallButton.get() }, { 1, m_publicButton.get() },
        { 2, m_privateButton.get() }, { 3, m_roomUsersButton.get() }, { 4, m_muteButton.get() }, { 5, m_callCloseButton.get() } };
    // Slots are fixed, whether or not a button is visible. With a spacing of 50 the mute button
    // stands at 200 and the close button at 250, so the others do not move when a call starts.
    for (auto [slot, button] : buttons) {
        button->setWidth(g.unit);
        button->setHeight(g.unit);
        button->setPosition(slot * g.buttonSpacing, 0);
    }
    m_roomText->setPosition(5, g.unit + 6);
    m_roomText->setWidth(std::max(0.0, w - 10));
    updateTitle(); // fitted to the new width
    m_whoText->setY(header - 25);
    m_languageButton->setPosition(w - m_languageButton->width() - 5, header - m_languageButton->height() - 2);
    // The box spans the board; the conversation's name is fitted to end before the language
    // button, so it never runs under it.
    m_whoText->setWidth(std::max(0.0, w - 5));
    showWho(m_whoPrefix, m_whoName);

    m_footer->setWidth(w);
    m_footer->setHeight(g.unit);
    m_footer->setY(g.footerY);
    m_balken->setY(header);
    m_balken->setWidth(w);
    m_balken->setHeight(a);
    // On a narrow board the footer is lower than the send button: the button shrinks, in its
    // proportions, to stay inside the footer, but never below a finger's size.
    const double sendHeight = m_sendButton->contentBounds().height;
    // Measured on the unscaled content, since the button's own height already includes the last
    // scale. A button 80 high with a unit of 70 gets 60, a scale of 0.75; with a unit of 40 the
    // finger size wins and it gets 44.
    const double sendTarget = std::max(kFinger, std::min(sendHeight, g.unit - 10));
    const double sendScale = sendHeight > 0 ? sendTarget / sendHeight : 1.0;
    m_sendButton->setScaleX(sendScale);
    m_sendButton->setScaleY(sendScale);
    m_sendButton->setPosition(w - m_sendButton->width() - 5, g.footerY + (g.unit - m_sendButton->height()) / 2);
    // The input is a finger high, in the middle of the footer, its line in the middle of it.
    const double inputHeight = std::max(kFinger, std::min(kInputHeight, g.unit - 8));
    m_inputBackdrop->setY(g.footerY + (g.unit - inputHeight) / 2);
    m_inputBackdrop->setHeight(inputHeight);
    // The backdrop ends 10 before the send button, which therefore has to be scaled and placed
    // first. The input and its hint then take their place from the backdrop.
    m_inputBackdrop->setWidth(std::max(0.0, m_sendButton->x() - 10 - m_inputBackdrop->x()));
    m_input->setY(m_inputBackdrop->y());
    m_input->setHeight(inputHeight);
    fitInFrame(*m_input, *m_inputBackdrop);
    centreLine(*m_input);
    m_inputHint->setPosition(m_input->x(), m_input->y());
    m_inputHint->setWidth(m_input->width());
    m_inputHint->setHeight(inputHeight);
    m_inputHint->setTopPadding(m_input->topPadding());
    // The note lies over the messages' last line, right above the footer.
    m_inputNote->setWidth(std::max(0.0, w - 2 * m_inputBackdrop->x()));
    m_inputNote->setPosition(m_inputBackdrop->x(), g.footerY - m_inputNote->height() - 2);

    double noticeWidth = std::clamp(w - kNoticeMargin, 0.0, RoomScreen::kMaxDialogWidth);
    // On a low screen the notice ends with the board (and its buttons stay clear of the menu bar).
    noticeWidth = std::min(noticeWidth, std::max(kMinNoticeWidth, (g.heightLeft - header) * kNoticeAspect));
    m_notice->setWidth(noticeWidth);
    m_notice->setHeight(noticeWidth / kNoticeAspect);
    m_notice->setPosition((w - noticeWidth) / 2, header);

    // The active area: the field as high as its text, the view on its last line.
    ChatArea& area = activeArea();
    double textHeight = area.fit(std::max(0.0, w - kFieldInset));
    TextField& output = area.outputField();
    output.setHeight(output.textHeight() + kFieldExtra);
    double field = textHeight + kFieldExtra;
    // Text that is too high is shifted up by the excess: a field of 600 in a view of 400 gives an
    // offset of -200, which shows the last line. Shorter text stays at 0, with the backdrop
    // filling the view.
    if (field > a) {
        area.setBackdrop(w, field);
        rebuildScroller(-(field - a), field);
    } else {
        area.setBackdrop(w, a);
        rebuildScroller(0, a);
    }
    // The new scroller was just added on top, so the notice is added again to lie above it.
    addChild(m_notice);
}

void QuilloChatBoard::rebuildScroller(double offset, double total)
{
    // The scroller gets its size, offset and total when it is built, so each layout replaces it.
    // The old one is held until the new one has taken over the shared holder, and is then removed.
    auto old = std::move(m_scroller);
    m_scroller = std::make_shared<IphoneChatScroller>(m_holder, m_geometry.width, m_geometry.messageHeight, offset, total);
    m_scroller->setName("scroller_mc");
    m_scroller->setY(m_geometry.headerHeight);
    addChild(m_scroller);
    if (old)
        removeChild(*old);
}

} // namespace quillo
