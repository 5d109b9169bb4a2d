/*
 * Keeps the client's own published stream and its current camera and microphone, plays a partner's
 * stream and picks the next camera. publish() replaces the own stream and starts following its
 * devices, whose permission reports then change the current user. nextCamera() searches the list
 * that readCameraNames() stored last, so that has to be read first.
 */
#include "shell/MediaDesk.h"

#include "platform/DeviceSettings.h"
#include "platform/StatusEvent.h"

#include <algorithm>

namespace quillo {

MediaDesk::MediaDesk(MediaDevices& devices, std::function<QuilloUser*()> currentUser)
    : m_devices(devices)
    , m_currentUser(std::move(currentUser))
{
}

MediaDesk::~MediaDesk()
{
    closeOwnStream();
}

void MediaDesk::devicesPrepared(const Record& devices)
{
    // A held camera keeps the microphone as well: the whole record is ignored.
    if (m_activeCam)
        return;
    m_activeCam = devices["cam"].as<Camera>();
    m_activeMic = devices["mic"].as<Microphone>();
}

std::shared_ptr<NetStream> MediaDesk::publish(NetConnection& connection, const Record& set, const std::string& name)
{
    // The old stream is closed even if no new one can be created; there is then no own stream.
    closeOwnStream();
    m_nsPublish = connection.createStream();
    if (!m_nsPublish)
        return nullptr;
    // A device missing from the set is not attached, but the one held before stays current.
    if (auto cam = set["cam"].as<Camera>()) {
        m_activeCam = cam;
        m_nsPublish->attachCamera(cam);
        follow(*cam, true);
    }
    if (auto mic = set["mic"].as<Microphone>()) {
        m_activeMic = mic;
        m_nsPublish->attachAudio(mic);
        follow(*mic, false);
    }
    m_nsPublish->publish(name, "live");
    return m_nsPublish;
}

void MediaDesk::follow(EventDispatcher& device, bool camera)
{
    // Publishing the same device again must not add a second listener. Devices are told apart by
    // address.
    if (std::find(m_followed.begin(), m_followed.end(), &device) != m_followed.end())
        return;
    m_followed.push_back(&device);
    m_permissions += device.on<StatusEvent>(StatusEvent::STATUS, [this, camera](const StatusEvent& status) {
        QuilloUser* user = m_currentUser ? m_currentUser() : nullptr;
        if (!user)
            return;
        if (camera)
            user->videoActive = status.code() == "Camera.Unmuted";
        else
            user->audioActive = status.code() == "Microphone.Unmuted";
    });
}

bool MediaDesk::withdraw()
{
    if (!m_nsPublish)
        return false;
    // The pointer is kept, so a second call closes the stream again and still returns true.
    m_nsPublish->close();
    return true;
}

void MediaDesk::closeOwnStream()
{
    if (m_nsPublish)
        m_nsPublish->close();
    m_nsPublish.reset();
}

std::shared_ptr<NetStream> MediaDesk::play(NetConnection& connection, const std::string& partner, const std::string& ownName)
{
    auto stream = connection.createStream();
    if (!stream)
        return nullptr;
    stream->setVolume(1);
    // The caller gets null here just as when no stream could be created.
    if (partner == ownName)
        return nullptr;
    stream->receiveAudio(true);
    stream->play(partner);
    return stream;
}

const std::vector<std::string>& MediaDesk::readCameraNames()
{
    m_camnames = m_devices.cameraNames();
    return m_camnames;
}

std::optional<MediaDesk::Switch> MediaDesk::nextCamera()
{
    if (!m_activeCam)
        return std::nullopt;
    const std::string current = m_activeCam->name();
    auto at = std::find(m_camnames.begin(), m_camnames.end(), current);
    std::size_t position = at == m_camnames.end() ? 0 : static_cast<std::size_t>(at - m_camnames.begin());
    std::size_t next = 0;
    int front = 0;
    // With three cameras, 0 leads to 1 and 1 to 2, both with front 1; 2 wraps to 0 with front 0. A
    // name not in the list counts as position 0.
    if (position + 1 < m_camnames.size()) {
        next = position + 1;
        front = 1;
    }
    auto camera = m_devices.camera(std::to_string(next));
    // Cameras are compared by name, so a single camera, which wraps to itself, gives no switch.
    if (!camera || camera->name() == current)
        return std::nullopt;
    applyRoomSettings(*camera);
    // The new camera is neither attached to the stream nor followed here; publish() does both.
    m_activeCam = camera;
    return Switch { camera, front };
}

} // namespace quillo
