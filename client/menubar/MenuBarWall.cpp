// The menu bar's room wall: postings, the comments of one posting, the owner's delete view,
// writing, and the refresh every ten seconds while the wall is open.

#include "menubar/PanelSizeRule.h"
#include "menubar/QuilloMenueBar.h"
#include "menubar/RoomWallPanel.h"

#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "widgets/TouchWallList.h"
#include "widgets/TouchWallListItemRenderer.h"

#include <cmath>

namespace quillo {

namespace {
// The three modes in which a wall reply may be shown: postings, the comments of one posting, and
// deleting.
bool isWallMode(const std::string& mode)
{
    return mode == "roomWall" || mode == "roomWallAntwort" || mode == "roomWallEdit";
}

// A message id the service can be asked about: a positive whole number.
bool isMessageId(double id)
{
    return std::isfinite(id) && id >= 1 && id == std::floor(id);
}
} // namespace

// Opens the wall in its postings view and starts the periodic refresh. The Enter key subscription
// is handed to the panel to keep, whereas the buttons are wired by name.
void QuilloMenueBar::onShowRoomWall()
{
    performance(true);
    m_activeList = "roomWall";
    if (auto* panel = openPanel<RoomWallPanel>()) {
        RoomWallPanel::showView(*panel, RoomWallPanel::View::Postings, ownsRoom());
        panel->writeHeader(
            m_activeRoom["roomname"].toText(), m_activeRoom["roomowner"].toText(), m_activeRoom["totalRoomUser"].toText());
        panel->onClick("publish_btn", [this] { onPublishWall(); });
        panel->onClick("room_wall_btn", [this] { onGoHome(); });
        panel->onClick("comment_btn", [this] { onCommentWall(); });
        panel->onClick("close_btn", [this] { doRoomWallListCancel(); });
        panel->onClick("delete_postings_btn", [this] { doEditPostings(); });
        if (auto field = panel->control<TextField>("publishField"))
            panel->keep(
                field->on<KeyEvent>(DisplayEventType::KEY_DOWN, [this](const KeyEvent& key) { onPublishWallEnterKey(key); }));
        applySizeRule(PanelRule::Wall, *panel, m_xmore, m_ymore);
    }
    startWallRefresh();
}

// Stops a running refresh first, so opening the wall twice does not leave two timers asking.
void QuilloMenueBar::startWallRefresh()
{
    stopWallRefresh();
    m_myUpdateInterval = std::make_unique<Timer>(m_platform.timers, kWallRefreshMs, 0);
    m_wallTick = m_myUpdateInterval->addEventListener(Timer::TIMER, [this](const Event&) { onUpdateWall(); });
    m_myUpdateInterval->start();
}

// The subscription goes first, so no further tick reaches onUpdateWall. The timer is taken out of
// the member before it is stopped and is destroyed at the end of the block; a second call finds
// nothing and does nothing.
void QuilloMenueBar::stopWallRefresh()
{
    m_wallTick.reset();
    if (auto timer = std::exchange(m_myUpdateInterval, nullptr))
        timer->stop();
}

void QuilloMenueBar::onLoadWall(const Value& reply)
{
    // A reply can arrive after the wall was closed or another list was opened. The mode check
    // keeps it from mounting a wall list over that.
    if (!m_panel || !isWallMode(m_activeList))
        return;
    createRoomWallListe();
    std::size_t index = 0;
    for (const Value& message : reply["allMessages"].asList()) {
        // Messages without a usable id are skipped and use up no index: ids 7, 0 and 9 give two
        // rows, with indexes 0 and 1. Numbers in the reply that are not finite get a fallback
        // below: 0 for the room and the comment count, -1 for the message kind.
        const double id = message["id"].toNumber();
        if (!isMessageId(id))
            continue;
        auto row = std::make_shared<TouchWallListItemRenderer>();
        row->setIndex(static_cast<double>(index++));
        row->setId(id);
        const double roomId = message["roomID"].toNumber();
        row->setRoomID(std::isfinite(roomId) ? roomId : 0);
        row->setRoomname(message["roomname"].toText());
        row->setRoomowner(message["roomowner"].toText());
        row->setNachricht(message["nachricht"].toText());
        row->setAbsender(message["user"].toText());
        row->setTime(message["time"].toText());
        const double kind = message["messageart"].toNumber();
        row->setMessageart(std::isfinite(kind) ? kind : -1);
        const double comments = message["totalcomments"].toNumber();
        row->setTotalcomments(std::isfinite(comments) ? comments : 0);
        row->setItemHeight(kRowHeight);
        m_touchWallList->addListItem(row);
    }
}

// Builds a fresh list for each accepted reply, the refresh included. The panel around it is not
// rebuilt, so text being typed in its field is not touched here.
void QuilloMenueBar::createRoomWallListe()
{
    const ListGeometry geometry = listGeometry(PanelRule::Wall, m_ymore);
    dropTouchWallList();
    m_touchWallList = std::make_shared<TouchWallList>(m_platform.timers, m_xmore, geometry.height);
    m_touchWallListSelect
        = m_touchWallList->on<ListWallItemEvent>(ListWallItemEvent::ITEM_SELECTED, [this](const ListWallItemEvent& event) {
              if (auto row = event.renderer())
                  handleWalllistItemSelected(*row);
          });
    mountList(*m_touchWallList, geometry.top);
}

// Runs on each timer tick. With posting 42 open the request carries nachrichtID 42 and asks for
// its comments; with none open it carries just the user name and asks for the postings.
void QuilloMenueBar::onUpdateWall()
{
    Record request { { "username", ownName() } };
    if (m_activePosting)
        request.set("nachrichtID", *m_activePosting);
    emit(QuilloEvent::ROOM_WALL_UPDATE, std::move(request));
}

// Returns an empty text when no panel is open, so callers need one test for both cases.
std::string QuilloMenueBar::publishText() const
{
    return m_panel ? m_panel->text("publishField") : std::string();
}

void QuilloMenueBar::clearPublishText() const
{
    if (m_panel)
        m_panel->setText("publishField", "");
}

void QuilloMenueBar::onPublishWall()
{
    const std::string text = publishText();
    if (text.empty())
        return;
    emit(QuilloEvent::ADD_ROOM_WALL, Record { { "user", ownName() }, { "nachricht", text } });
    clearPublishText();
}

// The same event as a new posting; the nachrichtID of the open posting is what marks the text as a
// comment.
void QuilloMenueBar::onCommentWall()
{
    const std::string text = publishText();
    if (text.empty())
        return;
    Record comment { { "user", ownName() } };
    if (m_activePosting)
        comment.set("nachrichtID", *m_activePosting);
    comment.set("nachricht", text);
    emit(QuilloEvent::ADD_ROOM_WALL, std::move(comment));
    clearPublishText();
}

void QuilloMenueBar::onPublishWallEnterKey(const KeyEvent& key)
{
    if (key.charCode() != KeyCode::ENTER || publishText().empty())
        return;
    // The mode picks between posting and comment, since both views share one input field. In the
    // delete view Enter sends nothing and the field is just emptied.
    if (m_activeList == "roomWall")
        onPublishWall();
    else if (m_activeList == "roomWallAntwort")
        onCommentWall();
    clearPublishText();
}

bool QuilloMenueBar::ownsRoom() const
{
    return m_activeRoom["roomowner"].toText() == ownName();
}

// Passes the ownership along with every change of view, as the panel needs it to lay out the view.
void QuilloMenueBar::showWallView(RoomWallPanel::View view) const
{
    if (m_panel)
        RoomWallPanel::showView(*m_panel, view, ownsRoom());
}

// What a tap does depends on the mode: it opens a posting's comments, asks again from within the
// comments, or requests a deletion.
void QuilloMenueBar::handleWalllistItemSelected(ITouchWallListItemRenderer& row)
{
    Record target { { "nachrichtID", row.id() }, { "roomID", row.roomID() }, { "messageart", row.messageart() },
        { "roomowner", row.roomowner() } };
    if (m_activeList == "roomWall") {
        showWallView(RoomWallPanel::View::Comments);
        // Remembered so that the timed refresh and new comments refer to this posting until
        // onGoHome or closing the wall clears it.
        m_activePosting = row.id();
        emit(QuilloEvent::ROOM_WALL_UPDATE, std::move(target));
        m_activeList = "roomWallAntwort";
    } else if (m_activeList == "roomWallAntwort") {
        showWallView(RoomWallPanel::View::Comments);
        emit(QuilloEvent::ROOM_WALL_UPDATE, std::move(target));
    } else if (m_activeList == "roomWallEdit") {
        showWallView(RoomWallPanel::View::Delete);
        target.set("nachricht", row.nachricht());
        emit(QuilloEvent::DELETE_ROOM_WALL, std::move(target));
    }
}

// The open posting must be forgotten here, or the next tick would ask for its comments again and
// replace the postings.
void QuilloMenueBar::onGoHome()
{
    showWallView(RoomWallPanel::View::Postings);
    m_activeList = "roomWall";
    m_activePosting.reset();
    emit(QuilloEvent::ROOM_WALL_UPDATE, ownNameRecord("username"));
}

// Requests nothing: the rows on screen stay, and the changed mode alone turns the next tap into a
// deletion.
void QuilloMenueBar::doEditPostings()
{
    showWallView(RoomWallPanel::View::Delete);
    m_activeList = "roomWallEdit";
}

void QuilloMenueBar::doRoomWallListCancel()
{
    dropTouchWallList();
    dropPanel();
    m_activePosting.reset();
    stopWallRefresh();
    performance(false);
    // With the mode empty, onLoadWall ignores a reply that is still on its way.
    m_activeList.clear();
    emit(QuilloEvent::USER_FREE);
}

} // namespace quillo
