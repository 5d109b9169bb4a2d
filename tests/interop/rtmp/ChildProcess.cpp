/*
 * Keeps at most one child in an optional: start fills it, while wait and kill do nothing when it
 * is empty.
 */
#include "ChildProcess.h"

#include <stdexcept>

namespace quillo::rtmp::test {

using quillo::test::Stream;

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath)
{
    if (findExecutable(argv.at(0)).empty())
        return false;
    // Ends the previous child before the new one launches, so a launch that throws leaves no child
    // and wait then returns nullopt.
    m_child.reset();
    try {
        m_child.emplace(argv,
            quillo::test::ChildOptions {
                .in = Stream::null(), .out = Stream::toFile(stdoutPath), .err = Stream::toFile(stderrPath), .ownGroup = true });
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit)
{
    if (!m_child)
        return std::nullopt;
    const auto status = m_child->wait(limit);
    return status ? std::optional(quillo::test::exitCode(*status)) : std::nullopt;
}

void ChildProcess::kill()
{
    if (m_child)
        m_child->stop(std::chrono::seconds(2));
}

} // namespace quillo::rtmp::test
