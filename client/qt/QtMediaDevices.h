#pragma once
// QtMediaDevices: the device's cameras and microphone. The real ones come from Qt Multimedia;
// the synthetic ones (a stamped test pattern, a tone) are chosen by setting — the command line's
// `--camera synthetic` / `--cameras N` / `--microphone synthetic` — and stand in wherever no
// real device exists. Of several synthetic cameras the first faces the user, the others away.

#include "media/MediaWorker.h"
#include "platform/Media.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillo {

class QtMediaDevices final : public MediaDevices {
public:
    struct Choice {
        std::string camera { "system" }; // "system" or "synthetic"
        std::string microphone { "system" }; // "system" or "synthetic"
        int syntheticCameras { 1 }; // how many, when the cameras are synthetic
    };

    QtMediaDevices();
    explicit QtMediaDevices(Choice choice);
    ~QtMediaDevices() override;

    std::vector<std::string> cameraNames() const override;
    std::shared_ptr<Camera> camera(const std::string& position = "") override;
    std::shared_ptr<Microphone> microphone() override;

    // Hands a function to the Qt event loop, for media workers to return their results.
    static media::Post eventLoopPost();

private:
    bool syntheticCameras() const;

    Choice m_choice;
    std::map<std::size_t, std::weak_ptr<Camera>> m_cameras;
    std::weak_ptr<Microphone> m_microphone;
};

} // namespace quillo
