// What the shell does on each call the conference server makes on the client. Arguments are
// read as texts ("" when the server sent fewer); unknown names never get here.

#include "shell/QuilloApp.h"

#include "common/ConferenceNames.h"
#include "model/QuilloEvent.h"

namespace quillo {

namespace {

using E = QuilloEvent;
using Call = ConferenceCallbackEvent;
namespace cb = conference::callback;

// Builds the record shared by public and private messages; only the mode differs. All seven fields
// are always present: the arguments ("u1", "hello") give fromUser "u1", msg "hello" and four empty
// language fields.
Record message(const Call& c, const char* mode)
{
    return Record { { "fromUser", c.text(0) }, { "msg", c.text(1) }, { "msgMode", mode }, { "spracheFrom", c.text(2) },
        { "spracheFromKZ", c.text(3) }, { "spracheTo", c.text(4) }, { "spracheToKZ", c.text(5) } };
}

// The other side's name goes under both keys, so a receiver of the event finds it as the sender
// and as the one to address.
Record partner(const Call& c)
{
    return Record { { "fromUser", c.text(0) }, { "receiver", c.text(0) } };
}

Record from(const Call& c)
{
    return Record { { "fromUser", c.text(0) } };
}

// One row of the routing table. The handler is a plain function pointer, so a row's lambda can
// capture nothing and gets the app as its argument. Being written inside a member function, it may
// still use the app's private members.
struct Callback {
    std::string_view name;
    void (*handle)(QuilloApp& app, const Call& call);
};

} // namespace

void QuilloApp::subscribeCallbacks()
{
    using P = PresenceCall;
    static const Callback table[] = {
        // The original is shown first; the translator may then ask for its translation.
        { cb::receivePublicMsg,
            [](QuilloApp& app, const Call& c) {
                app.send(RoomPart::ChatBoard, E::RECEIVE_MESSAGE, message(c, "public"));
                app.toTranslator(E::RECEIVE_MESSAGE, message(c, "public"));
            } },
        { cb::receivePrivateMsg,
            [](QuilloApp& app, const Call& c) {
                app.send(RoomPart::ChatBoard, E::RECEIVE_MESSAGE, message(c, "private"));
                app.send(RoomPart::MenuBar, E::RECEIVE_MESSAGE, message(c, "private"));
                app.toTranslator(E::RECEIVE_MESSAGE, message(c, "private"));
            } },
        { cb::removeuser,
            [](QuilloApp& app, const Call& c) {
                const Record gone { { "id", c.text(0) }, { "user", c.text(1) } };
                const bool partner = app.m_call.isPartner(c.text(1));
                app.send(RoomPart::Controller, E::CLOSECALL, gone);
                if (partner)
                    app.partnerLeft(); // the call or ring ends with the partner: free again
                app.refresh();
                app.send(RoomPart::ChatBoard, E::REMOVE_USER, gone);
            } },
        { cb::changeProfil, [](QuilloApp& app, const Call&) { app.refresh(); } },
        { cb::changeProfilGlobal, [](QuilloApp& app, const Call&) { app.refresh(); } },
        { cb::receive_update_partner, [](QuilloApp& app, const Call&) { app.refresh(); } },
        { cb::receivePrivate_request_call,
            [](QuilloApp& app, const Call& c) {
                if (app.m_userBusy)
                    return; // nothing at all: the caller's own wait ends the attempt
                if (!app.m_call.requested(c.text(0), app.ownName()))
                    return; // no call for this client (it is in one): the record and presence stay
                app.presence(false, P::ChangeProfilGlobal, true);
                app.send(RoomPart::Controller, E::RECEIVE_PRIVAT_REQUEST_CALL, from(c));
                app.send(RoomPart::MenuBar, E::RECEIVE_PRIVAT_REQUEST_CALL, from(c));
            } },
        { cb::receivePrivate_call_acsepted,
            [](QuilloApp& app, const Call& c) {
                // Only the user this client is calling can accept: anyone else would make it
                // publish its camera and microphone.
                if (!app.m_call.acceptedThere(c.text(0), *app.m_participants))
                    return;
                app.presence(false, P::ChangeProfilGlobal, true);
                app.send(RoomPart::Controller, E::RECEIVE_PRIVAT_CALL_ACSEPTED, partner(c));
                app.send(RoomPart::MenuBar, E::RECEIVE_PRIVAT_CALL_ACSEPTED, partner(c));
                app.send(RoomPart::ChatBoard, E::RECEIVE_PRIVAT_CALL_ACSEPTED, partner(c));
                app.send(RoomPart::ChatBoard, E::CHATSTATUS, partner(c));
            } },
        { cb::receivePrivate_call_not_acsepted,
            [](QuilloApp& app, const Call& c) {
                if (!app.m_call.fromPartner(c.text(0), *app.m_participants))
                    return; // a third user cannot end this client's call
                app.m_call.end();
                app.presence(true, P::ChangeProfilGlobal, true);
                app.send(RoomPart::Controller, E::RECEIVE_PRIVAT_CALL_NOT_ACSEPTED, from(c));
                app.send(RoomPart::MenuBar, E::RECEIVE_PRIVAT_CALL_NOT_ACSEPTED, from(c));
                // A refused call leaves no hang-up button behind on the board.
                app.send(RoomPart::ChatBoard, E::TELEFON_WEG, from(c));
            } },
        { cb::receivePrivate_call_start,
            [](QuilloApp& app, const Call& c) {
                app.m_call.started(c.text(0));
                app.send(RoomPart::ChatBoard, E::CHATSTATUS, partner(c));
                app.presence(false, P::ChangeProfilGlobal, true);
                app.send(RoomPart::ChatBoard, E::RECEIVE_PRIVAT_CALL_ACSEPTED, partner(c));
                app.send(RoomPart::Controller, E::RECEIVE_PRIVAT_CALL_START, partner(c));
            } },
        { cb::receivePrivate_call_stop,
            [](QuilloApp& app, const Call& c) {
                if (!app.m_call.fromPartner(c.text(0), *app.m_participants))
                    return; // a third user cannot end this client's call
                app.m_call.end();
                app.presence(true, P::ChangeProfilGlobal, true);
                app.send(RoomPart::MenuBar, E::RECEIVE_PRIVAT_CALL_STOP, from(c));
                app.send(RoomPart::ChatBoard, E::TELEFON_WEG, from(c));
                app.send(RoomPart::Controller, E::RECEIVE_PRIVAT_CALL_STOP, from(c));
            } },
        { cb::receiveCamera_closed,
            [](QuilloApp& app, const Call&) {
                app.send(RoomPart::Controller, E::RECEIVE_CAMERA_CLOSED, Record { { "streamrotation", true } });
            } },
        { cb::receiveCamera_started,
            [](QuilloApp& app, const Call&) {
                app.send(RoomPart::Controller, E::RECEIVE_CAMERA_STARTED, Record { { "streamrotation", false } });
            } },
        { cb::receiveCamera_off,
            [](QuilloApp& app, const Call& c) { app.send(RoomPart::Controller, E::RECEIVE_CAMERA_OFF, from(c)); } },
        { cb::receiveCamera_on,
            [](QuilloApp& app, const Call& c) { app.send(RoomPart::Controller, E::RECEIVE_CAMERA_ON, from(c)); } },
        { cb::receive_banneduser, [](QuilloApp& app, const Call& c) { app.m_banNotice->show(c.text(0)); } },
        // receive_call_stoped and the presentation calls are bound and do nothing.
    };
    for (const Callback& row : table) {
        m_callbackSubscriptions += m_room.callbacks().on<Call>(
            std::string(row.name), [this, handle = row.handle](const Call& call) { handle(*this, call); });
    }
}

} // namespace quillo
