// The menu bar's room directory: all rooms, my rooms, the room search, the delete view, the
// create-room form and the jump to another room.

#include "menubar/CreateRoomForm.h"
#include "menubar/PanelSizeRule.h"
#include "menubar/QuilloMenueBar.h"
#include "menubar/RoomDirectoryPanel.h"

#include "display/Utf8.h"
#include "model/QuilloEvent.h"
#include "widgets/TouchRoomList.h"
#include "widgets/TouchRoomListItemRenderer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quillo {

namespace {
const char* const kSearchTooShort = "Your search must be longer than 3 letters.";
const char* const kBannedFromRoom = "you are banned from this room";
const char* const kVideoSwitch = "tap a room to switch its video";
// The room everyone starts in; it heads the directory.
constexpr double kFirstRoom = 1;
// A room search needs more than this many characters.
constexpr std::size_t kShortestSearch = 2;

// A room's id as the directory uses it: a positive whole number, or nothing for an entry that
// names no real room.
std::optional<double> roomId(const Value& id)
{
    // A missing, non-numeric, fractional or negative id yields nothing, so 7 passes while 0, 2.5
    // and NaN are refused. NaN must not get through, because onFindRooms uses the result as a hash
    // map key and NaN never compares equal to itself. Above 9007199254740991 a double can no
    // longer tell neighbouring whole numbers apart, so two ids could merge into one.
    const double number = id.toNumber();
    if (!std::isfinite(number) || number < 1 || number != std::floor(number) || number > 9007199254740991.0)
        return std::nullopt;
    return number;
}
} // namespace

void QuilloMenueBar::onShowRooms()
{
    performance(true);
    m_activeList = "rooms";
    if (auto* panel = openPanel<RoomDirectoryPanel>(m_createdRoom))
        applySizeRule(PanelRule::RoomDirectory, *panel, m_xmore, m_ymore);
    // An empty owner asks for the whole directory; loadOwnRooms and the search put the user's name
    // there instead.
    Record request { { "username", ownName() }, { "owner", "" }, { "searchword", "" } };
    emit(QuilloEvent::UPDATE_ROOMUSER_LIST);
    emit(QuilloEvent::LOAD_ROOMS, request);
    emit(QuilloEvent::USER_BUSY, request);
}

// Shared by the my-rooms, delete and video views. The request itself does not say which view
// asked: onFindRooms and handleRoomlistItemSelected read m_activeList for that, so callers set the
// mode before calling this.
void QuilloMenueBar::loadOwnRooms()
{
    emit(QuilloEvent::UPDATE_ROOMUSER_LIST);
    emit(QuilloEvent::LOAD_ROOMS, Record { { "owner", ownName() }, { "searchword", "" } });
}

// Works inside a directory that is already open and just changes its status text; onShowMyRoomsNow
// is the variant that opens the panel itself.
void QuilloMenueBar::onShowMyRooms()
{
    m_activeList = "rooms";
    if (m_panel)
        m_panel->setStatus("my rooms");
    loadOwnRooms();
}

// Used by onRoomCreated, when the form has just gone and the directory has to be opened again. The
// room name stored in m_createdRoom is handed to the panel here, so it must be set before this
// call.
void QuilloMenueBar::onShowMyRoomsNow()
{
    m_activeList = "rooms";
    if (auto* panel = openPanel<RoomDirectoryPanel>(m_createdRoom))
        applySizeRule(PanelRule::RoomDirectory, *panel, m_xmore, m_ymore);
    m_panel->setStatus("my rooms");
    loadOwnRooms();
}

void QuilloMenueBar::onDeleteMyRooms()
{
    if (m_panel)
        m_panel->setStatus("delete rooms");
    onDeleteMyRoomsUpdate();
}

// Split from onDeleteMyRooms so that onRoomDeleted can reload the delete view without touching the
// status text.
void QuilloMenueBar::onDeleteMyRoomsUpdate()
{
    m_activeList = "deleterooms";
    loadOwnRooms();
}

void QuilloMenueBar::onVideoMyRooms()
{
    m_activeList = "videorooms";
    if (m_panel)
        m_panel->setStatus(kVideoSwitch);
    loadOwnRooms();
}

void QuilloMenueBar::onRoomVideoSet(const Value& reply)
{
    if (!m_panel)
        return;
    const Value& status = reply["status"];
    if (status == "ok")
        m_panel->setStatus(reply["video"] == "1" ? "video on: all see each other" : "video off");
    else if (status == "denied")
        m_panel->setStatus("only the room's owner switches its video");
    else
        m_panel->setStatus("the room's video was not switched");
    // The reload gives the rows their new video flag, from which the next tap works out the
    // opposite value to send. In another view the list is left as it is.
    if (m_activeList == "videorooms")
        loadOwnRooms();
}

void QuilloMenueBar::onShowSearchedRooms()
{
    m_activeList = "rooms";
    if (!m_panel)
        return;
    m_panel->setStatus("");
    // The length is counted in characters, not bytes: "ää" counts as two although it takes four
    // bytes in UTF-8.
    const std::string word = m_panel->text("inputField");
    if (utf8::countChars(word) <= kShortestSearch) {
        m_panel->setStatus(kSearchTooShort);
        return;
    }
    emit(QuilloEvent::UPDATE_ROOMUSER_LIST);
    emit(QuilloEvent::LOAD_ROOMS, Record { { "owner", ownName() }, { "searchword", word } });
}

// Replaces whatever list is showing with an empty room list and wires the directory's buttons. It
// uses m_panel without a check, so the caller must have made sure that a panel is open, as
// onFindRooms does.
void QuilloMenueBar::createRoomListe()
{
    const ListGeometry geometry = listGeometry(PanelRule::RoomDirectory, m_ymore);
    dropTouchList();
    dropTouchRoomList();
    m_touchRoomList = std::make_shared<TouchRoomList>(m_platform.timers, m_xmore, geometry.height);
    m_touchRoomListSelect
        = m_touchRoomList->on<ListRoomItemEvent>(ListRoomItemEvent::ITEM_SELECTED, [this](const ListRoomItemEvent& event) {
              if (auto row = event.renderer())
                  handleRoomlistItemSelected(*row);
          });
    m_panel->onClick("myRooms_btn", [this] { onShowMyRooms(); });
    m_panel->onClick("searchUser_btn", [this] { onShowSearchedRooms(); });
    m_panel->onClick("deleteRoom_btn", [this] { onDeleteMyRooms(); });
    m_panel->onClick("roomVideo_btn", [this] { onVideoMyRooms(); });
    // The order matters: doRoomListCancel clears m_activeList and switches performance off, and
    // onCreateRoom then sets both for the form. The other way round, the form would be open with
    // no mode set.
    m_panel->onClick("createRoom_btn", [this] {
        doRoomListCancel();
        onCreateRoom();
    });
    m_panel->onClick("close_btn", [this] { doRoomListCancel(); });
    mountList(*m_touchRoomList, geometry.top);
}

// Turns a directory reply into sorted rows and hands them to fillRoomList. All rows are prepared
// before the first is shown, since the order depends on the head counts of the whole reply. A
// reply that arrives after the panel was closed is dropped.
void QuilloMenueBar::onFindRooms(const Value& reply)
{
    if (!m_panel)
        return;
    createRoomListe();

    // Who is online where, counted once for the whole reply.
    std::unordered_map<double, std::size_t> online;
    // Participants without a user record, or in no real room, count nowhere. One pass over the
    // users replaces a search through them for each room.
    for (const auto& participant : m_latestAllUserList->entries()) {
        if (participant.user) {
            if (const std::optional<double> room = roomId(participant.user->room))
                ++online[*room];
        }
    }

    const bool deleteView = m_activeList == "deleterooms";
    std::vector<RoomRow> rows;
    for (const Value& entry : reply["allRooms"].asList()) {
        const std::optional<double> id = roomId(entry["id"]);
        if (!id)
            continue;
        RoomRow row;
        row.index = *id;
        row.type = entry["type"].toText();
        row.owner = entry["owner"].toText();
        // Only a row of this very view deletes; a stored privacy text never does.
        const std::string privacy = entry["privacy"].toText();
        // The text "owner" is what makes a tap delete the room, so it is set here and never taken
        // from the reply. The user's own room gets it in the delete view; a stored "owner" in any
        // other case becomes empty, and other privacy texts pass unchanged.
        row.privacy = deleteView && row.owner == ownName() ? "owner" : privacy == "owner" ? std::string() : privacy;
        row.roomname = entry["roomname"].toText();
        row.description = entry["description"].toText();
        row.video = entry["video"] == "1";
        const auto count = online.find(*id);
        row.totalRoomUser = count == online.end() ? 0 : static_cast<double>(count->second);
        rows.push_back(std::move(row));
    }
    // Fullest rooms first; rooms with equal counts keep the order of the reply. With room 1 empty,
    // room 5 holding three users and room 9 holding seven, this gives 9, 5, 1, and the partition
    // below then gives 1, 9, 5.
    std::stable_sort(
        rows.begin(), rows.end(), [](const RoomRow& a, const RoomRow& b) { return a.totalRoomUser > b.totalRoomUser; });
    std::stable_partition(rows.begin(), rows.end(), [](const RoomRow& row) { return row.index == kFirstRoom; });
    for (RoomRow& row : rows) {
        // The rooms the signed-in user is kept out of: those of whoever banned them. The service
        // answers every relation of the device, the user's own bans of others included; those
        // keep the others out of the user's rooms, not the user out of theirs.
        const bool banned = row.index != kFirstRoom && row.owner != ownName() && bannedBy(row.owner);
        // The label carries the ban to the row as text; handleRoomlistItemSelected compares it
        // with "true" and refuses the jump.
        row.label = banned ? "true" : "false";
    }
    m_pendingRooms = std::move(rows);
    // Zero tells fillRoomList that nothing is shown yet, so it takes the larger concern of the
    // first batch size rather than the per-turn one.
    m_pendingRoomsAdded = 0;
    fillRoomList();
}

// Adds the next batch of m_pendingRooms to the list and arranges its own next call through the
// timer while rows remain. m_pendingRoomsAdded is the position between calls. An empty directory
// adds nothing and goes straight to stopRoomFill.
void QuilloMenueBar::fillRoomList()
{
    if (!m_touchRoomList)
        return;
    // A screenful at once, the rest a batch per turn of the event loop: a directory of a
    // thousand rooms comes into view at once and fills while the user looks at its top.
    const std::size_t batch = m_pendingRoomsAdded == 0 ? kFirstRoomRows : kRoomRowsPerTurn;
    const std::size_t end = std::min(m_pendingRooms.size(), m_pendingRoomsAdded + batch);
    for (; m_pendingRoomsAdded < end; ++m_pendingRoomsAdded) {
        // The texts are moved out of the pending entry, so an entry can be turned into a row just
        // once; the advancing position sees to that.
        RoomRow& data = m_pendingRooms[m_pendingRoomsAdded];
        auto row = std::make_shared<TouchRoomListItemRenderer>();
        row->setIndex(data.index);
        row->setType(std::move(data.type));
        row->setPrivacy(std::move(data.privacy));
        row->setOwner(std::move(data.owner));
        row->setRoomname(std::move(data.roomname));
        row->setDescription(std::move(data.description));
        row->setTotalRoomUser(data.totalRoomUser);
        row->setLabel(std::move(data.label));
        row->setVideo(data.video);
        row->setItemHeight(kRowHeight);
        m_touchRoomList->addListItem(row);
    }
    if (m_pendingRoomsAdded < m_pendingRooms.size()) {
        // The timer and its subscription are made on first need and reused for later batches and
        // directories, as stopRoomFill stops the timer without destroying it.
        if (!m_roomFill) {
            m_roomFill = std::make_unique<Timer>(m_platform.timers, 0, 0);
            m_roomFillTick = m_roomFill->addEventListener(Timer::TIMER, [this](const Event&) { fillRoomList(); });
        }
        m_roomFill->start();
    } else {
        stopRoomFill();
    }
}

// Forgets the rows still waiting and resets the position, so that the next directory starts with
// its first batch again.
void QuilloMenueBar::stopRoomFill()
{
    m_pendingRooms.clear();
    m_pendingRoomsAdded = 0;
    if (m_roomFill)
        m_roomFill->stop();
}

// The order of the checks decides what a tap means: delete, then video switch, then the ban, and
// last the jump. An own room in the delete or video view must be caught before the jump, or the
// tap would take the user into it.
void QuilloMenueBar::handleRoomlistItemSelected(ITouchRoomListItemRenderer& row)
{
    Record payload { { "privacy", row.privacy() }, { "type", row.type() }, { "id", row.index() },
        { "description", row.description() }, { "owner", row.owner() }, { "totalRoomUser", row.totalRoomUser() },
        { "roomname", row.roomname() } };
    if (row.privacy() == "owner") {
        emit(QuilloEvent::DELETE_ROOM, std::move(payload));
        return;
    }
    if (m_activeList == "videorooms" && row.owner() == ownName()) {
        // Sends the opposite of the row's present state: a room with video on sends "0". The row
        // itself is not changed here; onRoomVideoSet reloads the list.
        emit(QuilloEvent::SET_ROOM_VIDEO, Record { { "id", row.index() }, { "video", row.video() ? "0" : "1" } });
        return;
    }
    if (row.label() == "true") {
        if (m_panel)
            m_panel->setStatus(kBannedFromRoom);
        return;
    }
    // Tapping the room the user is already in does nothing. The comparison goes by room name, not
    // by id.
    if (row.roomname() == m_activeRoom["roomname"].toText() || !m_panel)
        return;
    leaveBySelection();
    m_privatCaller.reset();
    emit(QuilloEvent::JUMP_TO_ROOM, std::move(payload));
}

void QuilloMenueBar::onRoomDeleted(const Value& reply)
{
    if (reply["status"] == "ok")
        onDeleteMyRoomsUpdate();
}

// Closes the directory completely. The created room's name is forgotten too, so a later opening
// does not receive it again, and the cleared mode leaves no list view active.
void QuilloMenueBar::doRoomListCancel()
{
    dropTouchRoomList();
    dropPanel();
    m_createdRoom.reset();
    performance(false);
    m_activeList.clear();
    emit(QuilloEvent::USER_FREE);
}

// ── the create-room form ──

void QuilloMenueBar::onCreateRoom()
{
    performance(true);
    m_form = std::make_unique<CreateRoomForm>([this] { onCreateDataBase(); }, [this] { doCreateRoomCancel(); });
    m_form->putOnTop(m_platform.stage);
    m_activeList = "createroom";
    m_form->applySize(m_xmore, m_ymore);
}

// The form stays open after sending, because onRoomCreated may still have to show a refusal in it.
// m_roomStatus fills both type and privacy.
void QuilloMenueBar::onCreateDataBase()
{
    if (!m_form || !m_form->check())
        return;
    emit(QuilloEvent::ADD_ROOM,
        Record { { "type", m_roomStatus }, { "privacy", m_roomStatus }, { "owner", ownName() },
            { "description", m_form->description() }, { "roomname", m_form->roomname() } });
}

// On success the form gives way to the user's own rooms; with "ko" or "roomda" it stays open with
// the reason shown, so the input can be corrected. Other statuses change nothing.
void QuilloMenueBar::onRoomCreated(const Value& reply)
{
    const Value& status = reply["status"];
    if (status == "ok") {
        m_activeList = "rooms";
        // Stored before onShowMyRoomsNow, which passes it to the panel it opens.
        m_createdRoom = reply["roomname"].toText();
        m_form.reset();
        onShowMyRoomsNow();
    } else if (status == "ko") {
        if (m_form)
            m_form->showQuotaReached();
    } else if (status == "roomda") {
        if (m_form)
            m_form->showNameTaken(reply["roomname"].toText());
    }
}

// Sends no USER_FREE, unlike doRoomListCancel, which has already sent it when the form was opened
// from the directory's button.
void QuilloMenueBar::doCreateRoomCancel()
{
    m_form.reset();
    performance(false);
    m_activeList.clear();
}

} // namespace quillo
