#pragma once
// ScriptRunner: runs a DriveScript against the program's stage, one step per tick of its own
// timer (so the program's event loop turns between steps, as between a user's taps). Each
// step prints "drive: ok N <step>" (N: its line); a tap holds the pointer down kTapHoldMs (a
// hold, its MS); a drag moves it over the step's time (DriveGestures); a wait adds "(in T ms)",
// the time from the end of the step before it until what it waited for showed; a failed step prints
// "drive: failed N <step>: <reason>", writes SCRIPT.fail.png and SCRIPT.fail.json beside the
// script and finishes with 1. Every wait ends by its bound. The end of the script, or `quit`,
// finishes with 0. Relative file names in steps are taken from the script's folder.
//
// What the runner cannot do on the stage alone (pictures, the window size, the device's
// notices, ending the program) it asks of the hooks the program gives it.

#include "app/DriveGestures.h"
#include "app/DriveScript.h"
#include "display/SceneDriver.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace quillo {

class SoundTrace;
class Stage;
class TickSource;
class Timers;

struct DriveHooks {
    std::function<bool(const std::string& file)> screenshot; // a PNG of the stage; false if not written
    std::function<void(int width, int height)> resize;
    std::function<void()> networkChange;
    std::function<void()> background;
    std::function<void()> foreground;
    std::function<void(int exitCode)> finish; // the script ended: end the program
    std::function<void(const DriveStep&)> beforeStep; // each step, as it starts
    // The ear: what the program played (wait-sound, wait-no-sound); null when it plays nothing.
    const SoundTrace* sounds { nullptr };
};

class ScriptRunner {
public:
    static constexpr double kTickMs = 5;
    // How long a tap rests on the screen, as a finger does: long enough for a touch list to
    // take the row (a few frames at the room's 25 frames a second).
    static constexpr double kTapHoldMs = 300;

    ScriptRunner(DriveScript script, std::string scriptFile, Stage& stage, Timers& timers, DriveHooks hooks, std::ostream& out);
    ~ScriptRunner();

    // Starts the first step (the program calls it after its first frame).
    void start();
    bool finished() const { return m_finished; }
    int exitCode() const { return m_exitCode; }
    // The step running now, or null (for a report when the program dies under it).
    const DriveStep* current() const;

private:
    void tick();
    // Runs the step at m_next (or goes on waiting); throws SceneDriverError when it fails.
    // Returns whether the step is done.
    bool advance(const DriveStep& step);
    // wait-sound and wait-no-sound: whether the wait is met; throws its reason once `due`.
    bool soundWait(const DriveStep& step, bool due) const;
    void fail(const DriveStep& step, const std::string& reason);
    void finish(int exitCode);
    std::string resolve(const std::string& file) const;
    // drag and scroll-to: steps that last, moved on by every tick until they are done.
    bool advanceGesture(const DriveStep& step);

    DriveScript m_script;
    std::string m_scriptFile;
    Stage& m_stage;
    Timers& m_timers;
    DriveHooks m_hooks;
    std::ostream& m_out;
    SceneDriver m_driver;
    std::unique_ptr<TickSource> m_ticks;
    std::size_t m_next { 0 };
    bool m_waiting { false };
    double m_waitStart { 0 };
    double m_lastDone { 0 }; // when the step before ended
    std::size_t m_begun { 0 }; // steps begun so far
    double m_stepBegan { 0 }; // when the running step began
    double m_previousBegan { 0 }; // when the step before it began
    std::optional<Point> m_pressed; // a tap's pointer, down since m_waitStart
    std::optional<DragGesture> m_drag;
    std::optional<ScrollToGesture> m_scrollTo;
    bool m_finished { false };
    int m_exitCode { 0 };
};

} // namespace quillo
