// The events between the room's components, the web-service client and the conference server.
// Plain forwards and call signals are tables; the routes that build payloads are functions.
// Every target gets a new event, in the order given; an absent target is skipped.

#include "shell/QuilloApp.h"

#include "common/ConferenceNames.h"
#include "model/CallStateEvents.h"
#include "model/QuilloEvent.h"
#include "webservice/QuilloDataBase.h"
#include "webservice/QuilloTranslator.h"

#include <vector>

namespace quillo {

namespace {

using E = QuilloEvent;
namespace call = conference::call;

// The places an event can be delivered to. RoomPart doesn't serve here because the database client
// is a target too: deliver() in subscribeRoutes() passes the three components to send() and
// DataBase to toDataBase().
enum class To { ChatBoard, Controller, MenuBar, DataBase };

// Raised by `from` as `type`, delivered unchanged to each target in turn.
struct Forward {
    RoomPart from;
    const char* type;
    // Delivered in this order, one after the other: ENTER_ROOM from the controller reaches the
    // chat board before the menu bar.
    std::vector<To> to;
};

// A type may stand here and among the specials as well. RECEIVE_TRANSLATE_FROM_LIST from the menu
// bar does: this table brings it to the chat board, the special route to the translator. Removing
// one row leaves the other delivery in place.
const std::vector<Forward>& forwards()
{
    // Static because the listeners keep references to the rows: the table has to stay in place,
    // unchanged, for as long as a room view can raise events.
    static const std::vector<Forward> table {
        { RoomPart::ChatBoard, E::SHOW_CHATER_LIST, { To::MenuBar } },
        { RoomPart::ChatBoard, E::SHOW_ROOMUSER_LIST, { To::MenuBar } },
        { RoomPart::ChatBoard, E::SHOW_TRANSLATE_FROM_LIST, { To::MenuBar } },
        { RoomPart::ChatBoard, E::CALL_STOP, { To::MenuBar } },
        { RoomPart::ChatBoard, CallStateEvents::MUTE_MICROPHONE, { To::Controller } },
        { RoomPart::Controller, E::ENTER_ROOM, { To::ChatBoard, To::MenuBar } },
        { RoomPart::Controller, E::CALL_STOP, { To::MenuBar } },
        { RoomPart::Controller, CallStateEvents::MISSED_CALL, { To::ChatBoard } },
        { RoomPart::Controller, CallStateEvents::VIDEO_ROW_COMPACT, { To::ChatBoard } },
        { RoomPart::MenuBar, E::REQUEST_PRIVAT_CHAT_USER, { To::ChatBoard } },
        { RoomPart::MenuBar, E::RECEIVE_TRANSLATE_FROM_LIST, { To::ChatBoard } },
        { RoomPart::MenuBar, E::RECEIVE_TRANSLATE_TO_LIST, { To::ChatBoard } },
        { RoomPart::MenuBar, E::LOAD_FRIENDS, { To::DataBase } },
        { RoomPart::MenuBar, E::SEARCH_USERS, { To::DataBase } },
        { RoomPart::MenuBar, E::ADD_FRIEND, { To::DataBase } },
        { RoomPart::MenuBar, E::DELETE_FRIEND, { To::DataBase } },
        { RoomPart::MenuBar, E::LOAD_ROOMS, { To::DataBase } },
        { RoomPart::MenuBar, E::ADD_ROOM, { To::DataBase } },
        { RoomPart::MenuBar, E::DELETE_ROOM, { To::DataBase } },
        { RoomPart::MenuBar, E::SET_ROOM_VIDEO, { To::DataBase } },
        { RoomPart::MenuBar, E::DELETE_ROOM_WALL, { To::DataBase } },
        { RoomPart::MenuBar, E::DELETE_BANN_USER, { To::DataBase } },
        { RoomPart::MenuBar, E::LOAD_BANN_USER, { To::DataBase } },
        { RoomPart::MenuBar, E::GET_BANN_USER, { To::DataBase } },
    };
    return table;
}

// Only while connected: raised by `from`, delivered as `as` to each target, the payload the
// open connection when `withConnection`, else the one received.
struct ConnectedForward {
    RoomPart from;
    const char* type;
    // May differ from `type`: the controller's USERLIST_UPDATED arrives at the chat board and the
    // menu bar as RECEIVE_USERLIST_UPDATE. A plain Forward can't rename.
    const char* as;
    // When true, the received payload is dropped and the target gets m_room.connection() as it is
    // at the moment of the event.
    bool withConnection;
    std::vector<To> to;
};

const std::vector<ConnectedForward>& connectedForwards()
{
    // Static for the same reason as in forwards(): listeners refer to the rows long after
    // subscribeRoutes() has returned.
    static const std::vector<ConnectedForward> table {
        { RoomPart::ChatBoard, E::UPDATE_USER_LIST, E::UPDATE_USER_LIST, true, { To::Controller } },
        { RoomPart::MenuBar, E::UPDATE_ROOMUSER_LIST, E::UPDATE_ROOMUSER_LIST, true, { To::Controller } },
        { RoomPart::Controller, E::USERLIST_UPDATED, E::RECEIVE_USERLIST_UPDATE, false, { To::ChatBoard, To::MenuBar } },
        { RoomPart::Controller, E::ALLUSERLIST_UPDATED, E::RECEIVE_ALLUSERLIST_UPDATE, false, { To::MenuBar } },
    };
    return table;
}

// A call signal: the own presence first (when `presence` is set), the lists, the events to the
// components, and the remote call (fromUser, receiver) last.
enum class Lists { None, Refresh, UserListOnly };
// One local event that follows from a signal. The steps of a signal run in the order of the list,
// after the presence and the lists and before the remote call.
struct Step {
    To to;
    const char* type;
    bool empty; // an empty record, else the received payload
};
// One row drives the whole listener in subscribeRoutes(). SEND_PRIVAT_CALL_NOT_ACSEPTED, for
// example, sets onlineStatus to true, reports ChangeProfilGlobal, refreshes both lists, sends
// TELEFON_WEG with the payload to the chat board, ends m_call, and last calls
// private_call_not_acsepted with fromUser and receiver.
struct Signal {
    RoomPart from;
    const char* type;
    // False takes the user out of the free ones, true frees them again and also ends m_call.
    // Without a value no presence is reported, so `presence` and Lists::Refresh have no effect in
    // such a row.
    std::optional<bool> onlineStatus;
    PresenceCall presence;
    Lists lists;
    std::vector<Step> steps;
    // A view, not a copy: the text it points to must live as long as the static table.
    std::string_view call;
};

// The status follows the course of a call: requesting, starting and accepting carry false,
// refusing and stopping carry true, and the camera and partner signals leave it untouched. A new
// row has to keep to this, since true also ends the call state here.
const std::vector<Signal>& signals()
{
    using P = PresenceCall;
    static const std::vector<Signal> table {
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_ACSEPTED, false, P::ChangeProfilGlobal, Lists::Refresh,
            { { To::ChatBoard, E::RECEIVE_PRIVAT_CALL_ACSEPTED, true }, { To::MenuBar, E::RECEIVE_PRIVAT_CALL_ACSEPTED, true },
                { To::ChatBoard, E::RECEIVE_PRIVAT_CALL_ACSEPTED, true } },
            call::private_call_acsepted },
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_NOT_ACSEPTED, true, P::ChangeProfilGlobal, Lists::Refresh,
            { { To::ChatBoard, E::TELEFON_WEG, false } }, call::private_call_not_acsepted },
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_START, false, P::ChangeProfilGlobal, Lists::Refresh,
            { { To::ChatBoard, E::RECEIVE_PRIVAT_CALL_ACSEPTED, false } }, call::start_private_call },
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_STOP, true, P::ChangeProfil, Lists::None, {}, call::stop_private_call },
        { RoomPart::Controller, E::SEND_CALL_STOPED, true, P::ChangeProfilGlobal, Lists::Refresh, {}, call::call_stoped },
        { RoomPart::Controller, E::SEND_UPDATE_PARTNER, std::nullopt, P::ChangeProfil, Lists::None, {}, call::update_partner },
        { RoomPart::Controller, E::SEND_CAMERA_CLOSED, std::nullopt, P::ChangeProfil, Lists::None, {}, call::camera_closed },
        { RoomPart::Controller, E::SEND_CAMERA_ON, std::nullopt, P::ChangeProfil, Lists::None, {}, call::camera_on },
        { RoomPart::Controller, E::SEND_CAMERA_OFF, std::nullopt, P::ChangeProfil, Lists::None, {}, call::camera_off },
        { RoomPart::MenuBar, E::REQUEST_PRIVAT_CALL_USER, false, P::ChangeProfilGlobal, Lists::UserListOnly,
            { { To::ChatBoard, E::RECEIVE_PRIVAT_CALL_ACSEPTED, true } }, call::request_private_call },
    };
    return table;
}

// The routes that are more than a forward.
struct Special {
    RoomPart from;
    const char* type;
    // A plain function pointer, so the handlers can't capture anything; the app comes in as an
    // argument instead.
    void (*handle)(QuilloApp& app, const Value& payload);
};

} // namespace

// Connects one component with all rows that name it as `from`. buildRoomView() calls this once for
// each part, right after setting it and before the part is put to work. A second call for the same
// component would add a second set of listeners, and its events would be handled twice.
void QuilloApp::subscribeRoutes(RoomPart part)
{
    if (!m_view || !m_view->part(part))
        return;
    // Holds nothing but `this`, so each listener can take its own copy; a reference to this local
    // would dangle once the function returns.
    auto deliver = [this](To to, const char* type, const Value& payload) {
        switch (to) {
        case To::ChatBoard:
            return send(RoomPart::ChatBoard, type, payload);
        case To::Controller:
            return send(RoomPart::Controller, type, payload);
        case To::MenuBar:
            return send(RoomPart::MenuBar, type, payload);
        case To::DataBase:
            return toDataBase(type, payload);
        }
    };

    for (const Forward& row : forwards()) {
        if (row.from != part)
            continue;
        // `row` is captured by reference, which holds because it names an element of the static
        // table and not a copy local to the loop. Iterating by value here would leave the listener
        // with a dangling reference.
        m_view->listen(part, row.type, [deliver, &row](const Value& payload) {
            for (To to : row.to)
                deliver(to, row.type, payload);
        });
    }
    for (const ConnectedForward& row : connectedForwards()) {
        if (row.from != part)
            continue;
        m_view->listen(part, row.type, [this, deliver, &row](const Value& payload) {
            // Asked at each event and not when subscribing: the components and their listeners
            // stay through a jump, while the connection under them is closed and replaced.
            if (!connected())
                return;
            for (To to : row.to)
                deliver(to, row.as, row.withConnection ? Value(m_room.connection()) : payload);
        });
    }
    for (const Signal& row : signals()) {
        if (row.from != part)
            continue;
        m_view->listen(part, row.type, [this, deliver, &row](const Value& payload) {
            // The new status is stored and reported before the lists are requested and before the
            // components hear of the signal.
            if (row.onlineStatus)
                presence(*row.onlineStatus, row.presence, row.lists == Lists::Refresh);
            // Only the user list, not the room's list that refresh() would request as well. The
            // connection is checked here because this path doesn't go through refresh().
            if (row.lists == Lists::UserListOnly && connected())
                send(RoomPart::Controller, E::UPDATE_USER_LIST, m_room.connection());
            for (const Step& step : row.steps)
                deliver(step.to, step.type, step.empty ? Value(Record {}) : payload);
            // Compared as text, since equal constants needn't share one address. The order of the
            // branches counts: a request starts the call state, an acceptance moves it on, and of
            // the rest only rows with onlineStatus true end it. An empty optional compares unequal
            // to true, so camera signals leave a running call alone.
            if (row.type == std::string_view(E::REQUEST_PRIVAT_CALL_USER)) {
                m_call.calling(payload["receiver"].toText());
                send(RoomPart::Controller, CallStateEvents::OUTGOING_CALL, Record { { "receiver", payload["receiver"] } });
            } else if (row.type == std::string_view(E::SEND_PRIVAT_CALL_ACSEPTED))
                m_call.acceptedHere();
            else if (row.onlineStatus == true)
                m_call.end();
            // The server counts a signal without a receiver against the client for good.
            const std::string receiver = payload["receiver"].toText();
            // Only the remote call depends on the receiver. A stop signal without one has by now
            // still freed the user and ended the call on this side.
            if (!receiver.empty())
                call(row.call, List { payload["fromUser"].toText(), receiver });
        });
    }

    // The table stands inside the member function so that its lambdas have a member's access to
    // QuilloApp.
    static const Special specials[] = {
        { RoomPart::ChatBoard, E::SEND_TEXT_MESSAGE, [](QuilloApp& app, const Value& p) { app.sendTextMessage(p.asRecord()); } },
        { RoomPart::ChatBoard, E::SHOW_ROOM_WALL,
            [](QuilloApp& app, const Value& p) {
                // Built once, so that the database request and the menu bar's display carry the
                // same room, message id and search word.
                Record query = app.wallQuery(p.asRecord());
                app.toDataBase(E::LOAD_ROOM_WALL, query);
                app.send(RoomPart::MenuBar, E::SHOW_ROOM_WALL, query);
            } },
        { RoomPart::ChatBoard, E::PERFORMANCE, [](QuilloApp& app, const Value& p) { app.onFrames(p); } },
        // The language the user reads in, for the translations of what others write.
        { RoomPart::MenuBar, E::RECEIVE_TRANSLATE_FROM_LIST,
            [](QuilloApp& app, const Value& p) { app.toTranslator(E::RECEIVE_TRANSLATE_FROM_LIST, p); } },
        { RoomPart::ChatBoard, E::USER_BUSY, [](QuilloApp& app, const Value&) { app.m_userBusy = true; } },

        { RoomPart::Controller, E::ADD_TO_STAGE, [](QuilloApp& app, const Value& p) { app.m_view->show(p); } },
        { RoomPart::Controller, E::REMOVE_FROM_STAGE, [](QuilloApp& app, const Value& p) { app.m_view->hide(p); } },
        { RoomPart::Controller, E::CAMERA_ACTIV,
            [](QuilloApp& app, const Value& p) { app.m_media.devicesPrepared(p.asRecord()); } },
        { RoomPart::Controller, E::PUBLISH_STREAM, [](QuilloApp& app, const Value& p) { app.publishOwnStream(p.asRecord()); } },
        { RoomPart::Controller, E::UNPUBLISH_STREAM, [](QuilloApp& app, const Value&) { app.withdrawOwnStream(); } },
        { RoomPart::Controller, E::ADD_USER_STREAM, [](QuilloApp& app, const Value& p) { app.playPartner(p.asRecord()); } },
        { RoomPart::Controller, E::SEND_CHANGE_PROFIL,
            [](QuilloApp& app, const Value&) {
                // Checked here because report() looks only for a user, while refresh() would stop
                // by itself: without this line the profile could be reported with no open
                // connection.
                if (!app.connected())
                    return;
                app.report(PresenceCall::ChangeProfilGlobal);
                app.refresh();
            } },
        { RoomPart::Controller, E::USERLIST_UPDATED,
            [](QuilloApp& app, const Value& p) {
                // A payload of another type leaves the last known participants in place. Unlike
                // the connected forward of the same event, this also runs without a connection.
                if (auto map = p.as<ParticipantMap>())
                    app.m_participants = map;
            } },
        { RoomPart::Controller, E::REMOVE_USER,
            [](QuilloApp& app, const Value&) {
                // The partner vanished from the room's list: the call is over here, and the
                // others learn that this user is free again.
                app.partnerLeft();
                const Value empty = Record {}; // one record, to both
                app.send(RoomPart::MenuBar, E::REMOVE_USER, empty);
                app.send(RoomPart::ChatBoard, E::REMOVE_USER, empty);
            } },
        { RoomPart::Controller, E::TELEFON_WEG,
            [](QuilloApp& app, const Value&) { app.send(RoomPart::ChatBoard, E::TELEFON_WEG); } },
        { RoomPart::Controller, E::TELEPHON_CLOSE_MENUE,
            [](QuilloApp& app, const Value& p) {
                const Record& in = p.asRecord();
                Record out { { "username", in["username"] }, { "fromUser", app.ownName() } };
                // Copied only when present, so that the menu bar can still tell a missing receiver
                // from an empty one.
                if (in.has("receiver"))
                    out.set("receiver", in["receiver"]);
                app.send(RoomPart::MenuBar, E::TELEPHON_CLOSE_MENUE, out);
            } },
        { RoomPart::Controller, E::ADD_BANN_USER,
            [](QuilloApp& app, const Value& p) {
                // The database hears of the ban in any case; the conference server only when a
                // receiver is named.
                app.toDataBase(E::ADD_BANN_USER, p);
                const Record& ban = p.asRecord();
                if (!ban["receiver"].toText().empty())
                    app.call(call::banned_user, List { ban["pseudo"].toText(), ban["receiver"].toText() });
            } },
        { RoomPart::Controller, E::PERFORMANCE, [](QuilloApp& app, const Value& p) { app.onFrames(p); } },

        { RoomPart::MenuBar, E::TELEPHON_CLOSE,
            [](QuilloApp& app, const Value& p) {
                const Record& in = p.asRecord();
                Record out { { "username", in["username"] }, { "fromUser", app.ownName() } };
                if (in.has("receiver"))
                    out.set("receiver", in["receiver"]);
                // Set only when true; a missing or false value leaves the field out of the record.
                if (in["unanswered"].asBool(false))
                    out.set("unanswered", true);
                app.send(RoomPart::Controller, E::TELEPHON_CLOSE, out);
            } },
        { RoomPart::MenuBar, E::SWITCH_CAM, [](QuilloApp& app, const Value&) { app.switchCamera(); } },
        { RoomPart::MenuBar, E::JUMP_TO_ROOM, [](QuilloApp& app, const Value& p) { app.onJumpToRoom(p.asRecord()); } },
        { RoomPart::MenuBar, E::ADD_ROOM_WALL,
            [](QuilloApp& app, const Value& p) {
                // The payload supplies the message, its user and its id. The room's fields come
                // from m_activeRoom, so an entry goes to the room the app holds as current,
                // whatever the payload says about it.
                const Record& in = p.asRecord();
                app.toDataBase(E::ADD_ROOM_WALL,
                    Record { { "roomID", app.m_activeRoom["id"] }, { "roomname", app.m_activeRoom["roomname"] },
                        { "roomowner", app.m_activeRoom["owner"] }, { "nachricht", in["nachricht"] }, { "user", in["user"] },
                        { "nachrichtID", in["nachrichtID"].toText() } });
            } },
        { RoomPart::MenuBar, E::ROOM_WALL_UPDATE,
            [](QuilloApp& app, const Value& p) { app.toDataBase(E::LOAD_ROOM_WALL, app.wallQuery(p.asRecord())); } },
        { RoomPart::MenuBar, E::USER_BUSY, [](QuilloApp& app, const Value&) { app.m_userBusy = true; } },
        { RoomPart::MenuBar, E::USER_FREE, [](QuilloApp& app, const Value&) { app.m_userBusy = false; } },
        { RoomPart::MenuBar, E::PERFORMANCE, [](QuilloApp& app, const Value& p) { app.onFrames(p); } },
    };
    // The handler pointer is copied into the listener, so here nothing refers back to the row.
    for (const Special& row : specials) {
        if (row.from == part)
            m_view->listen(part, row.type, [this, handle = row.handle](const Value& payload) { handle(*this, payload); });
    }
}

// ── what the routes share ──

void QuilloApp::send(RoomPart to, const char* type, const Value& payload)
{
    // There is no view before the first room and after lossConnection(), yet resizeContent() and
    // others send regardless.
    if (m_view)
        m_view->send(to, type, payload);
}

void QuilloApp::toTranslator(const char* type, const Value& payload)
{
    if (m_translator)
        m_translator->dispatchEvent(QuilloEvent(type, payload));
}

void QuilloApp::toDataBase(const char* type, const Value& payload)
{
    if (!m_dataBase)
        return;
    QuilloEvent event(type, payload);
    // Traced here because events to the database don't pass through RoomView::send(), which traces
    // those to the components.
    trace("database<", event);
    m_dataBase->dispatchEvent(event);
}

// Nothing is queued: a signal raised while the connection is down, as in the middle of a jump, is
// lost and isn't sent after the reconnect.
void QuilloApp::call(std::string_view name, List args)
{
    // Dropped without an open connection.
    if (connected())
        m_room.connection()->call(std::string(name), std::nullopt, std::move(args));
}

void QuilloApp::report(PresenceCall call)
{
    // lossConnection() clears the user, and from then on there is no one to report. The connection
    // isn't checked here.
    if (m_user)
        reportPresence(m_room.connection().get(), *m_user, call);
}

void QuilloApp::refresh()
{
    if (!connected())
        return;
    send(RoomPart::Controller, E::UPDATE_USER_LIST, m_room.connection());
    send(RoomPart::Controller, E::UPDATE_ROOMUSER_LIST, m_room.connection());
}

// The status must be set before report(), which passes on the user record as it stands. Without a
// user both are skipped, but the lists are still refreshed if a connection is open.
void QuilloApp::presence(bool onlineStatus, PresenceCall call, bool refreshLists)
{
    if (m_user)
        m_user->onlineStatus = onlineStatus;
    report(call);
    if (refreshLists)
        refresh();
}

// The room comes from m_activeRoom, which onJumpToRoom() already sets to the next room before the
// connection has changed.
Record QuilloApp::wallQuery(const Record& payload) const
{
    return Record { { "roomID", m_activeRoom["id"] }, { "nachrichtID", payload["nachrichtID"].toText() },
        { "searchword", payload["searchword"].toText() } };
}

// Ends the call state and reports the user as free, without requesting the lists again.
void QuilloApp::partnerLeft()
{
    m_call.end();
    presence(true, PresenceCall::ChangeProfilGlobal, false);
}

void QuilloApp::sendTextMessage(const Record& message)
{
    const std::string receiver = message["receiver"].toText();
    if (receiver.empty())
        return; // neither public nor anyone's: the server would count it against the client
    List args { message["fromUser"].toText() };
    // A private message has the receiver as second argument, a public one has none: seven
    // arguments against six.
    if (receiver != "public")
        args.push_back(receiver);
    // The arguments are positional, so the order of these names is part of the call and each field
    // is sent even when it has no text.
    for (const char* field : { "msg", "spracheFrom", "spracheFromKZ", "spracheTo", "spracheToKZ" })
        args.push_back(message[field].toText());
    // In `call::` the compiler looks only for namespaces and types, so it finds the alias for the
    // names although `call` alone means the member function.
    call(receiver == "public" ? call::send_public : call::send_private, std::move(args));
}

} // namespace quillo
