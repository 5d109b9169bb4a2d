#include "app/SoundTrace.h"

#include "app/TraceLog.h"
#include "platform/Timers.h"

#include <algorithm>

namespace quillo {

// The handle the program holds: stops the real tone (if there is one) and records the stop.
class SoundTrace::Channel final : public SoundChannel {
public:
    Channel(std::shared_ptr<SoundChannel> inner, SoundTrace& trace, std::size_t serial)
        : m_inner(std::move(inner))
        , m_trace(&trace)
        , m_traceAlive(trace.m_lifetime.watch())
        , m_serial(serial)
    {
    }
    void stop() override
    {
        if (m_inner)
            m_inner->stop();
        if (m_traceAlive)
            m_trace->stopped(m_serial);
    }

private:
    std::shared_ptr<SoundChannel> m_inner;
    SoundTrace* m_trace;
    Lifetime::Watch m_traceAlive; // a channel may outlive the port
    std::size_t m_serial;
};

SoundTrace::SoundTrace(Sounds& inner, Timers& timers, Length onceLength, TraceLog* log)
    : m_inner(inner)
    , m_timers(timers)
    , m_onceLength(std::move(onceLength))
    , m_log(log)
{
}

SoundTrace::~SoundTrace() = default;

std::shared_ptr<SoundChannel> SoundTrace::play(const std::string& sound, bool loop)
{
    const double now = m_timers.now();
    const double length = loop || !m_onceLength ? 0 : std::max(0.0, m_onceLength(sound));
    if (m_heard.size() >= kMaxRemembered) {
        // Forget the oldest tone that has ended (a tone still playing is never forgotten).
        auto ended
            = std::find_if(m_heard.begin(), m_heard.end(), [now](const Heard& h) { return h.endMs >= 0 && h.endMs <= now; });
        if (ended != m_heard.end())
            m_heard.erase(ended);
    }
    Heard heard;
    heard.startMs = now;
    heard.endMs = loop ? -1 : now + length;
    heard.name = sound;
    heard.loop = loop;
    heard.serial = m_nextSerial++;
    m_heard.push_back(heard);
    if (m_log)
        m_log->sound(sound, "start", loop, length);
    return std::make_shared<Channel>(m_inner.play(sound, loop), *this, heard.serial);
}

SoundTrace::Heard* SoundTrace::find(std::size_t serial)
{
    auto found = std::find_if(m_heard.begin(), m_heard.end(), [serial](const Heard& h) { return h.serial == serial; });
    return found == m_heard.end() ? nullptr : &*found;
}

void SoundTrace::stopped(std::size_t serial)
{
    Heard* heard = find(serial);
    const double now = m_timers.now();
    // A second stop, or the stop of a tone that has already run out, is nothing a person hears.
    if (!heard || (heard->endMs >= 0 && heard->endMs <= now))
        return;
    heard->endMs = now;
    if (m_log)
        m_log->sound(heard->name, "stop", heard->loop, 0);
}

std::vector<std::string> SoundTrace::playing() const
{
    const double now = m_timers.now();
    std::vector<std::string> names;
    for (const Heard& heard : m_heard) {
        if (heard.endMs < 0 || heard.endMs > now)
            names.push_back(heard.name);
    }
    return names;
}

bool SoundTrace::heardSince(const std::string& sound, double sinceMs) const
{
    const double now = m_timers.now();
    return std::any_of(m_heard.begin(), m_heard.end(), [&](const Heard& heard) {
        return heard.name == sound && (heard.startMs >= sinceMs || heard.endMs < 0 || heard.endMs > now);
    });
}

} // namespace quillo
