/*
 * Finds scripted devices and raises their permission statuses. A camera is chosen by its index
 * written as text, in the order of addCamera(), and not by its name or its position() value. Both
 * fireStatus() methods store the new state before dispatching, so a listener that asks muted()
 * gets the new answer.
 */
#include "support/client/FakeMedia.h"

#include <charconv>

namespace quillo::test {

void FakeCamera::fireStatus(bool muted)
{
    m_muted = muted;
    dispatchEvent(StatusEvent(StatusEvent::STATUS, muted ? "Camera.Muted" : "Camera.Unmuted"));
}

void FakeMicrophone::fireStatus(bool muted)
{
    m_muted = muted;
    dispatchEvent(StatusEvent(StatusEvent::STATUS, muted ? "Microphone.Muted" : "Microphone.Unmuted"));
}

std::vector<std::string> FakeMediaDevices::cameraNames() const
{
    std::vector<std::string> names;
    for (const auto& camera : m_cameras)
        names.push_back(camera->name());
    return names;
}

std::shared_ptr<Camera> FakeMediaDevices::camera(const std::string& position)
{
    if (m_cameras.empty())
        return nullptr;
    // No position means the default camera, the first one added.
    if (position.empty())
        return m_cameras.front();
    std::size_t index = 0;
    auto [end, error] = std::from_chars(position.data(), position.data() + position.size(), index);
    // The whole text must be an index in range: with two cameras "1" gives the second, while "2",
    // "1a" and "front" give null.
    if (error != std::errc() || end != position.data() + position.size() || index >= m_cameras.size())
        return nullptr;
    return m_cameras[index];
}

std::shared_ptr<FakeCamera> FakeMediaDevices::addCamera(std::string name, std::string position)
{
    auto camera = std::make_shared<FakeCamera>(std::move(name), std::move(position));
    m_cameras.push_back(camera);
    return camera;
}

std::shared_ptr<FakeMicrophone> FakeMediaDevices::setMicrophone(std::string name)
{
    m_microphone = std::make_shared<FakeMicrophone>(std::move(name));
    return m_microphone;
}

} // namespace quillo::test
