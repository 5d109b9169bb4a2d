/*
 * Each command runs as a child process with null input and both output streams going to one
 * temporary file, which wait() reads back and the destructor deletes.
 */
#include "ChildCommand.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace quillo::conference::test {

using quillo::test::Stream;

BackgroundCommand::BackgroundCommand(const std::vector<std::string>& argv)
{
    // mkstemp() writes the unique name over the X's in place, so this has to be a writable array.
    char path[] = "/tmp/quillo-command-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    m_outputPath = path;
    m_child.emplace(argv,
        quillo::test::ChildOptions {
            .in = Stream::null(), .out = Stream::toFile(m_outputPath), .err = Stream::toFile(m_outputPath) });
}

BackgroundCommand::~BackgroundCommand()
{
    // A command nobody waited for, such as a publisher still streaming when its test ends, is
    // killed here.
    if (!m_done && m_child)
        m_child->signal(SIGKILL);
    m_child.reset();
    unlink(m_outputPath.c_str());
}

CommandResult BackgroundCommand::wait(std::chrono::milliseconds timeout)
{
    CommandResult result;
    // A second wait() gets the default result: exit code -1 and no output.
    if (!m_child || m_done)
        return result;
    auto status = m_child->wait(timeout);
    if (!status)
        m_child->signal(SIGKILL); // past its time: the result says it did not exit by itself
    else if (WIFEXITED(*status))
        result.exitCode = WEXITSTATUS(*status);
    m_child.reset();
    m_done = true;
    result.output = quillo::test::readFile(m_outputPath);
    return result;
}

CommandResult runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    return BackgroundCommand(argv).wait(timeout);
}

} // namespace quillo::conference::test
