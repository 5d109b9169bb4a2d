#pragma once
// MediaFeeds: how a capture device hands its pictures and sound to the encoders of the streams
// it is attached to. The Qt camera and microphone classes offer these next to the Camera and
// Microphone ports; a stream finds them with dynamic_cast when a device is attached.
// Sinks are called on the event loop.

#include "display/VideoSource.h"
#include "media/MicrophoneSettings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quillo::media {

// A registration that ends when this handle is destroyed (or the device is).
class FeedHandle {
public:
    FeedHandle() = default;
    explicit FeedHandle(std::weak_ptr<std::function<void()>> cancel)
        : m_cancel(std::move(cancel))
    {
    }
    FeedHandle(FeedHandle&&) noexcept = default;
    FeedHandle& operator=(FeedHandle&& other) noexcept
    {
        reset();
        m_cancel = std::move(other.m_cancel);
        return *this;
    }
    FeedHandle(const FeedHandle&) = delete;
    FeedHandle& operator=(const FeedHandle&) = delete;
    ~FeedHandle() { reset(); }

    void reset()
    {
        if (auto cancel = m_cancel.lock())
            (*cancel)();
        m_cancel.reset();
    }

private:
    std::weak_ptr<std::function<void()>> m_cancel;
};

// The sinks registered with one device, and the cancel functions their handles call.
template <typename Sink> class FeedSinks {
public:
    [[nodiscard]] FeedHandle add(Sink sink)
    {
        const int id = m_next++;
        m_sinks[id] = std::move(sink);
        auto cancel = std::make_shared<std::function<void()>>([this, id] {
            m_sinks.erase(id);
            m_cancels.erase(id);
        });
        m_cancels[id] = cancel;
        return FeedHandle(cancel);
    }
    template <typename... Args> void send(const Args&... args) const
    {
        auto sinks = m_sinks; // a sink may cancel itself or others while it runs
        for (auto& [id, sink] : sinks)
            if (m_sinks.count(id))
                sink(args...);
    }
    bool empty() const { return m_sinks.empty(); }

private:
    int m_next { 0 };
    std::map<int, Sink> m_sinks;
    std::map<int, std::shared_ptr<std::function<void()>>> m_cancels;
};

class VideoFeed {
public:
    using Sink = std::function<void(const std::shared_ptr<const VideoFrame>& frame)>;
    virtual ~VideoFeed() = default;
    // Starts the camera if it was idle.
    [[nodiscard]] virtual FeedHandle addFrameSink(Sink sink) = 0;
};

class AudioFeed {
public:
    // 16 kHz mono samples; captureUs is when the first was taken (MediaClock).
    using Sink = std::function<void(
        const std::vector<std::int16_t>& samples, std::int64_t captureUs, const MicrophoneSettings& settings)>;
    virtual ~AudioFeed() = default;
    // Starts the microphone if it was idle.
    [[nodiscard]] virtual FeedHandle addSampleSink(Sink sink) = 0;
};

} // namespace quillo::media
