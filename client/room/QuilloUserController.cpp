#include "room/QuilloUserController.h"

#include "model/QuilloEvent.h"
#include "platform/DeviceSettings.h"

namespace quillo {

QuilloUserController::QuilloUserController(UserPtr user, Platform& platform)
    : m_user(std::move(user))
    , m_platform(platform)
{
}

QuilloUserController::~QuilloUserController() = default;

void QuilloUserController::publishStream()
{
    m_cam = m_platform.media.camera();
    m_mic = m_platform.media.microphone();
    if (m_cam)
        applyRoomSettings(*m_cam);
    if (m_mic)
        applyRoomSettings(*m_mic);
    dispatchEvent(QuilloEvent(QuilloEvent::CAMERA_ACTIV,
        Record { { "cam", m_cam ? Value(m_cam) : Value() }, { "mic", m_mic ? Value(m_mic) : Value() } }));
}

void QuilloUserController::switchCamera(std::shared_ptr<Camera>, int)
{
}

void QuilloUserController::addUserStream(const std::string&, std::shared_ptr<NetStream>)
{
}

} // namespace quillo
