#pragma once
// ConferencePorts: what the conference client needs of the device — a fresh byte transport per
// connect, the timers, the event loop for the media threads' results, and a speaker per played
// stream. The Qt platform gives its socket, QTimers and audio sink; unit tests give fakes.

#include "media/MediaWorker.h"
#include "platform/ByteTransport.h"
#include "platform/Media.h"
#include "platform/Timers.h"

#include <functional>
#include <memory>

namespace quillo {

struct ConferencePorts {
    std::function<std::unique_ptr<ByteTransport>()> transport;
    // Shared: a connection may outlive whoever made it.
    std::shared_ptr<Timers> timers;
    media::Post post;
    std::function<std::unique_ptr<SoundOutput>()> speaker;
};

} // namespace quillo
