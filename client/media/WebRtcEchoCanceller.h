#pragma once
// WebRtcEchoCanceller: the WebRTC audio processing module's echo canceller, with its own delay
// estimation since the sound devices do not report their delays.

#include "media/EchoCanceller.h"

#include <memory>

namespace webrtc {
class AudioProcessing;
}

namespace quillo::media {

class WebRtcEchoCanceller final : public EchoCanceller {
public:
    // Nothing when the module cannot be set up.
    static std::unique_ptr<WebRtcEchoCanceller> create();
    ~WebRtcEchoCanceller() override;

    std::string backend() const override { return "webrtc"; }

protected:
    void farFrame(std::int16_t* frame) override;
    void nearFrame(std::int16_t* frame) override;

private:
    explicit WebRtcEchoCanceller(webrtc::AudioProcessing* module);
    std::unique_ptr<webrtc::AudioProcessing> m_module;
};

} // namespace quillo::media
