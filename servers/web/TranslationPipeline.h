// One Apertium language pair kept warm: the programs of its mode file run as one chain of child
// processes in null-flush mode, so each text costs a write and a read, never a new process.
// Chat text only ever travels on the chain's standard input; the command lines come from the
// installed mode file alone and run without a shell.
//
// A chain that hangs past the deadline is killed (its whole process group) and started again by
// the next request. One that cannot start, dies or writes too much is killed too, and for
// kRetryDelay every request answers Failed at once, so a broken pair does not cost a new chain
// per message. Thread-safe: requests take turns on the chain.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace quillo::web {

enum class PipelineStatus {
    Ok,
    Timeout, // no answer before the deadline (also: waited too long for the chain)
    Failed, // the chain could not start, died, or answered garbage
};

struct PipelineResult {
    PipelineStatus status { PipelineStatus::Failed };
    std::string text;
};

class TranslationPipeline {
public:
    using Clock = std::chrono::steady_clock;

    // The programs of `modeFile`; nothing starts until the first translate().
    explicit TranslationPipeline(std::filesystem::path modeFile);
    ~TranslationPipeline();
    TranslationPipeline(const TranslationPipeline&) = delete;
    TranslationPipeline& operator=(const TranslationPipeline&) = delete;

    // Starts the chain now (warm-up); false when it cannot start.
    bool start();
    // Plain UTF-8 text (no NUL) in, plain text out.
    PipelineResult translate(std::string_view text, Clock::time_point deadline);
    // Kills the chain; the next translate() starts it again.
    void stop();

    // The commands of a mode file's text: one argument list per program, the null-flush flag
    // after each program name, the mode's two placeholders filled in. Empty when unreadable.
    static std::vector<std::vector<std::string>> parseMode(std::string_view modeText);

    // The pipeline stream form of plain text and back: Apertium's reserved characters escaped,
    // tildes as format blocks "[~]", control characters as blanks, a closing empty block so the
    // last word is flushed.
    static std::string deformat(std::string_view text);
    static std::string reformat(std::string_view stream);

    static constexpr std::size_t kMaxOutputBytes = 256 * 1024;
    static constexpr std::chrono::seconds kRetryDelay { 2 };

private:
    bool startLocked();
    void stopLocked();
    PipelineResult failLocked();

    std::filesystem::path m_modeFile;
    std::timed_mutex m_mutex;
    std::vector<pid_t> m_children;
    int m_input { -1 }; // writes to the first program
    int m_output { -1 }; // reads from the last program
    Clock::time_point m_retryAt {}; // no new chain before this, after a failure
};

} // namespace quillo::web
