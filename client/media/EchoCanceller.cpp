/*
 * Cuts blocks of any length into the 160-sample frames that farFrame() and nearFrame() work on.
 * Played and captured samples wait in separate queues until a frame is full, and one mutex covers
 * both paths because they share the backend's state.
 */
#include "media/EchoCanceller.h"

#include "media/SpeexEchoCanceller.h"
#include "media/WebRtcEchoCanceller.h"

namespace quillo::media {

void EchoCanceller::playback(std::span<const std::int16_t> samples)
{
    std::lock_guard lock(m_mutex);
    m_far.insert(m_far.end(), samples.begin(), samples.end());
    std::size_t used = 0;
    for (; m_far.size() - used >= kFrameSamples; used += kFrameSamples)
        farFrame(m_far.data() + used);
    m_far.erase(m_far.begin(), m_far.begin() + static_cast<std::ptrdiff_t>(used));
}

std::vector<std::int16_t> EchoCanceller::capture(std::span<const std::int16_t> samples)
{
    std::lock_guard lock(m_mutex);
    if (!m_primed) {
        // One frame of silence in front keeps output and input the same length while whole
        // frames are processed.
        m_cleaned.assign(kFrameSamples, 0);
        m_primed = true;
    }
    m_near.insert(m_near.end(), samples.begin(), samples.end());
    std::size_t used = 0;
    for (; m_near.size() - used >= kFrameSamples; used += kFrameSamples) {
        nearFrame(m_near.data() + used);
        m_cleaned.insert(m_cleaned.end(), m_near.begin() + static_cast<std::ptrdiff_t>(used),
            m_near.begin() + static_cast<std::ptrdiff_t>(used + kFrameSamples));
    }
    m_near.erase(m_near.begin(), m_near.begin() + static_cast<std::ptrdiff_t>(used));
    // There is always enough to return, because m_near and m_cleaned together hold 160 samples
    // between calls. A first block of 100 returns 100 zeros and leaves 60; a second block of 100
    // completes a frame, making 220, and returns those 60 zeros and 40 cleaned samples.
    std::vector<std::int16_t> out(m_cleaned.begin(), m_cleaned.begin() + static_cast<std::ptrdiff_t>(samples.size()));
    m_cleaned.erase(m_cleaned.begin(), m_cleaned.begin() + static_cast<std::ptrdiff_t>(samples.size()));
    return out;
}

std::unique_ptr<EchoCanceller> EchoCanceller::create()
{
    if (auto webrtc = WebRtcEchoCanceller::create())
        return webrtc;
    return std::make_unique<SpeexEchoCanceller>();
}

std::shared_ptr<EchoCanceller> EchoCanceller::shared()
{
    static const std::shared_ptr<EchoCanceller> instance = create();
    return instance;
}

} // namespace quillo::media
