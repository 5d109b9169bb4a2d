// The user panels of the menu bar: room users, chat partners, contacts, user search and the ban
// list, the chat mark and the ban relations that mark users and rooms.

#include "menubar/BanListPanel.h"
#include "menubar/ChatPartnerPanel.h"
#include "menubar/PanelSizeRule.h"
#include "menubar/QuilloMenueBar.h"
#include "menubar/UserListPanel.h"
#include "menubar/UserSearchPanel.h"

#include "display/Stage.h"
#include "model/QuilloEvent.h"
#include "widgets/TouchList.h"
#include "widgets/TouchListItemRenderer.h"

#include <cmath>

namespace quillo {

namespace {
const char* const kSelectUser = "Pleace select user";
const char* const kSearchTooShort = "search muss 3";
// The panels' titles and what an empty list says instead of rows.
const char* const kRoomUsersTitle = "people";
const char* const kContactsTitle = "contacts";
const char* const kSearchTitle = "find people";
const char* const kAloneHere = "you are the only one here";
const char* const kNoContacts = "no contacts yet";
const char* const kNobodyBanned = "nobody banned";
const char* const kNobodyFound = "nobody found";
// The buttons of the user panels that act on the chosen row.
const char* const kChoiceButtons[] = { "addcontact_btn", "deletecontact_btn", "anruff_btn" };

// Rows carry their flags as text. The ban flag travels as a row's label into
// m_selectedUser.banned, where the call button accepts nothing but "false", so the spelling
// matters.
const char* flag(bool on)
{
    return on ? "true" : "false";
}

// A participant's room id as a number; 0 for one that is no number.
double roomNumber(const std::string& room)
{
    // Infinite and not-a-number results both become 0, the value that handlelistItemSelected
    // treats as being in no room.
    const double number = Value(room).toNumber();
    return std::isfinite(number) ? number : 0;
}
} // namespace

// ── participant updates ──

void QuilloMenueBar::onUserListUpdate(const ParticipantMapPtr& participants)
{
    // Asks for fresh ban relations. onReceiveGetBannedUser only stores them, so rows are marked
    // from whatever relations are held when they are built.
    emit(QuilloEvent::GET_BANN_USER, Record { { "PeerID", m_user->PeerID } });
    // A null map is replaced by an empty one, so the lookups and loops over m_latestUserList need
    // no null test.
    m_latestUserList = participants ? participants : std::make_shared<ParticipantMap>();
    // If the update lacks the own name, the record held so far stays, and m_user is not replaced
    // by null.
    if (auto own = m_latestUserList->byName(ownName()))
        m_user = own;
    rebuildOpenUserList();
}

void QuilloMenueBar::onAllUserListUpdate(const ParticipantMapPtr& everyone)
{
    m_latestAllUserList = everyone ? everyone : std::make_shared<ParticipantMap>();
    rebuildOpenUserList();
}

// Redraws only lists whose rows depend on who is present. Room users and chat partners are rebuilt
// at once from the stored map; contacts are requested again and drawn by onReceiveFriends. Search
// results and the ban list stay as they are.
void QuilloMenueBar::rebuildOpenUserList()
{
    if (!m_panel)
        return;
    if (m_activeList == "roomUsers") {
        createUserListe();
        showConUser();
    } else if (m_activeList == "chatUsers") {
        createChaterUserListe();
        showConUser();
    } else if (m_activeList == "contactUsers") {
        emit(QuilloEvent::LOAD_FRIENDS, ownNameRecord("username"));
    }
}

// ── room users and chat partners ──

void QuilloMenueBar::onShowAllUser()
{
    performance(true);
    m_activeList = "roomUsers";
    if (auto* panel = openPanel<UserListPanel>(UserListPanel::Use::RoomUsers)) {
        panel->onClick("close_btn", [this] { doListCancel(); });
        panel->onClick("addcontact_btn", [this] { onAddContact(); });
        panel->onClick("anruff_btn", [this] { onCallButton(); });
        applySizeRule(PanelRule::User, *panel, m_xmore, m_ymore);
    }
    // Outside the block above, so that a reused panel also gets the title; its buttons keep the
    // actions connected first.
    m_panel->setTitle(kRoomUsersTitle);
    createUserListe();
    showConUser();
}

void QuilloMenueBar::onShowChatUser()
{
    performance(true);
    m_activeList = "chatUsers";
    if (auto* panel = openPanel<ChatPartnerPanel>()) {
        panel->onClick("close_btn", [this] { doListCancel(); });
        applySizeRule(PanelRule::ChatPartner, *panel, m_xmore, m_ymore);
    }
    createChaterUserListe();
    showConUser();
}

// Puts a new, empty list into the open panel, for room users and contacts alike. The caller must
// have a panel open and adds the rows afterwards, ending with showListState.
void QuilloMenueBar::createUserListe()
{
    const ListGeometry geometry = listGeometry(PanelRule::User, m_ymore);
    dropTouchList();
    m_touchList = std::make_shared<TouchList>(m_platform.timers, m_xmore, geometry.height);
    m_touchListSelect = m_touchList->on<ListItemEvent>(ListItemEvent::ITEM_SELECTED, [this](const ListItemEvent& event) {
        if (auto row = event.renderer())
            handlelistItemSelected(*row);
    });
    mountList(*m_touchList, geometry.top);

    // The call button follows the own presence: call mode while free, hang-up mode while busy.
    if (auto call = m_panel->control<Container>("anruff_btn")) {
        // Frame 2 is what onCallButton reads as hang-up, so this choice also decides what the next
        // tap on the button does.
        call->gotoAndStop(m_user->onlineStatus ? 1 : 2);
        // A rebuild during a call restores the status line: "calling anna…" while the wait runs,
        // just "anna" once it is over.
        if (!m_user->onlineStatus && m_privatCaller)
            m_panel->setStatus(m_call.waiting() ? callingText(*m_privatCaller) : *m_privatCaller);
    }
}

// Differs from createUserListe in the tap: a row here opens the private chat at once instead of
// becoming the chosen user.
void QuilloMenueBar::createChaterUserListe()
{
    const ListGeometry geometry = listGeometry(PanelRule::ChatPartner, m_ymore);
    dropTouchList();
    m_touchList = std::make_shared<TouchList>(m_platform.timers, m_xmore, geometry.height);
    m_touchListSelect = m_touchList->on<ListItemEvent>(ListItemEvent::ITEM_SELECTED, [this](const ListItemEvent& event) {
        if (auto row = event.renderer())
            handleChatlistItemSelected(*row);
    });
    mountList(*m_touchList, geometry.top);
}

void QuilloMenueBar::showConUser()
{
    if (!m_touchList)
        return;
    // Counts rows, not entries: with the own user second of three, the other two get 0 and 1.
    std::size_t index = 0;
    for (const auto& entry : m_latestUserList->entries()) {
        if (!entry.user || entry.user->username == ownName())
            continue;
        const QuilloUser& user = *entry.user;
        // The label slot holds the ban flag, true if the user is on either side of a ban relation.
        m_touchList->addListItem(participantRow(user, flag(partyToBan(user.username)), user.roomname, index++));
    }
    showListState(kAloneHere);
}

// Runs after the rows are added, as it counts them and searches them for the chosen name. The
// search ends at the first match; with no name chosen it does not start, and markRow gets null.
void QuilloMenueBar::showListState(const char* whenEmpty)
{
    if (!m_panel || !m_touchList)
        return;
    const bool empty = m_touchList->numItems() == 0;
    // An empty text hides a note left from an earlier, empty state of the same panel.
    m_panel->setEmptyNote(empty ? whenEmpty : "", m_touchList->y(), m_xmore);
    // A rebuilt list keeps the choice: its row is highlighted again, if it is still there.
    const ITouchRow* chosen = nullptr;
    for (std::size_t i = 0; !m_selectedUser.username.empty() && i < m_touchList->numItems() && !chosen; ++i) {
        auto row = std::dynamic_pointer_cast<ITouchListItemRenderer>(m_touchList->rowAt(i));
        if (row && row->username() == m_selectedUser.username)
            chosen = row.get();
    }
    m_touchList->markRow(chosen);
    showChoiceButtons(chosen != nullptr);
}

// Fades the buttons that need a chosen row. It relies on the call button's frame being set
// already, which createUserListe does before showListState comes here.
void QuilloMenueBar::showChoiceButtons(bool chosen)
{
    if (!m_panel)
        return;
    for (const char* name : kChoiceButtons)
        m_panel->setWaiting(name, !chosen);
    // The call button in its hang-up look acts on the call, not on a row.
    if (auto call = m_panel->control<Container>("anruff_btn"); call && call->currentFrame() == 2)
        m_panel->setWaiting("anruff_btn", false);
}

// Turns a present user into a row. The tap handlers read these values back into m_selectedUser, so
// what is set here is what calls, jumps and chats later work with. A room of "12" becomes room
// index 12.
std::shared_ptr<TouchListItemRenderer> QuilloMenueBar::participantRow(
    const QuilloUser& user, std::string label, std::string description, std::size_t index) const
{
    auto row = std::make_shared<TouchListItemRenderer>();
    row->setUsername(user.username);
    row->setPeerID(user.PeerID);
    row->setLabel(std::move(label));
    row->setWebcam(flag(user.videoActive));
    row->setAudio(flag(user.audioActive));
    row->setRole(user.role);
    row->setOnlinestatus(flag(user.onlineStatus));
    row->setUserid(user.id);
    row->setRoomindex(roomNumber(user.room));
    row->setType(user.roomtype);
    row->setOwner(user.roomowner);
    row->setRoomname(user.roomname);
    row->setDescription(std::move(description));
    row->setPrivatchat("false");
    row->setIndex(static_cast<double>(index));
    row->setItemHeight(kRowHeight);
    return row;
}

// Makes a row for someone without a participant record, from the reply's name and peer id and
// fixed values for the rest. Room index 0 matters most: choosing such a row in the contacts hides
// both the call and the find button.
std::shared_ptr<TouchListItemRenderer> QuilloMenueBar::offlineRow(const Value& entry, std::string label, std::size_t index) const
{
    auto row = std::make_shared<TouchListItemRenderer>();
    row->setUsername(entry["username"].toText());
    row->setPeerID(entry["PeerID"].toText());
    row->setLabel(std::move(label));
    row->setWebcam("true");
    row->setAudio("true");
    row->setRole("true");
    row->setOnlinestatus("off");
    row->setUserid("0");
    row->setPrivatchat("false");
    row->setRoomindex(0);
    row->setDescription("");
    row->setIndex(static_cast<double>(index));
    row->setItemHeight(kRowHeight);
    return row;
}

// ── selecting users ──

void QuilloMenueBar::handlelistItemSelected(ITouchListItemRenderer& row)
{
    if (!m_panel)
        return;
    m_panel->setStatus(row.username());
    // Filled by position, so the order must match the fields of SelectedUser. The row's label
    // comes last and becomes the ban flag.
    m_selectedUser = SelectedUser { row.username(), row.userid(), row.roomindex(), row.type(), row.owner(), row.roomname(),
        row.description(), row.PeerID(), row.label() };
    if (m_touchList)
        m_touchList->markRow(&row);
    showChoiceButtons(true);
    // Someone in the active room can be called, someone elsewhere can be followed. With room 7
    // active, a row in room 7 shows the call button, a row in room 3 the find button, and a row in
    // room 0 neither.
    if (row.roomindex() != 0) {
        const bool here = row.roomindex() == m_activeRoom["id"].toNumber();
        m_panel->setShown("find_contact_btn", !here);
        m_panel->setShown("anruff_btn", here);
    } else {
        m_panel->setShown("find_contact_btn", false);
        m_panel->setShown("anruff_btn", false);
    }
}

void QuilloMenueBar::handleChatlistItemSelected(ITouchListItemRenderer& row)
{
    // Name and id are copied while the row is still at hand, since the list it belongs to may go
    // when the panel is left.
    const std::string receiver = row.username();
    const std::string id = row.userid();
    leaveBySelection();
    emit(QuilloEvent::REQUEST_PRIVAT_CHAT_USER, Record { { "receiver", receiver }, { "id", id } });
    performance(false);
}

// Marks the sender's row in whichever user list is open. Public messages and the user's own are
// passed over, and without a list the message leaves no mark.
void QuilloMenueBar::onChatMark(const Value& message)
{
    const std::string from = message["fromUser"].toText();
    if (message["msgMode"] == "public" || from == ownName() || !m_touchList)
        return;
    m_touchList->showChatItem(from, "true");
}

// ── contacts ──

void QuilloMenueBar::onShowContacts()
{
    // Opens no panel itself: onReceiveFriends does that when the reply to LOAD_FRIENDS arrives.
    // The active list is set beforehand, so a participant update in between already counts as one
    // for contacts.
    m_activeList = "contactUsers";
    performance(true);
    emit(QuilloEvent::UPDATE_ROOMUSER_LIST);
    emit(QuilloEvent::LOAD_FRIENDS, ownNameRecord("username"));
    emit(QuilloEvent::USER_BUSY, ownNameRecord("username"));
}

// Draws the contacts from the reply, the first time and after each refresh. An already connected
// button keeps its action, so coming here repeatedly does not make a tap run twice.
void QuilloMenueBar::onReceiveFriends(const Value& reply)
{
    if (auto* panel = openPanel<UserListPanel>(UserListPanel::Use::Contacts)) {
        panel->onClick("deletecontact_btn", [this] { onDeleteContact(); });
        panel->onClick("find_contact_btn", [this] { onFindContact(); });
        panel->onClick("close_btn", [this] { doListCancel(); });
        panel->onClick("anruff_btn", [this] { onCallButton(); });
        applySizeRule(PanelRule::User, *panel, m_xmore, m_ymore);
    }
    m_panel->setTitle(kContactsTitle);
    createUserListe();
    std::size_t index = 0;
    for (const Value& contact : reply["allFriends"].asList()) {
        const std::string name = contact["username"].toText();
        if (name == ownName())
            continue;
        // Looked up among all users rather than those of the room, so a contact in another room
        // gets a full row with the room index that finding them needs.
        if (auto online = m_latestAllUserList->byName(name))
            m_touchList->addListItem(participantRow(*online, flag(namedInBan(name)), online->roomdescription, index++));
        else
            m_touchList->addListItem(offlineRow(contact, "", index++));
    }
    showListState(kNoContacts);
}

// An empty choice and the own name are both refused with the hint, and the choice is then emptied,
// so the call button refuses as well.
void QuilloMenueBar::onAddContact()
{
    if (!m_selectedUser.username.empty() && m_selectedUser.username != ownName()) {
        emit(QuilloEvent::ADD_FRIEND, Record { { "username", ownName() }, { "friend", m_selectedUser.username } });
        return;
    }
    if (m_panel)
        m_panel->setStatus(kSelectUser);
    m_selectedUser.username.clear();
}

void QuilloMenueBar::onDeleteContact()
{
    if (!m_panel)
        return;
    // The name is taken from the status line, where handlelistItemSelected wrote it when the row
    // was tapped.
    emit(QuilloEvent::DELETE_FRIEND, Record { { "username", ownName() }, { "friend", m_panel->status() } });
}

void QuilloMenueBar::onFindContact()
{
    if (!m_panel)
        return;
    // A copy, taken before the panel is left, so the jump does not depend on what leaving does to
    // m_selectedUser.
    const SelectedUser contact = m_selectedUser;
    leaveBySelection();
    emit(QuilloEvent::JUMP_TO_ROOM,
        Record { { "id", contact.roomindex }, { "type", contact.type }, { "description", contact.description },
            { "owner", contact.owner }, { "roomname", contact.roomname } });
}

void QuilloMenueBar::onShowStatusResult(const Value& reply)
{
    if (m_panel)
        m_panel->setStatus(reply["resultat"].toText());
}

// ── user search ──

void QuilloMenueBar::onShowSearchUsers()
{
    m_activeList = "searchUsers";
    emit(QuilloEvent::USER_BUSY, ownNameRecord("username"));
    performance(true);
    if (auto* panel = openPanel<UserSearchPanel>()) {
        panel->onClick("searchUser_btn", [this] { onSearchUsers(); });
        panel->onClick("close_btn", [this] { doListCancel(); });
        applySizeRule(PanelRule::Search, *panel, m_xmore, m_ymore);
    }
    m_panel->setTitle(kSearchTitle);
    createSearchListe();
    // Applied again now that the list is in place, and also for a panel that was reused and
    // skipped the block above.
    applySizeRule(PanelRule::Search, *m_panel, m_xmore, m_ymore);
}

void QuilloMenueBar::createSearchListe()
{
    const ListGeometry geometry = listGeometry(PanelRule::Search, m_ymore);
    dropTouchList();
    m_touchList = std::make_shared<TouchList>(m_platform.timers, m_xmore, geometry.height);
    m_touchListSelect = m_touchList->on<ListItemEvent>(ListItemEvent::ITEM_SELECTED, [this](const ListItemEvent& event) {
        if (auto row = event.renderer())
            handlelistSearchItemSelected(*row);
    });
    mountList(*m_touchList, geometry.top);
}

void QuilloMenueBar::onSearchUsers()
{
    if (!m_panel)
        return;
    const std::string word = m_panel->text("inputField");
    if (word.empty()) {
        m_panel->setStatus(kSearchTooShort);
        return;
    }
    emit(QuilloEvent::SEARCH_USERS, Record { { "searchword", word } });
}

// Each reply starts a new list, so results never add up over several searches. A reply that comes
// after the panel has closed is dropped.
void QuilloMenueBar::onReceiveFindSearchedUsers(const Value& reply)
{
    if (!m_panel)
        return;
    createSearchListe();
    applySizeRule(PanelRule::Search, *m_panel, m_xmore, m_ymore);
    std::size_t index = 0;
    for (const Value& found : reply["findedUsers"].asList()) {
        const std::string name = found["username"].toText();
        // Only users of the own room are matched here, unlike the contacts; a hit from any other
        // room is drawn as an offline row.
        if (auto here = m_latestUserList->byName(name))
            m_touchList->addListItem(participantRow(*here, flag(namedInBan(name)), here->roomname, index++));
        else
            m_touchList->addListItem(offlineRow(found, "", index++));
    }
    // The count of rows added serves as the test for empty. showListState is not used, so no
    // earlier choice is highlighted in the results.
    m_panel->setEmptyNote(index == 0 ? kNobodyFound : "", m_touchList->y(), m_xmore);
}

// A tap in the results adds the user as a contact straight away, without a button. The own name is
// answered with the hint instead, which replaces the name just shown, and the choice is emptied.
void QuilloMenueBar::handlelistSearchItemSelected(ITouchListItemRenderer& row)
{
    if (!m_panel)
        return;
    m_panel->setStatus(row.username());
    m_selectedUser.username = row.username();
    if (row.username() != ownName()) {
        emit(QuilloEvent::ADD_FRIEND, Record { { "username", ownName() }, { "friend", row.username() } });
        return;
    }
    m_panel->setStatus(kSelectUser);
    m_selectedUser.username.clear();
}

// ── ban list and ban relations ──

void QuilloMenueBar::onShowBannedUsers()
{
    // As with the contacts, the panel waits for its data: onReceiveLoadBannedUsers opens it when
    // the reply to LOAD_BANN_USER comes.
    m_activeList = "bannedUsers";
    performance(true);
    emit(QuilloEvent::UPDATE_ROOMUSER_LIST);
    emit(QuilloEvent::LOAD_BANN_USER, ownNameRecord("pseudo"));
    emit(QuilloEvent::USER_BUSY, ownNameRecord("username"));
}

// Draws the ban list only. The relations in m_bannedList, which mark users elsewhere, come from a
// different reply and are not touched here.
void QuilloMenueBar::onReceiveLoadBannedUsers(const Value& reply)
{
    if (auto* panel = openPanel<BanListPanel>()) {
        panel->onClick("deletecontact_btn", [this] { onDeleteBannedUser(); });
        panel->onClick("close_btn", [this] { doListCancel(); });
        applySizeRule(PanelRule::BanList, *panel, m_xmore, m_ymore);
    }
    createBannedListe();
    std::size_t index = 0;
    for (const Value& banned : reply["allBannedUsers"].asList()) {
        const std::string name = banned["username"].toText();
        if (auto online = m_latestAllUserList->byName(name))
            m_touchList->addListItem(participantRow(*online, "false", online->roomdescription, index++));
        else
            m_touchList->addListItem(offlineRow(banned, "false", index++));
    }
    showListState(kNobodyBanned);
}

void QuilloMenueBar::createBannedListe()
{
    const ListGeometry geometry = listGeometry(PanelRule::BanList, m_ymore);
    dropTouchList();
    m_touchList = std::make_shared<TouchList>(m_platform.timers, m_xmore, geometry.height);
    m_touchListSelect = m_touchList->on<ListItemEvent>(ListItemEvent::ITEM_SELECTED, [this](const ListItemEvent& event) {
        if (auto row = event.renderer())
            handleBannItemSelected(*row);
    });
    mountList(*m_touchList, geometry.top);
}

void QuilloMenueBar::handleBannItemSelected(ITouchListItemRenderer& row)
{
    if (!m_panel)
        return;
    m_panel->setStatus(row.username());
    m_selectedUser = SelectedUser { row.username(), row.userid(), row.roomindex(), row.type(), row.owner(), row.roomname(),
        row.description(), row.PeerID(), m_selectedUser.banned };
    if (m_touchList)
        m_touchList->markRow(&row);
    showChoiceButtons(true);
}

void QuilloMenueBar::onDeleteBannedUser()
{
    if (!m_panel)
        return;
    // The name stands in the status line, so the event must be sent before that line is cleared.
    emit(QuilloEvent::DELETE_BANN_USER, Record { { "pseudo", ownName() }, { "bannuser", m_panel->status() } });
    // Tested again, since a listener of the event could have closed the panel.
    if (m_panel)
        m_panel->setStatus("");
}

// Builds the new relations aside and then swaps them in whole. Before the first reply m_bannedList
// is unset, and the three tests below answer false, just as they do for an empty list.
void QuilloMenueBar::onReceiveGetBannedUser(const Value& reply)
{
    std::vector<BanRelation> relations;
    for (const Value& relation : reply["allBannedUsers"].asList())
        relations.push_back({ relation["username"].toText(), relation["banner"].toText() });
    m_bannedList = std::move(relations);
}

// True if anyone at all has banned the name. For a relation with username "anna" and banner "bob"
// it holds for "anna" but not for "bob".
bool QuilloMenueBar::namedInBan(const std::string& name) const
{
    if (!m_bannedList)
        return false;
    for (const BanRelation& relation : *m_bannedList) {
        if (relation.username == name)
            return true;
    }
    return false;
}

// Looks in one direction only: with the same relation, bannedBy("bob") is true for the user "anna"
// and false for everybody else.
bool QuilloMenueBar::bannedBy(const std::string& name) const
{
    if (!m_bannedList)
        return false;
    for (const BanRelation& relation : *m_bannedList) {
        if (relation.username == ownName() && relation.banner == name)
            return true;
    }
    return false;
}

// The widest of the three tests: the relation of "anna" and "bob" makes it true for both names,
// whoever the own user is.
bool QuilloMenueBar::partyToBan(const std::string& name) const
{
    if (!m_bannedList)
        return false;
    for (const BanRelation& relation : *m_bannedList) {
        if (relation.username == name || relation.banner == name)
            return true;
    }
    return false;
}

} // namespace quillo
