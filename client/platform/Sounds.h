#pragma once
// Sounds: the program's own tones, played looped until stopped or once.

#include <memory>
#include <string>

namespace quillo {

class SoundChannel {
public:
    virtual ~SoundChannel() = default;
    virtual void stop() = 0; // no effect once stopped or finished
};

class Sounds {
public:
    // The embedded sounds.
    static constexpr const char* RING = "Telephone"; // incoming call, loops
    static constexpr const char* WAIT = "telephonWaitSound"; // outgoing call, loops
    static constexpr const char* HANGUP = "telephonHangupSound"; // call ended, once

    virtual ~Sounds() = default;
    // Nothing when the sound is unknown or cannot be played.
    virtual std::shared_ptr<SoundChannel> play(const std::string& sound, bool loop) = 0;
};

} // namespace quillo
