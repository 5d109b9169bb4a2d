#include "media/WebRtcEchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

namespace quillo::media {

namespace {

// Where the module cannot measure the delay between playing and hearing, this is its start.
constexpr int kAssumedDelayMs = 60;

void fill(webrtc::AudioFrame& frame, const std::int16_t* samples)
{
    frame.UpdateFrame(0, 0, samples, EchoCanceller::kFrameSamples, EchoCanceller::kSampleRate, webrtc::AudioFrame::kNormalSpeech,
        webrtc::AudioFrame::kVadUnknown, 1);
}

} // namespace

std::unique_ptr<WebRtcEchoCanceller> WebRtcEchoCanceller::create()
{
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    webrtc::AudioProcessing* module = webrtc::AudioProcessing::Create(config);
    if (!module)
        return nullptr;
    std::unique_ptr<WebRtcEchoCanceller> canceller(new WebRtcEchoCanceller(module));
    if (module->echo_cancellation()->Enable(true) != webrtc::AudioProcessing::kNoError
        || module->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression)
            != webrtc::AudioProcessing::kNoError)
        return nullptr;
    module->echo_cancellation()->enable_drift_compensation(false);
    // Echo only: the noise suppressor would also take steady sounds for noise, which a call may
    // want to carry (and the synthetic microphone's tone is one).
    module->high_pass_filter()->Enable(true);
    return canceller;
}

WebRtcEchoCanceller::WebRtcEchoCanceller(webrtc::AudioProcessing* module)
    : m_module(module)
{
}

WebRtcEchoCanceller::~WebRtcEchoCanceller() = default;

void WebRtcEchoCanceller::farFrame(std::int16_t* samples)
{
    webrtc::AudioFrame frame;
    fill(frame, samples);
    m_module->ProcessReverseStream(&frame);
}

void WebRtcEchoCanceller::nearFrame(std::int16_t* samples)
{
    webrtc::AudioFrame frame;
    fill(frame, samples);
    m_module->set_stream_delay_ms(kAssumedDelayMs);
    if (m_module->ProcessStream(&frame) == webrtc::AudioProcessing::kNoError)
        std::copy(frame.data_, frame.data_ + kFrameSamples, samples);
}

} // namespace quillo::media
