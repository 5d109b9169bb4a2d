// Runs a command line tool (ffmpeg, ffprobe, rtmpdump) for a test: its standard output and error
// go to one text, and it is killed when it runs past its time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/process/ChildProcess.h"

namespace quillo::conference::test {

struct CommandResult {
    int exitCode = -1; // -1 when it did not exit by itself (killed, or could not start)
    std::string output; // stdout and stderr together
};

CommandResult runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// The same, started now and waited for later.
class BackgroundCommand {
public:
    explicit BackgroundCommand(const std::vector<std::string>& argv);
    ~BackgroundCommand();
    BackgroundCommand(const BackgroundCommand&) = delete;
    BackgroundCommand& operator=(const BackgroundCommand&) = delete;

    CommandResult wait(std::chrono::milliseconds timeout);

private:
    std::string m_outputPath;
    std::optional<quillo::test::ChildProcess> m_child;
    bool m_done = false;
};

} // namespace quillo::conference::test
