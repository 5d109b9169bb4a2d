#include "app/ScriptRunner.h"

#include "display/SceneDump.h"
#include "display/Stage.h"
#include "platform/Timers.h"

#include <filesystem>
#include <ostream>
#include <utility>

namespace quillo {

ScriptRunner::ScriptRunner(DriveScript script, std::string scriptFile, Stage& stage, Timers& timers, DriveHooks hooks,
    std::ostream& out)
    : m_script(std::move(script))
    , m_scriptFile(std::move(scriptFile))
    , m_stage(stage)
    , m_timers(timers)
    , m_hooks(std::move(hooks))
    , m_out(out)
    , m_driver(stage)
{
}

ScriptRunner::~ScriptRunner() = default;

const DriveStep* ScriptRunner::current() const
{
    return !m_finished && m_next < m_script.steps.size() ? &m_script.steps[m_next] : nullptr;
}

namespace {

bool isWait(const std::string& command)
{
    return command == "wait-shown" || command == "wait-gone" || command == "wait-text";
}

} // namespace

void ScriptRunner::start()
{
    if (m_ticks || m_finished)
        return;
    m_lastDone = m_timers.now();
    m_ticks = m_timers.every(kTickMs, [this] { tick(); });
    tick();
}

void ScriptRunner::tick()
{
    if (m_finished)
        return;
    if (m_next == m_script.steps.size()) {
        finish(0);
        return;
    }
    const DriveStep& step = m_script.steps[m_next];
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
    if (isWait(step.command))
        m_out << " (in " << static_cast<long long>(m_timers.now() - m_lastDone + 0.5) << " ms)";
    m_out << std::endl;
    m_lastDone = m_timers.now();
    m_waiting = false;
    ++m_next;
    if (step.command == "quit")
        finish(0);
}

bool ScriptRunner::advance(const DriveStep& step)
{
    const std::string& command = step.command;
    if (isWait(command) || command == "sleep") {
        if (!m_waiting) {
            m_waiting = true;
            m_waitStart = m_timers.now();
        }
        const bool met = command == "wait-shown" ? m_driver.isShown(step.args[0])
            : command == "wait-gone"             ? !m_driver.isShown(step.args[0])
            : command == "wait-text"             ? m_driver.showsTextContaining(step.args[0])
                                                 : false;
        const bool due = m_timers.now() - m_waitStart >= step.ms;
        if (met || (command == "sleep" && due))
            return true;
        if (!due)
            return false;
        const std::string after = " after " + std::to_string(step.ms) + " ms";
        if (command == "wait-shown")
            throw SceneDriverError("no shown control named " + step.args[0] + after);
        if (command == "wait-gone")
            throw SceneDriverError(step.args[0] + " is still shown" + after);
        throw SceneDriverError("no shown text contains \"" + step.args[0] + "\"" + after);
    }
    if (command == "tap" || command == "tap-text" || command == "hold") {
        if (!m_pressed) {
            m_pressed = command == "tap-text" ? m_driver.pressText(step.args[0]) : m_driver.press(step.args[0]);
            m_waiting = true;
            m_waitStart = m_timers.now();
        }
        if (m_timers.now() - m_waitStart < (command == "hold" ? step.ms : kTapHoldMs))
            return false;
        m_driver.release(*std::exchange(m_pressed, std::nullopt));
    } else if (command == "type") {
        m_driver.type(step.args[0], step.args[1]);
    } else if (command == "key") {
        const KeyStroke key = *SceneDriver::keyNamed(step.args[0]);
        m_driver.pressKey(key.charCode, key.keyCode);
    } else if (command == "screenshot") {
        const std::string file = resolve(step.args[0]);
        if (!m_hooks.screenshot || !m_hooks.screenshot(file))
            throw SceneDriverError("cannot write the screenshot to " + file);
    } else if (command == "dump") {
        std::string error;
        if (!writeSceneDump(m_stage, resolve(step.args[0]), error))
            throw SceneDriverError(error);
    } else if (command == "resize") {
        if (m_hooks.resize)
            m_hooks.resize(step.width, step.height);
        else
            m_stage.resize(step.width, step.height);
    } else if (command == "network-change" || command == "background" || command == "foreground") {
        const auto& hook = command == "network-change" ? m_hooks.networkChange
            : command == "background"                  ? m_hooks.background
                                                       : m_hooks.foreground;
        if (!hook)
            throw SceneDriverError("this program cannot do " + command);
        hook();
    }
    return true; // quit: the caller finishes
}

void ScriptRunner::fail(const DriveStep& step, const std::string& reason)
{
    m_out << "drive: failed " << step.line << ' ' << step.source << ": " << reason << std::endl;
    // What the screen showed when it went wrong, for whoever reads the failure.
    std::string error;
    if (m_hooks.screenshot && !m_hooks.screenshot(m_scriptFile + ".fail.png"))
        m_out << "drive: cannot write " << m_scriptFile << ".fail.png" << std::endl;
    if (!writeSceneDump(m_stage, m_scriptFile + ".fail.json", error))
        m_out << "drive: " << error << std::endl;
    finish(1);
}

void ScriptRunner::finish(int exitCode)
{
    if (m_finished)
        return;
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
    return (std::filesystem::path(m_scriptFile).parent_path() / path).string();
}

} // namespace quillo
