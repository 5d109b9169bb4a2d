/*
 * Runs timers, posted tasks and stage frames on simulated time that advance() moves forward. Each
 * step empties the posted work, then jumps to the nearest timer or frame, until nothing more is
 * due by the target. Timers live in a shared map, and destroying the source returned by every()
 * removes its entry.
 */
#include "support/client/ManualClock.h"

#include "display/Stage.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace quillo::test {

namespace {
// Work that keeps posting more work at the same moment would never let time move on.
constexpr int kMaxRoundsPerMoment = 100000;
} // namespace

class ManualClock::Source final : public TickSource {
public:
    Source(std::weak_ptr<State> state, std::uint64_t id)
        : m_state(std::move(state))
        , m_id(id)
    {
    }
    ~Source() override
    {
        if (auto state = m_state.lock())
            state->entries.erase(m_id);
    }

private:
    // Weak, so a source destroyed after the state is gone has nothing to erase.
    std::weak_ptr<State> m_state;
    std::uint64_t m_id;
};

ManualClock::ManualClock() = default;
ManualClock::~ManualClock() = default;

std::unique_ptr<TickSource> ManualClock::every(double intervalMs, std::function<void()> tick)
{
    std::uint64_t id = m_nextId++;
    double interval = std::max(0.0, intervalMs);
    // First due one interval from now; a negative interval counts as 0.
    m_state->entries.emplace(id, Entry { interval, m_now + interval, id, std::move(tick) });
    return std::make_unique<Source>(m_state, id);
}

void ManualClock::post(std::function<void()> task)
{
    m_posted.push_back(std::move(task));
}

void ManualClock::attachStage(std::shared_ptr<Stage> stage)
{
    m_stage = stage;
    m_lastFrame = m_now;
}

std::size_t ManualClock::activeTimers() const
{
    return m_state->entries.size();
}

double ManualClock::frameInterval() const
{
    auto stage = m_stage.lock();
    // An infinite interval puts the next frame beyond any finite target, leaving only timers to
    // move time.
    if (!stage || stage->frameRate() <= 0)
        return std::numeric_limits<double>::infinity();
    return 1000.0 / stage->frameRate();
}

void ManualClock::runPosted()
{
    int rounds = 0;
    while (!m_posted.empty()) {
        if (++rounds > kMaxRoundsPerMoment)
            throw std::runtime_error("ManualClock: posted work keeps posting more at the same moment");
        // Taken out first because a task may post more; that work waits for the next round instead
        // of growing the vector being walked.
        auto batch = std::move(m_posted);
        m_posted.clear();
        for (auto& task : batch)
            task();
    }
}

void ManualClock::advance(double ms)
{
    if (m_advancing)
        throw std::logic_error("ManualClock::advance called from inside a tick");
    m_advancing = true;
    // Clears the flag on a throw too; otherwise every later advance() would be refused.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard { m_advancing };

    const double target = m_now + std::max(0.0, ms);
    int roundsAtThisMoment = 0;
    double lastMoment = m_now;
    for (;;) {
        runPosted();

        // The next timer due, earliest first, then by creation.
        const Entry* next = nullptr;
        std::uint64_t nextId = 0;
        for (auto& [id, entry] : m_state->entries) {
            if (!next || entry.due < next->due || (entry.due == next->due && entry.order < next->order)) {
                next = &entry;
                nextId = id;
            }
        }
        double frameDue = m_lastFrame + frameInterval();
        // A timer wins a tie with a frame. At 25 frames a second from 0, advance(100) with a 40 ms
        // timer runs timer then frame at 40, and the same again at 80.
        bool timerFirst = next && next->due <= frameDue;
        double due = timerFirst ? next->due : frameDue;
        if (due > target)
            break;

        // A frame can be due in the past, for instance after the frame rate was raised, and time
        // must not run backwards.
        m_now = std::max(m_now, due);
        if (m_now == lastMoment) {
            if (++roundsAtThisMoment > kMaxRoundsPerMoment)
                throw std::runtime_error("ManualClock: a 0 ms timer never lets time move on");
        } else {
            lastMoment = m_now;
            roundsAtThisMoment = 0;
        }

        if (timerFirst) {
            // Rescheduled before the tick, which may erase this entry. A 0 ms timer made at 0 is
            // due at 0, 1, 2 and 3, so advance(3) fires it four times.
            Entry& entry = m_state->entries.at(nextId);
            // A 0 ms timer fires once per millisecond at most, so that advancing always ends.
            entry.due += std::max(entry.intervalMs, 1.0);
            auto tick = entry.tick; // the tick may destroy its own source
            tick();
        } else if (auto stage = m_stage.lock()) {
            m_lastFrame = m_now;
            ++m_frames;
            stage->tickFrame();
        }
    }
    m_now = target;
    runPosted();
}

} // namespace quillo::test
