/*
 * Runs the video side of a room: it turns server replies and call signals into video windows,
 * device state and outgoing events. Events enter through the subscriptions made in listen(), and
 * results leave through raise(), which runs its listeners before it returns. List replies update
 * the participant maps and open the own window; the call handlers move one call from ring to
 * accept, start and end. m_privatCaller, m_accepted and m_inGesprech hold that call's state and
 * are shared by nearly all the handlers. A listener may destroy the controller during an event, so
 * methods that continue after one first test a weak copy of m_alive.
 */
#include "room/QuilloUserController.h"

#include "display/Layout.h"
#include "display/Stage.h"
#include "model/QuilloEvent.h"
#include "model/RoomScreen.h"
#include "platform/DeviceSettings.h"
#include "room/ParticipantEntry.h"

#include <cmath>
#include <unordered_set>

namespace quillo {

using participant_entry::isEntry;
using participant_entry::text;

namespace {

// Degrees for a picture. 90 is what new windows get and what a layout gives the own window; 270 is
// for a camera switched to a non-zero front value, and for partners after RECEIVE_CAMERA_CLOSED.
constexpr double kOwnPictureRotation = 90;
constexpr double kTurnedPictureRotation = 270;

// A null pointer becomes an empty Value, so a payload can carry a device or stream that is not
// there.
Value objectOrNothing(const std::shared_ptr<Object>& object)
{
    return object ? Value(object) : Value();
}

} // namespace

QuilloUserController::QuilloUserController(UserPtr user, Platform& platform)
    : m_activeUser(std::move(user))
    , m_platform(platform)
    , m_videoLayoutMe(Layout::load("videoList_layout_me").root())
    , m_videoLayoutPartner(Layout::load("videoList_layout_partner").root())
    , m_incomingCall(platform.timers, platform.sounds)
    , m_userListQuery("getUserList", platform.timers, [this](const Value& reply) { onUserListReply(reply); })
    , m_allUserListQuery("getAllUserList", platform.timers, [this](const Value& reply) { onAllUserListReply(reply); })
{
    // The callbacks are in place before listen() subscribes, so a call request can never find the
    // ring window without its handlers.
    m_videoLayoutMe->setName("VideoLayoutMe");
    m_videoLayoutPartner->setName("VideoLayoutPartner");
    m_incomingCall.onAccept = [this] { onAccept(); };
    m_incomingCall.onDecline = [this] { onDecline(); };
    m_incomingCall.onTimeout = [this] { onRingTimeout(); };
    listen();
}

// The weak copies held by running methods expire once m_alive is destroyed with the other members;
// that expiry is what their lock() tests see. The ring and the played stream are ended here
// because no handler will run afterwards to do it.
QuilloUserController::~QuilloUserController()
{
    *m_alive = false;
    m_incomingCall.silence();
    if (m_nsSubscribe)
        m_nsSubscribe->close();
}

// Listeners run inside this call and may call back into the controller or delete it. State that a
// listener could read must be set before the call, and members may be touched after it only once
// the alive test has passed.
void QuilloUserController::raise(const char* type, Value data)
{
    dispatchEvent(QuilloEvent(type, std::move(data)));
}

// The camera entry is empty while the own camera is off, because m_publishCam is reset then; the
// microphone is still offered, so a call can run with sound alone.
Value QuilloUserController::publishData() const
{
    return Record { { "cam", objectOrNothing(m_publishCam) }, { "mic", objectOrNothing(m_publishMic) } };
}

void QuilloUserController::listen()
{
    // Wraps a handler so that it receives only the event's data, and keeps the subscription in
    // m_subscriptions.
    auto on = [this](const char* type, std::function<void(const Value&)> handler) {
        m_subscriptions += this->on<QuilloEvent>(type, [handler = std::move(handler)](const QuilloEvent& event) {
            handler(event.data());
        });
    };
    auto fromUser = [](const Value& data) { return text(data["fromUser"]); };

    on(QuilloEvent::UPDATE_USER_LIST, [this](const Value& data) {
        // The payload is the connection itself, and both queries are sent over it.
        // UPDATE_ROOMUSER_LIST asks only for the wider list.
        auto connection = data.as<NetConnection>();
        m_userListQuery.request(connection);
        m_allUserListQuery.request(connection);
    });
    on(QuilloEvent::UPDATE_ROOMUSER_LIST, [this](const Value& data) { m_allUserListQuery.request(data.as<NetConnection>()); });
    on(QuilloEvent::NET_STREAM_PUBLISHED, [this](const Value& data) { m_nsPublish = data.as<NetStream>(); });
    on(QuilloEvent::SCALE_CHANGED, [this](const Value& data) {
        // A missing or malformed size can come out as NaN, which isfinite() rejects along with
        // infinity. Zero is let through to layout().
        double width = data["xmore"].toNumber();
        double height = data["ymore"].toNumber();
        if (std::isfinite(width) && std::isfinite(height) && width >= 0 && height >= 0)
            layout(width, height);
    });
    // Partners are told apart by name here, so the own picture keeps its rotation when the other
    // end reports its camera.
    auto turnPartners = [this](double degrees) {
        for (const auto& window : m_videoWindowList)
            if (window->username() != m_activeUser->username)
                window->setPictureRotation(degrees);
    };
    on(QuilloEvent::RECEIVE_CAMERA_CLOSED, [turnPartners](const Value&) { turnPartners(kTurnedPictureRotation); });
    on(QuilloEvent::RECEIVE_CAMERA_STARTED, [turnPartners](const Value&) { turnPartners(kOwnPictureRotation); });
    // On and off only change the picture's visibility; the stream stays attached, so sound and
    // volume are not affected. A name without a window is ignored.
    on(QuilloEvent::RECEIVE_CAMERA_ON, [this, fromUser](const Value& data) {
        if (auto found = window(fromUser(data)))
            found->picture().setVisible(true);
    });
    on(QuilloEvent::RECEIVE_CAMERA_OFF, [this, fromUser](const Value& data) {
        if (auto found = window(fromUser(data)))
            found->picture().setVisible(false);
    });
    on(QuilloEvent::SLEEP_VIDEOS, [this](const Value&) { sleepVideos(); });
    on(QuilloEvent::WAKE_VIDEOS, [this](const Value&) { wakeVideos(); });
    on(QuilloEvent::REMOVE_VIDEOWINDOWS, [this](const Value&) { removeAllVideoWindows(); });

    // The two ends take different paths. The called end goes from onRequestCall through onAccept
    // to onCallStarted; the calling end enters at onPartnerAccepted, which sends the start the
    // other end waits for. Refusal, stop and close can arrive at either end.
    on(QuilloEvent::RECEIVE_PRIVAT_REQUEST_CALL, [this, fromUser](const Value& data) { onRequestCall(fromUser(data)); });
    on(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, [this, fromUser](const Value& data) { onPartnerAccepted(fromUser(data)); });
    on(QuilloEvent::RECEIVE_PRIVAT_CALL_START, [this, fromUser](const Value& data) { onCallStarted(fromUser(data)); });
    on(QuilloEvent::RECEIVE_PRIVAT_CALL_NOT_ACSEPTED, [this, fromUser](const Value& data) { onNotAccepted(fromUser(data)); });
    on(QuilloEvent::RECEIVE_PRIVAT_CALL_STOP, [this, fromUser](const Value& data) { onPartnerStopped(fromUser(data)); });
    on(QuilloEvent::TELEPHON_CLOSE, [this](const Value& data) { onTelephonClose(data.asRecord()); });
    on(QuilloEvent::CLOSECALL, [this](const Value& data) { onCloseCall(text(data["user"])); });
    on(QuilloEvent::CLOSECALLMY, [this](const Value&) {
        // Leaving the room while it rings ends the ring too (no tone is left looping).
        m_incomingCall.silence();
        hideCallWindow();
    });
}

// ── the shell's direct calls ──

void QuilloUserController::publishStream()
{
    // Either device may be missing; the event is raised all the same, with an empty entry for it.
    // The camera set for publishing here is dropped again when the own window is created, as that
    // window starts with its camera off.
    m_userCam = m_platform.media.camera();
    m_userMic = m_platform.media.microphone();
    if (m_userCam)
        applyRoomSettings(*m_userCam);
    if (m_userMic)
        applyRoomSettings(*m_userMic);
    m_publishCam = m_userCam;
    m_publishMic = m_userMic;
    raise(QuilloEvent::CAMERA_ACTIV, publishData());
}

void QuilloUserController::switchCamera(std::shared_ptr<Camera> camera, int front)
{
    auto previous = m_userCam;
    m_userCam = std::move(camera);
    // A front value of 0 turns the picture to 90 degrees, any other value to 270.
    if (m_userVideoWindow)
        m_userVideoWindow->setPictureRotation(front == 0 ? kOwnPictureRotation : kTurnedPictureRotation);
    // ownCameraOn() is true only when the own window exists, so the pointer needs no further test
    // inside. With the camera off, the new device is only remembered for the next press of the
    // button.
    if (ownCameraOn()) {
        m_publishCam = m_userCam;
        m_userVideoWindow->picture().clear();
        m_userVideoWindow->picture().attach(m_userCam);
    }
    // This must follow the change of m_publishCam: stopCamera() spares the camera being published,
    // so the previous one would otherwise keep running.
    if (previous != m_userCam)
        stopCamera(previous);
    if (m_inGesprech)
        raise(QuilloEvent::PUBLISH_STREAM, publishData());
}

// The name is not used. The call normally comes while createVideoWindow() is raising
// ADD_USER_STREAM, which reads m_nsSubscribe right after. Handing over the same stream again does
// not close it.
void QuilloUserController::addUserStream(const std::string&, std::shared_ptr<NetStream> stream)
{
    // One played stream at a time.
    if (m_nsSubscribe && m_nsSubscribe != stream)
        m_nsSubscribe->close();
    m_nsSubscribe = std::move(stream);
}

// ── lists ──

void QuilloUserController::onUserListReply(const Value& reply)
{
    // Anything but a record is no list (not "everyone left").
    if (!reply.isRecord())
        return;
    std::weak_ptr<bool> alive = m_alive;
    const std::string& own = m_activeUser->username;
    Record room;
    // Counts valid entries only. The room fields are overwritten by each of them, so the record
    // ends with the last entry's room data and the full count: three entries, one of them invalid,
    // give totalRoomUser 2.
    int count = 0;
    bool changed = false;
    std::unordered_set<std::string> listed;
    for (const auto& [key, entry] : reply.asRecord()) {
        if (!isEntry(entry))
            continue;
        ++count;
        room.set("id", text(entry["room"]));
        room.set("roomtype", text(entry["roomtype"]));
        room.set("roomname", text(entry["roomname"]));
        room.set("roomowner", text(entry["roomowner"]));
        room.set("roomdescription", text(entry["roomdescription"]));
        room.set("totalRoomUser", count);
        listed.insert(key);
        // A known user is refreshed in place, not replaced, so m_activePartner, which points to
        // the same object, sees the new values too.
        if (auto known = m_userList->at(key)) {
            participant_entry::refresh(*known, entry);
            continue;
        }
        auto user = participant_entry::makeUser(entry);
        m_userList->put(key, user);
        changed = true;
        // The own window is opened by the first reply that lists the own user, not by a direct
        // call. If the own entry comes back under a new key, createVideoWindow() returns without
        // touching the window.
        if (user->username == own)
            createVideoWindow(own);
        if (!alive.lock())
            return;
    }

    // The departed are collected first because the map must not be erased from while its entries
    // are being walked. The copies also keep each user's name available after the erase.
    std::vector<ParticipantMap::Entry> gone;
    for (const auto& entry : m_userList->entries())
        if (!listed.count(entry.key))
            gone.push_back(entry);
    bool partnerLost = false;
    for (const auto& [key, user] : gone) {
        m_userList->erase(key);
        m_allUserList->erase(key);
        changed = true;
        // A user listed again under a new key (a reconnect, the own entry after a jump) keeps
        // the one window of that name.
        if (m_userList->byName(user->username))
            continue;
        // Must be asked before the removal, which takes the window away and with it the sign that
        // this user was in a call.
        bool hadWindow = window(user->username) != nullptr;
        removeVideoWindows(user->username);
        if (!alive.lock())
            return;
        // A caller who leaves while still ringing has no video window, so this branch is not taken
        // for them; it ends calls that had reached the window stage.
        if (hadWindow && !m_privatCaller.empty() && m_privatCaller == user->username && !partnerLost) {
            // The call partner is gone.
            partnerLost = true;
            m_activeUser->onlineStatus = true;
            raise(QuilloEvent::REMOVE_USER);
            raise(QuilloEvent::TELEFON_WEG);
            if (!alive.lock())
                return;
            m_incomingCall.silence();
            hideCallWindow();
            if (m_nsSubscribe) {
                m_nsSubscribe->close();
                m_nsSubscribe.reset();
            }
            m_inGesprech = false;
            m_accepted = false;
            m_privatCaller.clear();
            m_activePartner.reset();
            raise(QuilloEvent::UNPUBLISH_STREAM, objectOrNothing(m_nsPublish));
            if (!alive.lock())
                return;
        }
    }

    // When the call partner was lost, REMOVE_USER and TELEFON_WEG have already gone out, and these
    // two events are held back. USERLIST_UPDATED below follows in both cases, even when nothing
    // changed.
    if (changed && !partnerLost) {
        raise(QuilloEvent::SEND_CHANGE_PROFIL);
        if (!alive.lock())
            return;
        raise(QuilloEvent::ENTER_ROOM, room);
        if (!alive.lock())
            return;
    }
    raise(QuilloEvent::USERLIST_UPDATED, Value(m_userList));
}

void QuilloUserController::onAllUserListReply(const Value& reply)
{
    if (!reply.isRecord())
        return;
    std::unordered_set<std::string> listed;
    for (const auto& [key, entry] : reply.asRecord()) {
        if (!isEntry(entry))
            continue;
        listed.insert(key);
        // Unlike the room list, this one gets a new user object for each valid entry on every
        // reply, so pointers into it do not follow later changes.
        m_allUserList->put(key, participant_entry::makeUser(entry));
    }
    std::vector<std::string> gone;
    for (const auto& entry : m_allUserList->entries())
        if (!listed.count(entry.key))
            gone.push_back(entry.key);
    for (const auto& key : gone)
        m_allUserList->erase(key);
    raise(QuilloEvent::ALLUSERLIST_UPDATED, Value(m_allUserList));
}

UserPtr QuilloUserController::participant(const std::string& username) const
{
    // An empty name gives null without a search, so callers may pass m_privatCaller when there is
    // no call.
    return username.empty() ? nullptr : m_userList->byName(username);
}

// ── windows ──

std::shared_ptr<VideoWindow> QuilloUserController::window(std::string_view username) const
{
    for (const auto& window : m_videoWindowList)
        if (window->username() == username)
            return window;
    return nullptr;
}

// Opens the own window or a partner's. The own window is kept if it exists, while a partner's is
// always rebuilt. Each raise() can end the controller, hence the repeated tests; the window joins
// the list only after the stream exchange, so it cannot be found by name before that.
void QuilloUserController::createVideoWindow(const std::string& username)
{
    std::weak_ptr<bool> alive = m_alive;
    const bool own = username == m_activeUser->username;
    if (own && window(username))
        return; // the own entry under a new key: the window it has stays, with its camera state
    if (!own)
        removeVideoWindows(username); // a second start: the old window must not stay on screen
    if (!alive.lock())
        return;

    auto entry = participant(username);
    auto window = std::make_shared<VideoWindow>(own ? VideoWindow::Kind::Own : VideoWindow::Kind::Partner, username);
    window->setSize(m_videoLayoutPartner->width() * VideoWindow::kWidthPerFrame);
    // The window stores these handlers, so a strong pointer in them would make it own itself and
    // never be freed.
    std::weak_ptr<VideoWindow> weak = window;
    window->onSlider = [this, weak](bool pressed, double value) {
        if (auto self = weak.lock())
            onSlider(*self, pressed, value);
    };
    if (own) {
        window->root()->setPosition(0, 0);
        m_videoLayoutMe->setPosition(0, 0);
        // The two backing frames are added along with the own window and ahead of it; partner
        // windows reuse the frame already there.
        raise(QuilloEvent::ADD_TO_STAGE, Value(m_videoLayoutPartner));
        raise(QuilloEvent::ADD_TO_STAGE, Value(m_videoLayoutMe));
        if (!alive.lock())
            return;
        m_publishCam.reset(); // the own camera starts off
        m_userVideoWindow = window;
        // Gain runs from 0 to 100 and the slider from 0 to 1, so a gain of 70 shows as 0.7;
        // onSlider() multiplies by 100 on the way back. Without a microphone the slider rests in
        // the middle.
        window->setSliderValue(m_userMic ? m_userMic->gain() / 100 : 0.5);
        // Frame 2 is the off state and frame 1 the on state, and ownCameraOn() reads the state
        // from this frame. It has to agree with the reset of m_publishCam above.
        window->cameraButton().gotoAndStop(2);
        window->onCameraButton = [this, weak] {
            if (auto self = weak.lock())
                onOwnCameraButton(*self);
        };
    } else {
        window->root()->setPosition(m_videoLayoutPartner->x(), m_videoLayoutPartner->y());
        // A partner missing from the room list is requested by name alone, without a PeerID.
        Record request { { "username", username } };
        if (entry)
            request = Record { { "PeerID", entry->id }, { "username", username } };
        // The shell plays the stream and hands it over (addUserStream) before this returns.
        raise(QuilloEvent::ADD_USER_STREAM, request);
        if (!alive.lock())
            return;
        if (m_nsSubscribe)
            window->picture().attach(m_nsSubscribe);
        window->setSliderValue(m_nsSubscribe ? m_nsSubscribe->volume() : 1);
        window->cameraButton().gotoAndStop(1);
        window->onCameraButton = [this] { onBanButton(); };
    }
    m_videoWindowList.push_back(window);
    raise(QuilloEvent::ADD_TO_STAGE, Value(window->root()));
    if (!alive.lock())
        return;
    for (const auto& each : m_videoWindowList)
        each->setPictureRotation(kOwnPictureRotation);
    // Both call starts set m_inGesprech only after this method returns, so a fresh partner window
    // does not send this. It goes out when a window is created while a call is already running.
    if (!m_privatCaller.empty() && m_inGesprech) {
        Record closed = signal(m_privatCaller);
        closed.set("username", m_privatCaller);
        emitToPartner(QuilloEvent::SEND_CAMERA_CLOSED, closed);
    }
}

// Expects the window to be out of m_videoWindowList already. A partner's window takes the played
// stream with it. The event comes last, so a listener finds the stream and m_userVideoWindow
// already cleared.
void QuilloUserController::takeWindowAway(const std::shared_ptr<VideoWindow>& window)
{
    window->picture().clear();
    if (window->kind() == VideoWindow::Kind::Partner && m_nsSubscribe) {
        m_nsSubscribe->close();
        m_nsSubscribe.reset();
    }
    if (window == m_userVideoWindow)
        m_userVideoWindow.reset();
    raise(QuilloEvent::REMOVE_FROM_STAGE, Value(window->root()));
}

void QuilloUserController::removeVideoWindows(const std::string& username)
{
    // Matching windows leave the list before any event goes out, so a listener never meets a
    // half-removed window; the local copies keep them alive until their turn.
    std::vector<std::shared_ptr<VideoWindow>> named;
    std::erase_if(m_videoWindowList, [&](const std::shared_ptr<VideoWindow>& window) {
        if (window->username() != username)
            return false;
        named.push_back(window);
        return true;
    });
    std::weak_ptr<bool> alive = m_alive;
    for (const auto& window : named) {
        takeWindowAway(window);
        if (!alive.lock())
            return;
    }
}

bool QuilloUserController::ownCameraOn() const
{
    return m_userVideoWindow && m_userVideoWindow->cameraButton().currentFrame() == 1;
}

// Releases a camera unless it is the one being published, so callers must update m_publishCam
// first.
void QuilloUserController::stopCamera(const std::shared_ptr<Camera>& camera)
{
    if (camera && camera != m_publishCam)
        camera->stop();
}

void QuilloUserController::onOwnCameraButton(VideoWindow& pressed)
{
    Container& button = pressed.cameraButton();
    // Any frame other than 1 counts as off, so the first press on a new own window, which stands
    // at frame 2, turns the camera on.
    const bool turnOn = button.currentFrame() != 1;
    button.gotoAndStop(turnOn ? 1 : 2);
    auto own = window(m_activeUser->username);
    if (!own)
        return;
    VideoSurface& picture = own->picture();
    if (turnOn) {
        m_publishCam = m_userCam;
        picture.clear();
        picture.attach(m_userCam);
        picture.setVisible(true);
    } else {
        // Needed before stopCamera() at the end: while m_publishCam still pointed to the device,
        // it would be spared and stay on.
        m_publishCam.reset();
        picture.setVisible(false);
        picture.clear();
    }
    std::weak_ptr<bool> alive = m_alive;
    if (m_inGesprech) {
        // The stream is published again with or without the camera before the partner is told, and
        // the signal goes out only if the partner is still in the room list. Outside a call an
        // existing published stream is closed instead.
        raise(QuilloEvent::PUBLISH_STREAM, publishData());
        if (!alive.lock())
            return;
        emitToPartner(turnOn ? QuilloEvent::SEND_CAMERA_ON : QuilloEvent::SEND_CAMERA_OFF, signal(m_privatCaller));
        if (!alive.lock())
            return;
    } else if (m_nsPublish) {
        m_nsPublish->close();
        m_nsPublish.reset();
    }
    // Off means off: the device is released, not only hidden.
    if (!turnOn)
        stopCamera(m_userCam);
}

void QuilloUserController::onBanButton()
{
    if (!m_activePartner)
        return;
    // Built before any event, since a listener may end the call and reset m_activePartner. The
    // same record serves both the ban and the hang-up.
    Record ban { { "pseudo", m_activeUser->username }, { "bannuser", m_activePartner->username },
        { "PeerID", m_activePartner->PeerID }, { "receiver", m_activePartner->id } };
    std::weak_ptr<bool> alive = m_alive;
    raise(QuilloEvent::ADD_BANN_USER, ban);
    if (alive.lock())
        raise(QuilloEvent::CALL_STOP, ban);
}

// The value is applied on press as well as on release. "up" is raised before the change and "down"
// after it, so they bracket the drag. An own slider at 0.25 sets a gain of 25; a partner's sets
// the volume of the played stream directly.
void QuilloUserController::onSlider(VideoWindow& window, bool pressed, double value)
{
    std::weak_ptr<bool> alive = m_alive;
    if (pressed) {
        raise(QuilloEvent::PERFORMANCE, "up");
        if (!alive.lock())
            return;
    }
    if (window.kind() == VideoWindow::Kind::Own) {
        if (m_userMic)
            m_userMic->setGain(value * 100);
    } else if (m_nsSubscribe) {
        m_nsSubscribe->setVolume(value);
    }
    if (!pressed)
        raise(QuilloEvent::PERFORMANCE, "down");
}

void QuilloUserController::layout(double width, double height)
{
    // Kept for showCallWindow(), which may have to size a ring window long after the last size
    // notice.
    m_xmore = width;
    m_ymore = height;
    // The video row's halves; on a wide screen the row is the left pane's width, not W. The
    // incoming-call window still covers the whole screen.
    // A frame backs its half of the row: its picture part (frame_bg) frameWidth / 1.066 high,
    // and under it a band down to the row's bottom, as a window has its name band, so the
    // partner's half ends with the own window while no partner window covers it.
    const RoomScreen screen = RoomScreen::of(width, height);
    // A row 400 wide gives two frames of 200: the own at x 0, the partner's at x 200. Windows are
    // sized from the same half, so they stay aligned with their frames.
    double frameWidth = screen.videoWidth / 2;
    for (const auto& frame : { m_videoLayoutMe, m_videoLayoutPartner }) {
        frame->setWidth(frameWidth);
        frame->setHeight(screen.videoHeight);
    }
    m_videoLayoutMe->setPosition(0, 0);
    m_videoLayoutPartner->setPosition(frameWidth, 0);
    if (m_youHaveCallWin)
        m_incomingCall.layout(width, height);
    for (const auto& window : m_videoWindowList) {
        window->setSize(frameWidth * VideoWindow::kWidthPerFrame);
        if (window->kind() == VideoWindow::Kind::Own)
            window->setPictureRotation(kOwnPictureRotation);
        else
            window->root()->setPosition(m_videoLayoutPartner->x(), m_videoLayoutPartner->y());
    }
    if (!m_privatCaller.empty() && m_inGesprech) {
        Record closed = signal(m_privatCaller);
        closed.set("username", m_privatCaller);
        emitToPartner(QuilloEvent::SEND_CAMERA_CLOSED, closed);
    }
}

// Detaches pictures without changing any button, so the frames still say which cameras are on when
// wakeVideos() runs. Partner windows are created at frame 1 and are therefore included.
void QuilloUserController::sleepVideos()
{
    for (const auto& window : m_videoWindowList)
        if (window->cameraButton().currentFrame() == 1)
            window->picture().clear();
}

void QuilloUserController::wakeVideos()
{
    // The own picture returns only if its button says on, a partner's only while a call is
    // running.
    for (const auto& window : m_videoWindowList) {
        if (window->kind() == VideoWindow::Kind::Own) {
            if (window->cameraButton().currentFrame() == 1)
                window->picture().attach(m_userCam);
        } else if (m_inGesprech) {
            window->picture().attach(m_nsSubscribe);
        }
    }
}

void QuilloUserController::removeAllVideoWindows()
{
    std::weak_ptr<bool> alive = m_alive;
    // The room view goes: nothing of it may keep running — no ring, no timer, no played
    // stream, no camera.
    m_incomingCall.silence();
    // The list is emptied before the first event, so a listener that looks for windows or triggers
    // a layout finds none of those being removed.
    auto windows = std::move(m_videoWindowList);
    m_videoWindowList.clear();
    for (const auto& window : windows) {
        window->picture().clear();
        raise(QuilloEvent::REMOVE_FROM_STAGE, Value(window->root()));
        if (!alive.lock())
            return;
    }
    m_userVideoWindow.reset();
    raise(QuilloEvent::REMOVE_FROM_STAGE, Value(m_videoLayoutPartner));
    raise(QuilloEvent::REMOVE_FROM_STAGE, Value(m_videoLayoutMe));
    if (!alive.lock())
        return;
    hideCallWindow();
    // takeWindowAway() is bypassed here, so the played stream has to be closed separately.
    if (m_nsSubscribe) {
        m_nsSubscribe->close();
        m_nsSubscribe.reset();
    }
    // Stopped directly and not through stopCamera(), which would spare a camera that is still set
    // for publishing.
    if (m_userCam)
        m_userCam->stop();
}

// ── the call ──

Record QuilloUserController::signal(const std::string& partner) const
{
    Record payload;
    // The receiver is looked up at the moment of sending and is left out when the partner is no
    // longer in the room list. emitToPartner() relies on that absence to drop the signal.
    if (auto user = participant(partner))
        payload.set("receiver", user->id);
    payload.set("fromUser", m_activeUser->username);
    return payload;
}

void QuilloUserController::emitToPartner(const char* type, Record payload)
{
    // The server refuses a signal without a receiver and counts it against this client.
    if (payload.has("receiver"))
        raise(type, std::move(payload));
}

// Tells whether a refusal or stop concerns the current call. While Ann is ringing or in a call
// here, one from Bob is ignored; with no ring and no call, any sender passes.
bool QuilloUserController::fromPartner(const std::string& sender) const
{
    bool engaged = m_inGesprech || m_accepted || m_youHaveCallWin;
    return !engaged || m_privatCaller.empty() || sender == m_privatCaller;
}

void QuilloUserController::showCallWindow(const std::string& caller)
{
    m_incomingCall.setCaller(caller);
    // Before the first size notice the stage's own size stands in.
    bool sized = m_xmore > 0 && m_ymore > 0;
    m_incomingCall.layout(sized ? m_xmore : m_platform.stage.stageWidth(), sized ? m_ymore : m_platform.stage.stageHeight());
    // This pointer also serves as the sign that a call is being offered: accept and decline do
    // nothing while it is empty. It is set before the event so that listeners already see it.
    m_youHaveCallWin = m_incomingCall.window();
    raise(QuilloEvent::ADD_TO_STAGE, Value(m_youHaveCallWin));
}

void QuilloUserController::hideCallWindow()
{
    if (!m_youHaveCallWin)
        return;
    // The member is emptied before the event, so a listener that gets back here returns at once,
    // and repeated calls raise nothing.
    auto window = std::move(m_youHaveCallWin);
    m_youHaveCallWin.reset();
    raise(QuilloEvent::REMOVE_FROM_STAGE, Value(window));
}

void QuilloUserController::onRequestCall(const std::string& caller)
{
    if (caller.empty() || caller == m_activeUser->username)
        return;
    // A request that slips in during a call (before the caller saw the busy flag) must not
    // take the running call over; the caller's wait runs out.
    if (m_inGesprech || m_accepted)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // A second request during a ring replaces the first: the old ring and window go, and the new
    // caller becomes m_privatCaller. Nothing is sent to the first caller.
    if (m_youHaveCallWin) {
        m_incomingCall.silence();
        hideCallWindow();
        if (!alive.lock())
            return;
    }
    m_privatCaller = caller;
    m_incomingCall.startRing();
    showCallWindow(caller);
    if (!alive.lock())
        return;
    // Null when the caller is not in the room list; the ring still goes on, but no partner update
    // is sent.
    m_activePartner = participant(caller);
    emitToPartner(QuilloEvent::SEND_UPDATE_PARTNER, signal(caller));
}

void QuilloUserController::onAccept()
{
    if (!m_youHaveCallWin)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // Taken before the events, because a listener may change m_privatCaller. m_accepted is
    // likewise set first, so that a start arriving in answer to the accept is let in by
    // onCallStarted(), which also opens the partner's window.
    Record answer = signal(m_privatCaller);
    m_accepted = true;
    raise(QuilloEvent::PUBLISH_STREAM, publishData());
    if (!alive.lock())
        return;
    raise(QuilloEvent::TELEPHON_CLOSE_MENUE, answer);
    if (!alive.lock())
        return;
    raise(QuilloEvent::SEND_PRIVAT_CALL_ACSEPTED, answer);
    if (!alive.lock())
        return;
    hideCallWindow();
    if (!alive.lock())
        return;
    m_incomingCall.stopRing();
}

void QuilloUserController::onDecline()
{
    if (!m_youHaveCallWin)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // The answer must be built while m_privatCaller still holds the name; after the clear below
    // there would be no receiver to find.
    Record answer = signal(m_privatCaller);
    hideCallWindow();
    if (!alive.lock())
        return;
    m_privatCaller.clear();
    m_activePartner.reset();
    raise(QuilloEvent::SEND_PRIVAT_CALL_NOT_ACSEPTED, answer);
    if (alive.lock())
        m_incomingCall.stopRing();
}

void QuilloUserController::onRingTimeout()
{
    // Nothing is sent: the caller's own wait runs out at the same time and cancels.
    std::weak_ptr<bool> alive = m_alive;
    hideCallWindow();
    if (alive.lock())
        m_incomingCall.stopRing();
}

void QuilloUserController::onPartnerAccepted(const std::string& callee)
{
    // A repeated accept, or one from someone else during a call, changes nothing.
    if (callee.empty() || callee == m_activeUser->username || m_inGesprech)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_privatCaller = callee;
    m_activePartner = participant(callee);
    // On the calling end the own stream is published before the start is sent, and the partner's
    // window comes after both. m_inGesprech is set last, so createVideoWindow() does not treat the
    // call as already running.
    raise(QuilloEvent::PUBLISH_STREAM, publishData());
    if (!alive.lock())
        return;
    raise(QuilloEvent::SEND_PRIVAT_CALL_START, signal(callee));
    if (!alive.lock())
        return;
    createVideoWindow(callee);
    if (alive.lock())
        m_inGesprech = true;
}

void QuilloUserController::onCallStarted(const std::string& caller)
{
    // Only the caller whose request this end accepted can start a call here.
    if (!m_accepted || caller.empty() || caller != m_privatCaller)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // Cleared before the window is built, so a repeated start fails the test above and does not
    // rebuild it.
    m_accepted = false;
    createVideoWindow(caller);
    if (!alive.lock())
        return;
    m_inGesprech = true;
    m_activePartner = participant(caller);
    emitToPartner(QuilloEvent::SEND_UPDATE_PARTNER, signal(caller));
}

void QuilloUserController::onNotAccepted(const std::string& partner)
{
    if (!fromPartner(partner))
        return;
    std::weak_ptr<bool> alive = m_alive;
    // Remembered before the flags are cleared. It separates a cancelled ring, where hiding the
    // window is enough, from a call that already has a window or a published stream to take down.
    bool wasEngaged = m_inGesprech || m_accepted;
    Record update = signal(partner);
    m_inGesprech = false;
    m_accepted = false;
    m_privatCaller.clear();
    m_activePartner.reset();
    emitToPartner(QuilloEvent::SEND_UPDATE_PARTNER, update);
    if (!alive.lock())
        return;
    m_incomingCall.stopRing();
    hideCallWindow();
    if (!alive.lock() || !wasEngaged)
        return;
    // A cancel that crossed this end's accept (or came during the call): nothing of the call
    // may stay — neither the partner's window and stream nor the own published stream.
    removeVideoWindows(partner);
    if (alive.lock() && m_nsPublish)
        raise(QuilloEvent::UNPUBLISH_STREAM, Value(m_nsPublish));
}

void QuilloUserController::onTelephonClose(const Record& payload)
{
    std::weak_ptr<bool> alive = m_alive;
    // Before an answer the calling end has no m_privatCaller set by this class, so the name then
    // comes from the payload.
    std::string partner = m_privatCaller.empty() ? text(payload["username"]) : m_privatCaller;
    Record record;
    if (auto user = participant(partner))
        record.set("receiver", user->id);
    record.set("username", partner);
    record.set("fromUser", m_activeUser->username);
    // Outside a running call, closing means cancelling: the refusal signal is sent instead of the
    // stop. The stream is withdrawn only if this end had accepted, since it was published at that
    // point.
    if (!m_inGesprech) {
        bool wasAccepted = m_accepted;
        m_accepted = false;
        raise(QuilloEvent::SEND_PRIVAT_CALL_NOT_ACSEPTED, record);
        if (!alive.lock())
            return;
        m_incomingCall.stopRing();
        // Hanging up after accepting, before the caller's start: the stream published at the
        // accept goes too.
        if (wasAccepted && m_nsPublish)
            raise(QuilloEvent::UNPUBLISH_STREAM, Value(m_nsPublish));
        return;
    }
    m_incomingCall.stopRing();
    removeVideoWindows(partner);
    if (!alive.lock())
        return;
    // The call state is cleared before the stop goes out, so a listener already sees this end as
    // free. The record was filled earlier and still names the partner.
    m_inGesprech = false;
    m_privatCaller.clear();
    m_activePartner.reset();
    raise(QuilloEvent::SEND_PRIVAT_CALL_STOP, record);
    if (alive.lock())
        raise(QuilloEvent::UNPUBLISH_STREAM, objectOrNothing(m_nsPublish));
}

void QuilloUserController::onPartnerStopped(const std::string& partner)
{
    if (!fromPartner(partner))
        return;
    std::weak_ptr<bool> alive = m_alive;
    Record answer = signal(partner);
    raise(QuilloEvent::SEND_CALL_STOPED, answer);
    if (!alive.lock())
        return;
    emitToPartner(QuilloEvent::SEND_UPDATE_PARTNER, answer);
    if (!alive.lock())
        return;
    m_incomingCall.stopRing();
    // A stop during the ring skips this block and only ends the tone and hides the window. Once
    // accepted or running, the state is cleared first, then the own stream is withdrawn and the
    // partner's window removed.
    if (m_inGesprech || m_accepted) {
        m_inGesprech = false;
        m_accepted = false;
        m_privatCaller.clear();
        m_activePartner.reset();
        raise(QuilloEvent::UNPUBLISH_STREAM, objectOrNothing(m_nsPublish));
        if (!alive.lock())
            return;
        removeVideoWindows(partner);
        if (!alive.lock())
            return;
    }
    hideCallWindow();
}

void QuilloUserController::onCloseCall(const std::string& user)
{
    // The empty test matters because m_privatCaller is also empty when there is no call, and the
    // two would match. The argument must not be m_privatCaller itself: the clear below would blank
    // the name that removeVideoWindows() still needs.
    if (user.empty() || user != m_privatCaller)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_inGesprech = false;
    m_accepted = false;
    m_privatCaller.clear();
    m_activePartner.reset();
    // Free again (the shell announces the own flag when it sees the call end here).
    m_activeUser->onlineStatus = true;
    m_incomingCall.stopRing();
    removeVideoWindows(user);
    if (!alive.lock())
        return;
    hideCallWindow();
    if (alive.lock())
        raise(QuilloEvent::UNPUBLISH_STREAM, objectOrNothing(m_nsPublish));
}

} // namespace quillo
