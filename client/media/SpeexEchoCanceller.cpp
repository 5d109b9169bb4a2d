/*
 * Gives speexdsp the played sound and the microphone sound, so that it can take the echo of the
 * first out of the second. farFrame() hands over what is played; nearFrame() cancels, then
 * suppresses the echo that is left, and overwrites the caller's frame with the result.
 */
#include "media/SpeexEchoCanceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <stdexcept>

namespace quillo::media {

namespace {
// How long an echo the filter models: a quarter second covers a phone or laptop speaker.
constexpr int kTailSamples = EchoCanceller::kSampleRate / 4;
} // namespace

SpeexEchoCanceller::SpeexEchoCanceller()
{
    auto* echo = speex_echo_state_init(kFrameSamples, kTailSamples);
    auto* preprocess = speex_preprocess_state_init(kFrameSamples, kSampleRate);
    if (!echo || !preprocess)
        throw std::runtime_error("cannot start the speexdsp echo canceller");
    int rate = kSampleRate;
    // The library assumes 8000 Hz until told otherwise.
    speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
    m_echo = echo;
    m_preprocess = preprocess;
}

SpeexEchoCanceller::~SpeexEchoCanceller()
{
    // The preprocessor holds a pointer to the echo state from the constructor's link, so it goes
    // first.
    speex_preprocess_state_destroy(static_cast<SpeexPreprocessState*>(m_preprocess));
    speex_echo_state_destroy(static_cast<SpeexEchoState*>(m_echo));
}

void SpeexEchoCanceller::farFrame(std::int16_t* frame)
{
    speex_echo_playback(static_cast<SpeexEchoState*>(m_echo), frame);
}

void SpeexEchoCanceller::nearFrame(std::int16_t* frame)
{
    std::int16_t cleaned[kFrameSamples];
    speex_echo_capture(static_cast<SpeexEchoState*>(m_echo), frame, cleaned);
    speex_preprocess_run(static_cast<SpeexPreprocessState*>(m_preprocess), cleaned);
    std::copy(cleaned, cleaned + kFrameSamples, frame);
}

} // namespace quillo::media
