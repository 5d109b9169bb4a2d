/*
 * Plays a drive script against the stage from a repeating timer. Each tick looks at one step:
 * advance either completes it, leaves it for the next tick or throws, and tick turns that into an
 * ok line, silence or a failure report. A step that lasts keeps its progress in members (the wait
 * start, the pressed point, the gesture), which must be cleared before the next step begins. Both
 * the normal end and a failure pass through finish, which acts once.
 */
#include "app/ScriptRunner.h"

#include "app/SoundTrace.h"
#include "display/Controls.h"
#include "display/SceneDump.h"
#include "display/Stage.h"
#include "platform/Timers.h"

#include <filesystem>
#include <ostream>
#include <utility>

namespace quillo {

// Nothing runs until start. The stage, timers and output stream are held by reference and must
// outlive the runner.
ScriptRunner::ScriptRunner(
    DriveScript script, std::string scriptFile, Stage& stage, Timers& timers, DriveHooks hooks, std::ostream& out)
    : m_script(std::move(script))
    , m_scriptFile(std::move(scriptFile))
    , m_stage(stage)
    , m_timers(timers)
    , m_hooks(std::move(hooks))
    , m_out(out)
    , m_driver(stage)
{
}

// Defined here because the header only forward-declares TickSource, and destroying its unique_ptr
// needs the complete type.
ScriptRunner::~ScriptRunner() = default;

const DriveStep* ScriptRunner::current() const
{
    // The pointer leads into m_script, so it is good only as long as the runner lives. Before
    // start it already gives the first step.
    return !m_finished && m_next < m_script.steps.size() ? &m_script.steps[m_next] : nullptr;
}

namespace {

// Commands whose ok line carries a time. sleep is left out, since its length is known from the
// script.
bool isWait(const std::string& command)
{
    return command == "wait-shown" || command == "wait-gone" || command == "wait-text" || command == "wait-sound"
        || command == "wait-no-sound" || command == "wait-focus" || command == "wait-focus-text";
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

void ScriptRunner::start()
{
    // A second call does nothing, whether the script is still running or has ended.
    if (m_ticks || m_finished)
        return;
    m_lastDone = m_timers.now();
    // The timer is stored before the first tick, so a script that ends in that very tick can still
    // release it.
    m_ticks = m_timers.every(kTickMs, [this] { tick(); });
    tick();
}

void ScriptRunner::tick()
{
    if (m_finished)
        return;
    // Also the way an empty script ends: with 0, on the first tick.
    if (m_next == m_script.steps.size()) {
        finish(0);
        return;
    }
    const DriveStep& step = m_script.steps[m_next];
    // True only on a step's first tick. With m_next and m_begun both 2, m_begun becomes 3 and
    // later ticks skip this until m_next reaches 3. If step 0 begins at 100 and step 1 at 105,
    // m_previousBegan is 100 and m_stepBegan 105.
    if (m_begun == m_next) {
        ++m_begun;
        m_previousBegan = m_begun == 1 ? m_timers.now() : m_stepBegan;
        m_stepBegan = m_timers.now();
    }
    // Steps that last set m_waiting on their first tick, so the hook hears of each step once and
    // not on every tick.
    if (!m_waiting && m_hooks.beforeStep)
        m_hooks.beforeStep(step);
    bool done = false;
    try {
        done = advance(step);
    } catch (const std::exception& error) {
        fail(step, error.what());
        return;
    }
    if (m_finished || !done)
        return;
    m_out << "drive: ok " << step.line << ' ' << step.source;
    // Adding 0.5 before the cast rounds to the nearest millisecond: 12.6 prints as 13.
    if (isWait(step.command))
        m_out << " (in " << static_cast<long long>(m_timers.now() - m_lastDone + 0.5) << " ms)";
    m_out << std::endl;
    m_lastDone = m_timers.now();
    m_waiting = false;
    ++m_next;
    // Ends after the ok line is out; steps that follow quit are not run.
    if (step.command == "quit")
        finish(0);
}

bool ScriptRunner::advance(const DriveStep& step)
{
    const std::string& command = step.command;
    if (command == "wait-sound" || command == "wait-no-sound") {
        if (!m_waiting) {
            m_waiting = true;
            m_waitStart = m_timers.now();
        }
        return soundWait(step, m_timers.now() - m_waitStart >= step.ms);
    }
    if (isWait(command) || command == "sleep") {
        if (!m_waiting) {
            m_waiting = true;
            m_waitStart = m_timers.now();
        }
        // sleep comes out as false here and is ended by its time alone, below.
        const bool met = command == "wait-shown" ? m_driver.isShown(step.args[0])
            : command == "wait-gone"             ? !m_driver.isShown(step.args[0])
            : command == "wait-text"             ? m_driver.showsTextContaining(step.args[0])
            : command == "wait-focus"            ? m_driver.focusIs(step.args[0])
            : command == "wait-focus-text"       ? m_driver.focusSays(step.args[0])
                                                 : false;
        const bool due = m_timers.now() - m_waitStart >= step.ms;
        // Checked before the bound, so a target that shows on the last tick still passes. A wait
        // of 0 ms gets exactly one look.
        if (met || (command == "sleep" && due))
            return true;
        if (!due)
            return false;
        const std::string after = " after " + std::to_string(step.ms) + " ms";
        if (command == "wait-shown")
            throw SceneDriverError("no shown control named " + step.args[0] + after);
        if (command == "wait-gone")
            throw SceneDriverError(step.args[0] + " is still shown" + after);
        if (command == "wait-focus" || command == "wait-focus-text") {
            auto focused = m_stage.focus();
            throw SceneDriverError("the focus is not on " + step.args[0] + " but on "
                + (focused ? SceneDriver::pathOf(focused.get()) + " (\"" + controlName(*focused) + "\")" : std::string("nothing"))
                + after);
        }
        throw SceneDriverError("no shown text contains \"" + step.args[0] + "\"" + after);
    }
    if (command == "drag" || command == "scroll-to")
        return advanceGesture(step);
    if (command == "tap" || command == "tap-text" || command == "hold") {
        // The first tick presses and later ticks only watch the clock. Pressed at 1000, a tap is
        // released on the first tick at or after 1300.
        if (!m_pressed) {
            m_pressed = command == "tap-text" ? m_driver.pressText(step.args[0]) : m_driver.press(step.args[0]);
            m_waiting = true;
            m_waitStart = m_timers.now();
        }
        if (m_timers.now() - m_waitStart < (command == "hold" ? step.ms : kTapHoldMs))
            return false;
        // Empties m_pressed before releasing, so the next tap starts with a press of its own.
        m_driver.release(*std::exchange(m_pressed, std::nullopt));
    } else if (command == "type") {
        m_driver.type(step.args[0], step.args[1]);
    } else if (command == "write") {
        m_driver.writeKeys(step.args[0]);
    } else if (command == "tab-to") {
        m_driver.tabTo(step.args[0]);
    } else if (command == "tab-to-text") {
        m_driver.tabToText(step.args[0]);
    } else if (command == "key") {
        const KeyStroke key = *SceneDriver::keyNamed(step.args[0]);
        m_driver.pressKey(key.charCode, key.keyCode, key.modifiers);
    } else if (command == "screenshot") {
        const std::string file = resolve(step.args[0]);
        if (!m_hooks.screenshot || !m_hooks.screenshot(file))
            throw SceneDriverError("cannot write the screenshot to " + file);
    } else if (command == "dump") {
        std::string error;
        if (!writeSceneDump(m_stage, resolve(step.args[0]), error))
            throw SceneDriverError(error);
    } else if (command == "resize") {
        // The program's hook goes first; without one the stage alone changes size.
        if (m_hooks.resize)
            m_hooks.resize(step.width, step.height);
        else
            m_stage.resize(step.width, step.height);
    } else if (command == "network-change" || command == "background" || command == "foreground") {
        // All three choices are members of the same type, so this refers to the hook itself and
        // copies nothing.
        const auto& hook = command == "network-change" ? m_hooks.networkChange
            : command == "background"                  ? m_hooks.background
                                                       : m_hooks.foreground;
        if (!hook)
            throw SceneDriverError("this program cannot do " + command);
        hook();
    }
    return true; // quit: the caller finishes
}

bool ScriptRunner::soundWait(const DriveStep& step, bool due) const
{
    if (!m_hooks.sounds)
        throw SceneDriverError("this program plays no sounds to listen to");
    const std::vector<std::string> playing = m_hooks.sounds->playing();
    // Counts from the start of the step before, so a tone set off by a tap is heard even if it
    // ended before this wait began.
    const bool met = step.command == "wait-sound" ? m_hooks.sounds->heardSince(step.args[0], m_previousBegan) : playing.empty();
    // Past this point the wait has run out unmet, and what remains is to word the error.
    if (met || !due)
        return met;
    const std::string after = " after " + std::to_string(step.ms) + " ms";
    const std::string now = playing.empty() ? "nothing plays" : "playing: " + joined(playing);
    if (step.command == "wait-sound")
        throw SceneDriverError(step.args[0] + " was not heard" + after + " (" + now + ")");
    // Something is still playing here, so the text reads like "still playing: Telephone after 500
    // ms".
    throw SceneDriverError("still " + now + after);
}

bool ScriptRunner::advanceGesture(const DriveStep& step)
{
    const double now = m_timers.now();
    bool done = false;
    if (step.command == "drag") {
        // Built on the step's first tick with that time as its start, then moved on in the same
        // tick. Clearing it when done lets the next drag build its own.
        if (!m_drag)
            m_drag.emplace(m_driver, step.args[0], step.dx, step.dy, now, step.ms);
        done = m_drag->advance(now);
        if (done)
            m_drag.reset();
    } else {
        if (!m_scrollTo)
            m_scrollTo.emplace(m_driver, step.args[0], now, step.ms);
        done = m_scrollTo->advance(now);
        if (done)
            m_scrollTo.reset();
    }
    m_waiting = !done;
    return done;
}

void ScriptRunner::fail(const DriveStep& step, const std::string& reason)
{
    // A finger still on the screen lifts with the failed step, without a click.
    if ((m_drag || m_scrollTo) && m_stage.pointerIsDown())
        m_stage.pointerCancel();
    m_drag.reset();
    m_scrollTo.reset();
    m_out << "drive: failed " << step.line << ' ' << step.source << ": " << reason << std::endl;
    // What the screen showed when it went wrong, for whoever reads the failure.
    std::string error;
    // A picture or dump that cannot be written only adds a line; the exit code stays 1.
    if (m_hooks.screenshot && !m_hooks.screenshot(m_scriptFile + ".fail.png"))
        m_out << "drive: cannot write " << m_scriptFile << ".fail.png" << std::endl;
    if (!writeSceneDump(m_stage, m_scriptFile + ".fail.json", error))
        m_out << "drive: " << error << std::endl;
    // Comes after the files are written, because the finish hook may end the program.
    finish(1);
}

void ScriptRunner::finish(int exitCode)
{
    if (m_finished)
        return;
    // Set before the hook is called, so a tick or a second finish from inside it returns at once.
    m_finished = true;
    m_exitCode = exitCode;
    if (m_hooks.finish)
        m_hooks.finish(exitCode);
    m_ticks.reset(); // last: the tick may be running this
}

std::string ScriptRunner::resolve(const std::string& file) const
{
    const std::filesystem::path path(file);
    if (path.is_absolute())
        return file;
    // With the script "tests/a.txt", "shot.png" becomes "tests/shot.png"; a script path without a
    // folder leaves the name as it is.
    return (std::filesystem::path(m_scriptFile).parent_path() / path).string();
}

} // namespace quillo
