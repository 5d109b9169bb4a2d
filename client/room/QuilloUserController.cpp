/*
 * Runs the room's call and video windows by turning events raised on the controller into calls on
 * its three helpers: the participant lists, the windows and the private call. List replies and
 * button presses come back through callbacks, change that state and go out again as events. A
 * listener may destroy the controller during such an event, so steps that raise one return false
 * in that case and the caller has to return at once without touching a member. After a handled
 * event the controller works out again whether the video row should be the compact strip, which
 * rests on camera, call and window state together.
 */
#include "room/QuilloUserController.h"

#include "display/Stage.h"
#include "model/CallStateEvents.h"
#include "model/QuilloEvent.h"
#include "model/RoomScreen.h"
#include "platform/DeviceSettings.h"
#include "room/ParticipantEntry.h"

#include <cmath>

namespace quillo {

using participant_entry::text;

namespace {

// A null pointer becomes an empty Value, so the record's field reads as nothing instead of holding
// a null object.
Value objectOrNothing(const std::shared_ptr<Object>& object)
{
    return object ? Value(object) : Value();
}

} // namespace

QuilloUserController::QuilloUserController(UserPtr user, Platform& platform)
    : m_activeUser(std::move(user))
    , m_platform(platform)
    , m_lists(
          platform.timers, [this](const Value& reply) { onUserListReply(reply); },
          [this](const Value& reply) { onAllUserListReply(reply); })
    , m_windows([this](const char* type, Value data) { return raise(type, std::move(data)); })
    , m_call(*this, platform.timers, platform.sounds)
{
    m_windows.callState().onCancel = [this] { m_call.cancelOutgoing(); };
    // The strip's button shares the handler of the own window's button. The window is looked up at
    // the press because it may not exist yet when this is wired.
    m_windows.strip().onCameraButton = [this] {
        if (auto own = m_windows.own())
            onOwnCameraButton(*own);
    };
    listen();
}

QuilloUserController::~QuilloUserController()
{
    // Ended in the destructor's body, before any member is destroyed, so that watches held further
    // up the stack see the end first.
    m_lifetime.end();
}

bool QuilloUserController::raise(const char* type, Value data)
{
    // The component-destroyed-during-dispatch policy (EventDispatcher.h): the dispatch stops at
    // the controller's end, and so does whatever this controller meant to do next.
    const Lifetime::Watch alive = m_lifetime.watch();
    // The watch above is a local taken before the dispatch; afterwards only that local may be
    // read, since the controller and its members may be gone.
    dispatchEvent(QuilloEvent(type, std::move(data)));
    return alive.alive();
}

Value QuilloUserController::publishData() const
{
    // Carries what is published, not what is held: with the own camera switched off "cam" is
    // nothing while "mic" still goes out.
    return Record { { "cam", objectOrNothing(m_publishCam) }, { "mic", objectOrNothing(m_publishMic) } };
}

double QuilloUserController::screenWidth() const
{
    // Before the first size notice the stage's own size stands in.
    return m_xmore > 0 && m_ymore > 0 ? m_xmore : m_platform.stage.stageWidth();
}

double QuilloUserController::screenHeight() const
{
    // Tests both sides, as screenWidth() does, so the two never mix sources: with 0 by 600 stored,
    // both width and height come from the stage.
    return m_xmore > 0 && m_ymore > 0 ? m_ymore : m_platform.stage.stageHeight();
}

void QuilloUserController::listen()
{
    // Whatever an event changed, the row follows: the compact strip comes and goes with the
    // pictures.
    auto on = [this](const char* type, std::function<void(const Value&)> handler) {
        // The handler may end the controller, so the watch is taken before it runs and the row is
        // updated only if the controller is still there.
        m_own += this->on<QuilloEvent>(type, [this, handler = std::move(handler)](const QuilloEvent& event) {
            const Lifetime::Watch alive = m_lifetime.watch();
            handler(event.data());
            if (alive.alive())
                (void)updateCompactRow();
        });
    };
    auto fromUser = [](const Value& data) { return text(data["fromUser"]); };

    on(QuilloEvent::UPDATE_USER_LIST, [this](const Value& data) { m_lists.requestBoth(data.as<NetConnection>()); });
    on(QuilloEvent::UPDATE_ROOMUSER_LIST, [this](const Value& data) { m_lists.requestAll(data.as<NetConnection>()); });
    on(QuilloEvent::NET_STREAM_PUBLISHED, [this](const Value& data) { m_nsPublish = data.as<NetStream>(); });
    on(QuilloEvent::SCALE_CHANGED, [this](const Value& data) {
        double width = data["xmore"].toNumber();
        double height = data["ymore"].toNumber();
        // Rejects NaN, infinite and negative sizes before they reach the layout. Zero passes, and
        // screenWidth() and screenHeight() then fall back to the stage.
        if (std::isfinite(width) && std::isfinite(height) && width >= 0 && height >= 0)
            layout(width, height);
    });
    // Closed and started only rotate the partners' pictures; showing and hiding a picture belongs
    // to RECEIVE_CAMERA_ON and RECEIVE_CAMERA_OFF below.
    on(QuilloEvent::RECEIVE_CAMERA_CLOSED, [this](const Value&) { m_windows.turnPartners(VideoWindows::kTurned); });
    on(QuilloEvent::RECEIVE_CAMERA_STARTED, [this](const Value&) { m_windows.turnPartners(VideoWindows::kUpright); });
    on(QuilloEvent::RECEIVE_CAMERA_ON, [this, fromUser](const Value& data) {
        if (auto found = window(fromUser(data)))
            found->picture().setVisible(true);
    });
    on(QuilloEvent::RECEIVE_CAMERA_OFF, [this, fromUser](const Value& data) {
        if (auto found = window(fromUser(data)))
            found->picture().setVisible(false);
    });
    on(QuilloEvent::SLEEP_VIDEOS, [this](const Value&) { m_windows.sleep(); });
    on(QuilloEvent::WAKE_VIDEOS, [this](const Value&) { m_windows.wake(m_userCam, m_call.inCall()); });
    on(QuilloEvent::REMOVE_VIDEOWINDOWS, [this](const Value&) { removeAllVideoWindows(); });

    on(QuilloEvent::RECEIVE_PRIVAT_REQUEST_CALL, [this, fromUser](const Value& data) { m_call.requested(fromUser(data)); });
    on(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, [this, fromUser](const Value& data) { m_call.acceptedThere(fromUser(data)); });
    on(QuilloEvent::RECEIVE_PRIVAT_CALL_START, [this, fromUser](const Value& data) { m_call.started(fromUser(data)); });
    on(QuilloEvent::RECEIVE_PRIVAT_CALL_NOT_ACSEPTED, [this, fromUser](const Value& data) { m_call.refused(fromUser(data)); });
    on(QuilloEvent::RECEIVE_PRIVAT_CALL_STOP, [this, fromUser](const Value& data) { m_call.stopped(fromUser(data)); });
    on(QuilloEvent::TELEPHON_CLOSE,
        [this](const Value& data) { m_call.hangUp(text(data["username"]), data["unanswered"].asBool(false)); });
    on(CallStateEvents::MUTE_MICROPHONE, [this](const Value& data) { mute(data["muted"].asBool(false)); });
    on(CallStateEvents::OUTGOING_CALL, [this](const Value& data) {
        // The event names the callee by id while the call works with usernames, so the room list
        // translates. An id that is not in the list starts no call.
        if (auto callee = m_lists.room()->byId(text(data["receiver"])))
            m_call.outgoing(callee->username);
    });
    on(QuilloEvent::CLOSECALL, [this](const Value& data) { m_call.partnerLeft(text(data["user"])); });
    on(QuilloEvent::CLOSECALLMY, [this](const Value&) { m_call.leftRoom(); });
}

// ── the shell's direct calls ──

void QuilloUserController::publishStream()
{
    m_userCam = m_platform.media.camera();
    m_userMic = m_platform.media.microphone();
    if (m_userCam)
        applyRoomSettings(*m_userCam);
    if (m_userMic)
        applyRoomSettings(*m_userMic);
    // Both devices count as published from here, until creating the own window clears the camera
    // again.
    m_publishCam = m_userCam;
    m_publishMic = m_userMic;
    (void)raise(QuilloEvent::CAMERA_ACTIV, publishData());
}

void QuilloUserController::switchCamera(std::shared_ptr<Camera> camera, int front)
{
    // Kept so the old camera can be stopped once the new one has taken its place.
    auto previous = m_userCam;
    m_userCam = std::move(camera);
    const auto& own = m_windows.own();
    if (own)
        own->setPictureRotation(front == 0 ? VideoWindows::kUpright : VideoWindows::kTurned);
    // With the own camera off the new one is only held, and goes out when the button next turns it
    // on. A true result also guarantees that the own window exists.
    if (ownCameraOn()) {
        m_publishCam = m_userCam;
        own->picture().clear();
        own->picture().attach(m_userCam);
    }
    // Comes after the published camera was replaced, because stopCamera() spares the published
    // one. Being handed the same camera again must not stop it.
    if (previous != m_userCam)
        stopCamera(previous);
    if (m_call.inCall())
        (void)raise(QuilloEvent::PUBLISH_STREAM, publishData());
}

void QuilloUserController::addUserStream(const std::string&, std::shared_ptr<NetStream> stream)
{
    // The name is not used: there is one slot for the partner's stream, which createVideoWindow()
    // reads right after raising ADD_USER_STREAM.
    m_windows.setPartnerStream(std::move(stream));
}

// ── lists ──

void QuilloUserController::onUserListReply(const Value& reply)
{
    auto change = m_lists.applyRoomReply(reply);
    if (!change)
        return;
    const std::string& own = m_activeUser->username;
    for (const auto& user : change->joined) {
        // Among those who joined, only the own entry opens a window here.
        if (user->username == own && !createVideoWindow(own))
            return;
    }
    bool partnerLost = false;
    for (const auto& name : change->left) {
        // Read before the removal, after which the answer would be lost.
        const bool hadWindow = window(name) != nullptr;
        if (!m_windows.remove(name) || !m_call.missing(name, hadWindow, partnerLost))
            return;
    }
    // When the call's partner was lost, the profile and room events are held back, but the list
    // update below still goes out.
    if (change->changed && !partnerLost) {
        if (!raise(QuilloEvent::SEND_CHANGE_PROFIL) || !raise(QuilloEvent::ENTER_ROOM, change->room))
            return;
    }
    if (raise(QuilloEvent::USERLIST_UPDATED, Value(m_lists.room())))
        (void)updateCompactRow();
}

void QuilloUserController::onAllUserListReply(const Value& reply)
{
    if (m_lists.applyAllReply(reply))
        (void)raise(QuilloEvent::ALLUSERLIST_UPDATED, Value(m_lists.all()));
}

// ── windows ──

bool QuilloUserController::createVideoWindow(const std::string& username)
{
    const bool own = username == m_activeUser->username;
    if (own && window(username))
        return true; // the own entry under a new key: the window it has stays, with its camera state
    if (!own && !m_windows.remove(username)) // a second start: the old window must not stay on screen
        return false;

    auto entry = participant(username);
    auto window = m_windows.make(own ? VideoWindow::Kind::Own : VideoWindow::Kind::Partner, username);
    // The window owns its handlers, so they hold it weakly; a shared pointer in them would keep
    // the window alive through itself.
    std::weak_ptr<VideoWindow> weak = window;
    window->onSlider = [this, weak](bool pressed, double value) {
        if (auto self = weak.lock())
            onSlider(*self, pressed, value);
    };
    if (own) {
        if (!m_windows.showFrames())
            return false;
        m_publishCam.reset(); // the own camera starts off
        // Gain runs to 100 and the slider to 1, so a gain of 50 puts it at 0.5, which is also its
        // place without a microphone.
        window->setSliderValue(m_userMic ? m_userMic->gain() / 100 : 0.5);
        // The button's frame is the camera state itself: 1 is on, 2 is off, and ownCameraOn()
        // reads it back.
        window->cameraButton().gotoAndStop(2);
        window->cameraOffCard().setShown(true);
        window->onCameraButton = [this, weak] {
            if (auto self = weak.lock())
                onOwnCameraButton(*self);
        };
    } else {
        Record request { { "username", username } };
        // The PeerID is added only if the partner is in the participant list; otherwise the
        // request carries the name alone.
        if (entry)
            request = Record { { "PeerID", entry->id }, { "username", username } };
        // The shell plays the stream and hands it over (addUserStream) before this returns.
        if (!raise(QuilloEvent::ADD_USER_STREAM, request))
            return false;
        const auto& stream = m_windows.partnerStream();
        if (stream)
            window->picture().attach(stream);
        // Stream volume already has the slider's scale, unlike the microphone's gain, so it is
        // taken over unscaled.
        window->setSliderValue(stream ? stream->volume() : 1);
        window->cameraButton().gotoAndStop(1);
        // The ban asks first; the question goes with the window (the partner leaving takes both).
        window->onCameraButton = [weak] {
            if (auto self = weak.lock(); self && self->banQuestion())
                self->banQuestion()->open();
        };
        if (BanQuestion* question = window->banQuestion())
            question->onBan = [this] { onBanButton(); };
    }
    // The window is added last, fully set up, and before the row is judged, since that counts the
    // windows. Each step runs only if the controller survived the one before.
    return m_windows.add(window) && tellLayoutChanged() && updateCompactRow();
}

bool QuilloUserController::updateCompactRow()
{
    if (!m_windows.own())
        return true; // no row yet
    // The strip needs every condition at once. The own window alone with its camera off and no
    // call qualifies; a partner's window makes the list two long and brings the full row back.
    const bool noPicture = !ownCameraOn() && m_call.state() != PrivateCall::State::InCall
        && m_call.state() != PrivateCall::State::Accepted && m_call.calling().empty() && m_windows.list().size() == 1;
    const RoomScreen screen = RoomScreen::of(screenWidth(), screenHeight(), noPicture);
    // Without the second flag, a first result equal to the starting value would never be
    // announced.
    if (screen.compact == m_compactRow && m_compactToldOnce)
        return true;
    // Stored before anything is raised, so a nested update caused by a listener finds the new
    // state and stops at the check above.
    m_compactRow = screen.compact;
    m_compactToldOnce = true;
    if (!m_windows.setCompact(m_compactRow))
        return false;
    m_windows.layout(screen);
    return raise(CallStateEvents::VIDEO_ROW_COMPACT, Record { { "compact", m_compactRow } });
}

bool QuilloUserController::tellLayoutChanged()
{
    // Having nobody to tell counts as success; false is kept for a controller that has ended.
    if (m_call.partner().empty() || !m_call.inCall())
        return true;
    Record closed = m_call.signal(m_call.partner());
    closed.set("username", m_call.partner());
    return m_call.toPartner(QuilloEvent::SEND_CAMERA_CLOSED, closed);
}

bool QuilloUserController::ownCameraOn() const
{
    return m_windows.own() && m_windows.own()->cameraButton().currentFrame() == 1;
}

void QuilloUserController::stopCamera(const std::shared_ptr<Camera>& camera)
{
    // A published camera is left running, so a caller who wants the device released has to clear
    // or replace m_publishCam first.
    if (camera && camera != m_publishCam)
        camera->stop();
}

void QuilloUserController::onOwnCameraButton(VideoWindow& pressed)
{
    Container& button = pressed.cameraButton();
    const bool turnOn = button.currentFrame() != 1;
    // Flipped before the rest, because updateCompactRow() at the end reads the camera state from
    // this frame.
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
        own->cameraOffCard().setShown(false);
    } else {
        own->cameraOffCard().setShown(true);
        // Cleared before PUBLISH_STREAM is raised, so the data goes out without a camera, and
        // before stopCamera(), which would otherwise spare the device.
        m_publishCam.reset();
        picture.setVisible(false);
        picture.clear();
    }
    if (m_call.inCall()) {
        if (!raise(QuilloEvent::PUBLISH_STREAM, publishData())
            || !m_call.toPartner(
                turnOn ? QuilloEvent::SEND_CAMERA_ON : QuilloEvent::SEND_CAMERA_OFF, m_call.signal(m_call.partner())))
            return;
    } else if (m_nsPublish) {
        // Outside a call the published stream is closed and dropped whichever way the button went.
        m_nsPublish->close();
        m_nsPublish.reset();
    }
    // Off means off: the device is released, not only hidden.
    if (!turnOn)
        stopCamera(m_userCam);
    (void)updateCompactRow();
}

void QuilloUserController::onBanButton()
{
    // The ban applies to the call's active partner, not to a window; without one the button does
    // nothing.
    const UserPtr partner = m_call.activePartner();
    if (!partner)
        return;
    Record ban { { "pseudo", m_activeUser->username }, { "bannuser", partner->username }, { "PeerID", partner->PeerID },
        { "receiver", partner->id } };
    // The ban goes out before the call is stopped, and one record serves both events.
    if (raise(QuilloEvent::ADD_BANN_USER, ban))
        (void)raise(QuilloEvent::CALL_STOP, ban);
}

void QuilloUserController::onSlider(VideoWindow& window, bool pressed, double value)
{
    if (pressed && !raise(QuilloEvent::PERFORMANCE, "up"))
        return;
    if (window.kind() == VideoWindow::Kind::Own) {
        // While muted the slider only changes the remembered gain: moved to 0.7 it stores 70, and
        // the microphone stays at 0 until mute() restores it.
        if (m_muted)
            m_unmutedGain = value * 100; // heard once the mute ends
        else if (m_userMic)
            m_userMic->setGain(value * 100);
    } else if (const auto& stream = m_windows.partnerStream()) {
        stream->setVolume(value);
    }
    if (!pressed)
        (void)raise(QuilloEvent::PERFORMANCE, "down");
}

void QuilloUserController::mute(bool muted)
{
    // A repeated mute must stop here, or the gain of 0 would be remembered as the one to restore.
    if (muted == m_muted || !m_userMic)
        return;
    m_muted = muted;
    if (muted) {
        m_unmutedGain = m_userMic->gain();
        m_userMic->setGain(0);
    } else {
        m_userMic->setGain(m_unmutedGain);
    }
}

void QuilloUserController::layout(double width, double height)
{
    // Stored first, since updateCompactRow() reads the size back through screenWidth() and
    // screenHeight().
    m_xmore = width;
    m_ymore = height;
    // The video row on its part of the screen; the incoming-call window still covers it all.
    m_windows.layout(RoomScreen::of(width, height, m_compactRow));
    m_call.layout(width, height);
    // The row was laid out above with the strip state so far; if the new size changes that state,
    // updateCompactRow() lays it out again.
    if (tellLayoutChanged())
        (void)updateCompactRow(); // a phone turned sideways has no strip, and back
}

void QuilloUserController::removeAllVideoWindows()
{
    // The room view goes: nothing of it may keep running — no ring, no timer, no played
    // stream, no camera.
    if (!m_windows.removeAll() || !m_call.viewGone())
        return;
    m_windows.closePartnerStream();
    // Stopped directly and not through stopCamera(), which would leave a published camera running.
    if (m_userCam)
        m_userCam->stop();
}

} // namespace quillo
