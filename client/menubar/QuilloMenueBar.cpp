/*
 * Builds the button strip, binds it to events and keys, sizes it together with whatever panel is
 * open, and takes panels down again. Requests leave through emit as events dispatched on the bar
 * itself, and replies come in on that same dispatcher, where serve and the constructor's lambdas
 * pass them to members. The mode in m_activeList selects the size rule and decides whether the
 * back key closes or quits, so the closing paths clear it along with the panel. Teardown runs
 * inward out: selection subscription, then list, then the panel that hosts it.
 */
#include "menubar/QuilloMenueBar.h"

#include "display/Layout.h"
#include "display/Stage.h"
#include "menubar/CreateRoomForm.h"
#include "menubar/ListPanel.h"
#include "menubar/PanelSizeRule.h"
#include "model/TranslationEvents.h"
#include "model/QuilloEvent.h"
#include "model/RoomScreen.h"
#include "widgets/TouchList.h"
#include "widgets/TouchRoomList.h"
#include "widgets/TouchTranslateList.h"
#include "widgets/TouchWallList.h"

#include <array>
#include <string_view>

namespace quillo {

namespace {

// The link as a mailto body: percent-encoded but for what a URL reads best with, so that an "&"
// or "=" in it stays part of the body instead of ending it or adding fields (to, cc, attach).
std::string mailtoBody(const std::string& link)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are read as unsigned: a UTF-8 byte above 127 held in a signed char would be negative,
    // and c >> 4 would index before kHex.
    for (unsigned char c : link) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("-._~:/@!$'()*+,;").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first, then low: "&" is 0x26, so 2 and 6 give "%26". A "%" already in the
            // link is encoded too, so "%20" becomes "%2520" and decodes back to the link as it
            // was.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace

namespace {
// Left to right.
constexpr std::array<const char*, 6> kBarButtons { "contact_btn", "searchUser_btn", "rooms_btn", "banned_users_btn", "invite_btn",
    "camerachange_btn" };
// Where the bar sits until the first size change.
constexpr double kInitialY = 150;
constexpr std::uint32_t kBandColour = 0x0b2239; // the buttons' own ground
} // namespace

template <typename Method> void QuilloMenueBar::serve(const char* type, Method method)
{
    // The handler captures this, so its subscription goes into m_own, which the destructor clears
    // before anything else.
    m_own += on<QuilloEvent>(type, [this, method](const QuilloEvent& event) { (this->*method)(event.data()); });
}

QuilloMenueBar::QuilloMenueBar(UserPtr user, Platform& platform)
    : m_user(std::move(user))
    , m_platform(platform)
    , m_buttons(Layout::load("menuebuttons").root())
    , m_call(platform.timers, platform.sounds)
{
    setName("menue_bar");
    m_buttons->setName("menuebuttons");
    m_band->setName("menue_band");
    m_band->setMouseEnabled(false);
    // The band is added before the buttons so that it is drawn behind them.
    addChild(m_band);
    addChild(m_buttons);
    setPosition(0, kInitialY);

    m_own += on<QuilloEvent>(QuilloEvent::SCALE_CHANGED, [this](const QuilloEvent& event) {
        onChangeBaseScale(event.data()["xmore"].asNumber(m_xmore), event.data()["ymore"].asNumber(m_ymore));
    });
    m_own += on<QuilloEvent>(QuilloEvent::RECEIVE_USERLIST_UPDATE,
        [this](const QuilloEvent& event) { onUserListUpdate(event.data().as<ParticipantMap>()); });
    m_own += on<QuilloEvent>(QuilloEvent::RECEIVE_ALLUSERLIST_UPDATE,
        [this](const QuilloEvent& event) { onAllUserListUpdate(event.data().as<ParticipantMap>()); });
    // The record is built afresh and replaces m_activeRoom whole, so no field of the room left
    // before survives in it.
    m_own += on<QuilloEvent>(QuilloEvent::ENTER_ROOM, [this](const QuilloEvent& event) {
        Record room;
        for (const char* field : { "id", "type", "description", "roomname", "roomowner", "totalRoomUser" })
            room.set(field, event.data()[field]);
        m_activeRoom = std::move(room);
    });
    m_own += on<QuilloEvent>(QuilloEvent::SHOW_ROOMUSER_LIST, [this](const QuilloEvent&) { onShowAllUser(); });
    m_own += on<QuilloEvent>(QuilloEvent::SHOW_CHATER_LIST, [this](const QuilloEvent&) { onShowChatUser(); });
    m_own += on<QuilloEvent>(QuilloEvent::RECEIVE_DATA_BASE,
        [this](const QuilloEvent& event) { m_downloadLink = event.data()["downloadLink"].toText(); });
    serve(QuilloEvent::RECEIVE_MESSAGE, &QuilloMenueBar::onChatMark);
    serve(TranslationEvents::TRANSLATABLE_LANGUAGES, &QuilloMenueBar::takeTranslatable);

    serve(QuilloEvent::RECEIVE_FRIENDS, &QuilloMenueBar::onReceiveFriends);
    serve(QuilloEvent::FIND_SEARCHED_USERS, &QuilloMenueBar::onReceiveFindSearchedUsers);
    serve(QuilloEvent::RECEIVE_ADD_FRIEND, &QuilloMenueBar::onShowStatusResult);
    serve(QuilloEvent::RECEIVE_ADD_BANNED_USERS, &QuilloMenueBar::onShowStatusResult);
    // The list is loaded again after a deletion instead of having its row removed here; the ban
    // deletion below works the same way.
    m_own += on<QuilloEvent>(QuilloEvent::RECEIVE_DELETE_FRIEND,
        [this](const QuilloEvent&) { emit(QuilloEvent::LOAD_FRIENDS, ownNameRecord("username")); });
    serve(QuilloEvent::RECEIVE_LOAD_BANNED_USERS, &QuilloMenueBar::onReceiveLoadBannedUsers);
    m_own += on<QuilloEvent>(QuilloEvent::RECEIVE_DELETE_BANNED_USER,
        [this](const QuilloEvent&) { emit(QuilloEvent::LOAD_BANN_USER, ownNameRecord("pseudo")); });
    serve(QuilloEvent::RECEIVE_GET_BANNED_USER, &QuilloMenueBar::onReceiveGetBannedUser);

    serve(QuilloEvent::FIND_ROOMS, &QuilloMenueBar::onFindRooms);
    serve(QuilloEvent::ROOM_CREATED, &QuilloMenueBar::onRoomCreated);
    serve(QuilloEvent::ROOM_DELETED, &QuilloMenueBar::onRoomDeleted);
    serve(QuilloEvent::ROOM_VIDEO_SET, &QuilloMenueBar::onRoomVideoSet);

    m_own += on<QuilloEvent>(QuilloEvent::SHOW_ROOM_WALL, [this](const QuilloEvent&) { onShowRoomWall(); });
    serve(QuilloEvent::LOAD_ROOM_WALL, &QuilloMenueBar::onLoadWall);
    m_own += on<QuilloEvent>(QuilloEvent::ROOM_WALL_ADDED, [this](const QuilloEvent&) { onUpdateWall(); });
    m_own += on<QuilloEvent>(QuilloEvent::POSTING_DELETED, [this](const QuilloEvent&) { onUpdateWall(); });

    m_own += on<QuilloEvent>(QuilloEvent::SHOW_TRANSLATE_FROM_LIST, [this](const QuilloEvent&) { onShowTranslateFromList(); });

    connectCalls();

    // Every key of the app reaches the stage, focused input or not.
    m_own += m_platform.stage.on<KeyEvent>(DisplayEventType::KEY_DOWN, [this](const KeyEvent& key) { onKeyDown(key); });
}

QuilloMenueBar::~QuilloMenueBar()
{
    // Subscriptions go first, so that nothing raised while the panel comes down can call into a
    // half-destroyed bar. m_own also holds the key listener on the stage, which the bar does not
    // own.
    m_own.clear();
    m_barButtons.clear();
    stopWallRefresh();
    m_roomFillTick.reset();
    dropPanel();
    m_form.reset();
}

void QuilloMenueBar::onStageChanged(Stage* stage)
{
    // Runs on the first arrival on a stage. Without the flag, a bar taken off and put back would
    // subscribe twice and run its action twice per tap.
    if (stage && !m_barConnected)
        connectBarButtons();
}

void QuilloMenueBar::connectBarButtons()
{
    m_barConnected = true;
    // Paired with kBarButtons by index: entry 2 joins rooms_btn to onShowRooms. Reorder or extend
    // both arrays together.
    const std::array<void (QuilloMenueBar::*)(), 6> actions { &QuilloMenueBar::onShowContacts, &QuilloMenueBar::onShowSearchUsers,
        &QuilloMenueBar::onShowRooms, &QuilloMenueBar::onShowBannedUsers, &QuilloMenueBar::onInviteFriends,
        &QuilloMenueBar::onSwitchCam };
    for (std::size_t k = 0; k < kBarButtons.size(); ++k) {
        auto button = Layout::requireIn<DisplayObject>(*m_buttons, kBarButtons[k], "layouts/menuebuttons.json");
        // The member pointer is copied into the lambda because the actions array is gone by the
        // time a tap arrives.
        m_barButtons += button->addEventListener(
            DisplayEventType::CLICK, [this, action = actions[k]](const Event&) { (this->*action)(); });
    }
}

void QuilloMenueBar::disableSwitchCam()
{
    // The button is hidden, not removed: it keeps slot 5, so the other five neither move nor
    // widen.
    if (auto button = m_buttons->find("camerachange_btn"))
        button->setVisible(false);
}

bool QuilloMenueBar::wallRefreshRunning() const
{
    return m_myUpdateInterval && m_myUpdateInterval->running();
}

// ── events out ──

void QuilloMenueBar::emit(const char* type, Value data)
{
    // Listeners run before this returns, so they see the bar's state as it stands at the call.
    dispatchEvent(QuilloEvent(type, std::move(data)));
}

void QuilloMenueBar::performance(bool up)
{
    emit(QuilloEvent::PERFORMANCE, up ? "up" : "down");
}

Record QuilloMenueBar::ownNameRecord(const char* field) const
{
    // The key varies by request: LOAD_FRIENDS carries the name as username, LOAD_BANN_USER as
    // pseudo.
    return Record { { field, ownName() } };
}

void QuilloMenueBar::onInviteFriends()
{
    m_platform.urls.open(kInvitationPrefix + mailtoBody(m_downloadLink));
}

void QuilloMenueBar::onSwitchCam()
{
    emit(QuilloEvent::SWITCH_CAM);
}

// ── keys ──

void QuilloMenueBar::onKeyDown(const KeyEvent& key)
{
    if (key.keyCode() == KeyCode::HOME) {
        m_platform.lifecycle.quit();
    } else if (key.keyCode() == KeyCode::BACK) {
        // The mode is tested rather than m_panel: while a reply is awaited there is a mode but no
        // panel yet, and back then clears the mode instead of quitting.
        if (m_activeList.empty()) {
            m_platform.lifecycle.quit();
        } else {
            key.preventDefault();
            closeList();
        }
    } else if (key.keyCode() == KeyCode::ESCAPE && !m_activeList.empty()) {
        // Escape closes the open panel as the back key does, but never quits.
        key.preventDefault();
        closeList();
    }
}

// ── layout ──

void QuilloMenueBar::onChangeBaseScale(double width, double height)
{
    // Kept in members because a panel opened later is laid out from them without a new size event.
    m_xmore = width;
    m_ymore = height;
    // The bar spans the room's column (on a wide screen its left pane); panels cover the screen.
    const RoomScreen screen = RoomScreen::of(width, height);
    // One sixth of the column per button, used as width and height: a barWidth of 720 gives 120,
    // and the button at index 2 sits at x 240.
    const double side = screen.barWidth / 6;
    setPosition(0, screen.barY);
    // The band behind the buttons spans the column, a hidden button's place included.
    Graphics& band = m_band->graphics();
    // Without the clear, each size change would add another rectangle over the earlier ones.
    band.clear();
    band.beginFill(kBandColour);
    band.drawRect(0, 0, screen.barWidth, side);
    band.endFill();
    for (std::size_t k = 0; k < kBarButtons.size(); ++k) {
        if (auto button = m_buttons->find(kBarButtons[k])) {
            button->setWidth(side);
            button->setHeight(side);
            button->setPosition(static_cast<double>(k) * side, 0);
        }
    }
    applyPanelSize();
}

void QuilloMenueBar::applyPanelSize()
{
    const PanelRule rule = ruleForMode(m_activeList);
    if (rule == PanelRule::CreateRoomForm) {
        // The form is held in m_form, not m_panel, so it is sized by its own rule and the list
        // code below is skipped.
        if (m_form)
            m_form->applySize(m_xmore, m_ymore);
        return;
    }
    if (!m_panel)
        return;
    applySizeRule(rule, *m_panel, m_xmore, m_ymore);
    // With no rule there is no list geometry to apply, so the lists keep their size.
    if (rule == PanelRule::None)
        return;
    const ListGeometry geometry = listGeometry(rule, m_ymore);
    // The element type is spelled out because the four pointers differ in type and a bare braced
    // list could not be deduced. Empty handles are skipped.
    for (TouchListBase* list : std::initializer_list<TouchListBase*> {
             m_touchList.get(), m_touchRoomList.get(), m_touchWallList.get(), m_touchTranslateList.get() }) {
        if (list)
            list->resize(m_xmore, geometry.height);
    }
}

// ── panels and lists ──

void QuilloMenueBar::mountList(TouchListBase& list, double top)
{
    list.setPosition(0, top);
    // Needs an open panel: m_panel is dereferenced without a check.
    m_panel->listHost().addChild(list.sharedAs<DisplayObject>());
    m_panel->putOnTop(m_platform.stage);
}

void QuilloMenueBar::dropTouchList()
{
    // The subscription goes before the list, so the list can report no selection while it is
    // removed. The exchange then empties the member first, and the local pointer keeps the list
    // alive until removal is done; a second call finds null and does nothing.
    m_touchListSelect.reset();
    if (auto list = std::exchange(m_touchList, nullptr))
        list->removeFromParent();
}

void QuilloMenueBar::dropTouchRoomList()
{
    // The fill adds rows over several loop turns, so it has to stop before its list goes.
    stopRoomFill();
    m_touchRoomListSelect.reset();
    if (auto list = std::exchange(m_touchRoomList, nullptr))
        list->removeFromParent();
}

void QuilloMenueBar::dropTouchWallList()
{
    // The wall's reload timer is left alone here; closeList and dropPanel stop it.
    m_touchWallListSelect.reset();
    if (auto list = std::exchange(m_touchWallList, nullptr))
        list->removeFromParent();
}

void QuilloMenueBar::dropTouchTranslateList()
{
    m_touchTranslateListSelect.reset();
    if (auto list = std::exchange(m_touchTranslateList, nullptr))
        list->removeFromParent();
}

void QuilloMenueBar::dropPanel()
{
    // Lists leave while their host panel still exists. The mode is not touched and no event is
    // sent: both are up to the caller.
    dropTouchList();
    dropTouchRoomList();
    dropTouchWallList();
    dropTouchTranslateList();
    stopWallRefresh();
    if (auto panel = std::exchange(m_panel, nullptr))
        panel->takeOff();
}

void QuilloMenueBar::leaveBySelection()
{
    // Unlike doListCancel, this keeps m_selectedUser and sends no performance notice.
    dropPanel();
    m_activeList.clear();
    emit(QuilloEvent::USER_FREE);
}

void QuilloMenueBar::doListCancel()
{
    // A repeated cancel finds no panel and so sends no second USER_FREE.
    if (!m_panel)
        return;
    dropPanel();
    m_selectedUser.username.clear();
    performance(false);
    m_activeList.clear();
    emit(QuilloEvent::USER_FREE);
}

void QuilloMenueBar::closeList()
{
    // Sent first, while panel and mode still stand; leaveBySelection and doListCancel send it
    // after clearing both.
    emit(QuilloEvent::USER_FREE);
    // The list that exists tells which leftover state to clear. These checks must precede
    // dropPanel, which empties all four handles and would leave every branch untaken.
    if (m_touchList) {
        dropTouchList();
        m_selectedUser.username.clear();
    }
    if (m_touchRoomList) {
        dropTouchRoomList();
        // The directory's status line announces this room, so it is forgotten here lest the next
        // opening announce it again.
        m_createdRoom.reset();
    }
    if (m_touchTranslateList) {
        dropTouchTranslateList();
        reportLanguagePair();
    }
    if (m_touchWallList) {
        dropTouchWallList();
        m_activePosting.reset();
    }
    stopWallRefresh();
    // Still needed after the drops above: it takes off the panel itself, including one that holds
    // no list.
    dropPanel();
    performance(false);
    m_activeList.clear();
}

} // namespace quillo
