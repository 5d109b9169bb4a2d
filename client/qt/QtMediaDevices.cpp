/*
 * Decides between real and synthetic capture devices and hands them out as shared objects. A
 * camera request turns its position string into an index, checks it against the current device
 * count and then either reuses the live object for that index or makes a new one. Only weak
 * pointers are kept here, so a device lives as long as its callers hold it.
 */
#include "qt/QtMediaDevices.h"

#include "qt/QtCamera.h"
#include "qt/QtMicrophone.h"
#include "qt/SyntheticCameraDevice.h"
#include "qt/SyntheticMicrophoneDevice.h"

#include <QCoreApplication>
#include <QMediaDevices>
#include <QMetaObject>

#include <algorithm>
#include <charconv>

namespace quillo {

QtMediaDevices::QtMediaDevices()
    : QtMediaDevices(Choice {})
{
}

QtMediaDevices::QtMediaDevices(Choice choice)
    : m_choice(std::move(choice))
{
}

QtMediaDevices::~QtMediaDevices() = default;

media::Post QtMediaDevices::eventLoopPost()
{
    // The queued call runs the task later from the event loop, even when posted from the
    // application's own thread. With no application object the task is dropped.
    return [](std::function<void()> task) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
    };
}

bool QtMediaDevices::syntheticCameras() const
{
    return m_choice.camera == "synthetic" || QMediaDevices::videoInputs().isEmpty();
}

std::vector<std::string> QtMediaDevices::cameraNames() const
{
    if (syntheticCameras()) {
        if (m_choice.syntheticCameras <= 1)
            return { "Synthetic camera" };
        std::vector<std::string> names;
        for (int i = 1; i <= m_choice.syntheticCameras; ++i)
            names.push_back("Synthetic camera " + std::to_string(i));
        return names;
    }
    std::vector<std::string> names;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        names.push_back(device.description().toStdString());
    return names;
}

std::shared_ptr<Camera> QtMediaDevices::camera(const std::string& position)
{
    std::size_t index = 0;
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    const bool synthetic = syntheticCameras();
    if (position.empty()) {
        // Finds the system's default camera in the list. With synthetic cameras, or when nothing
        // matches, index 0 stands.
        for (qsizetype i = 0; !synthetic && i < inputs.size(); ++i)
            if (inputs[i] == QMediaDevices::defaultVideoInput())
                index = static_cast<std::size_t>(i);
    } else {
        // The whole string must be an unsigned number: "1" is accepted, while "1x" leaves
        // characters over and "-1" fails to parse, and both give null.
        const auto [end, error] = std::from_chars(position.data(), position.data() + position.size(), index);
        if (error != std::errc() || end != position.data() + position.size())
            return nullptr;
    }
    // A configured count of 0 or less still means one synthetic camera, matching the single name
    // cameraNames() gives.
    const std::size_t count
        = synthetic ? static_cast<std::size_t>(std::max(1, m_choice.syntheticCameras)) : static_cast<std::size_t>(inputs.size());
    if (index >= count)
        return nullptr;
    if (auto existing = m_cameras[index].lock())
        return existing;
    std::shared_ptr<Camera> made;
    if (synthetic)
        made = std::make_shared<SyntheticCameraDevice>(cameraNames()[index], index == 0 ? "front" : "back");
    else
        made = std::make_shared<QtCamera>(inputs[static_cast<qsizetype>(index)]);
    m_cameras[index] = made;
    return made;
}

std::shared_ptr<Microphone> QtMediaDevices::microphone()
{
    if (auto existing = m_microphone.lock())
        return existing;
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    std::shared_ptr<Microphone> made;
    // A null default input means that the system has no microphone, so the synthetic one takes its
    // place.
    if (m_choice.microphone == "synthetic" || input.isNull())
        made = std::make_shared<SyntheticMicrophoneDevice>();
    else
        made = std::make_shared<QtMicrophone>(input);
    m_microphone = made;
    return made;
}

} // namespace quillo
