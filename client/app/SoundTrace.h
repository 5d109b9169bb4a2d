#pragma once
// SoundTrace: the sounds port with an ear on it. Every tone the program starts or stops is
// remembered (and, with a TraceLog, written as a line), so that a script can wait for what a
// person hears and a test can read it afterwards:
//
//   {"t":1234.5,"kind":"sound","name":"Telephone","action":"start","loop":true}
//   {"t":…,"kind":"sound","name":"Telephone","action":"stop"}
//   {"t":…,"kind":"sound","name":"telephonHangupSound","action":"start","loop":false,"ms":1500}
//
// What the program asked for is what is recorded, whether or not the machine has a speaker: a
// tone without one still "plays" here for as long as it would have. A looped tone plays until
// it is stopped (a dropped handle does not stop it: the real port keeps it going); a tone played
// once plays for its length.

#include "common/Lifetime.h"
#include "platform/Sounds.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillo {

class Timers;
class TraceLog;

class SoundTrace final : public Sounds {
public:
    struct Heard {
        double startMs { 0 };
        double endMs { -1 }; // when it stopped or ran out; -1 while it plays
        std::string name;
        bool loop { false };
        std::size_t serial { 0 }; // which play this is
    };
    // How long one play of a tone lasts, in milliseconds (0 when unknown).
    using Length = std::function<double(const std::string& sound)>;

    SoundTrace(Sounds& inner, Timers& timers, Length onceLength, TraceLog* log = nullptr);
    ~SoundTrace() override;

    std::shared_ptr<SoundChannel> play(const std::string& sound, bool loop) override;

    // The tones a person hears now, in the order they started.
    std::vector<std::string> playing() const;
    // Whether `sound` is playing now or started at `sinceMs` or later.
    bool heardSince(const std::string& sound, double sinceMs) const;
    // Every tone so far (bounded: the oldest finished ones are forgotten first).
    const std::vector<Heard>& heard() const { return m_heard; }

    static constexpr std::size_t kMaxRemembered = 4096;

private:
    class Channel;
    void stopped(std::size_t serial);
    Heard* find(std::size_t serial);

    Sounds& m_inner;
    Timers& m_timers;
    Length m_onceLength;
    TraceLog* m_log;
    std::vector<Heard> m_heard;
    std::size_t m_nextSerial { 0 };
    Lifetime m_lifetime; // last, so it ends first: channels that outlive the port find it gone
};

} // namespace quillo
