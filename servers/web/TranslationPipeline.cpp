/*
 * Turns a mode file into child programs joined by pipes and passes texts through them one at a
 * time, with a NUL byte ending a request or an answer. translate() starts the programs if none
 * run, escapes the text with deformat(), writes and reads in one poll loop, and undoes the
 * escaping with reformat(). A non-empty m_children stands for a running chain; m_mutex guards it
 * along with the two pipe ends and the retry time. The methods ending in Locked expect the caller
 * to hold that mutex, which is not recursive.
 */
#include "web/TranslationPipeline.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

extern char** environ;

namespace quillo::web {

namespace {

// Characters with a meaning in Apertium's stream format.
bool reserved(char c)
{
    switch (c) {
    case '\\':
    case '[':
    case ']':
    case '^':
    case '$':
    case '/':
    case '@':
    case '<':
    case '>':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

// Programs that cannot flush on NUL; a mode that needs one is not kept warm.
bool flushesOnNul(std::string_view program)
{
    for (std::string_view other : { "vislcg3", "cg-mwesplit", "hfst-tokenise", "hfst-tokenize", "divvun-suggest" }) {
        if (program == other)
            return false;
    }
    return true;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Adds O_NONBLOCK to the flags already set. translate() serves both pipe ends from one thread: a
// blocking write into a full pipe would keep it from reading the output that the chain must get
// rid of before it takes more input.
bool setNonBlocking(int fd)
{
    return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
}

} // namespace

TranslationPipeline::TranslationPipeline(std::filesystem::path modeFile)
    : m_modeFile(std::move(modeFile))
{
}

TranslationPipeline::~TranslationPipeline()
{
    std::lock_guard lock(m_mutex);
    stopLocked();
}

// Splits on blanks and '|' outside single quotes: "lt-proc -g $1 'a b.bin' | tool" gives {lt-proc,
// -z, -g, -n, a b.bin} and {tool, -z}. An open quote, an empty command (as in "a | | b" or an
// empty file) or a program that fails flushesOnNul() rejects the whole text.
std::vector<std::vector<std::string>> TranslationPipeline::parseMode(std::string_view modeText)
{
    std::vector<std::vector<std::string>> commands(1);
    std::string word;
    // Set by an opening quote too, so '' still yields an argument, an empty one.
    bool inWord = false;
    bool quoted = false;
    auto endWord = [&] {
        if (!inWord)
            return;
        // $1: generate without marks on unknown words; $2: the tagger's optional flag, left out.
        if (word == "$1")
            word = "-n";
        if (word != "$2")
            commands.back().push_back(word);
        word.clear();
        inWord = false;
    };
    for (char c : modeText) {
        if (quoted) {
            if (c == '\'')
                quoted = false;
            else
                word += c;
        } else if (c == '\'') {
            quoted = true;
            inWord = true;
        } else if (c == '|') {
            endWord();
            commands.emplace_back();
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            endWord();
        } else {
            word += c;
            inWord = true;
        }
    }
    endWord();
    if (quoted)
        return {};
    for (auto& command : commands) {
        if (command.empty() || !flushesOnNul(command.front()))
            return {};
        command.insert(command.begin() + 1, "-z");
    }
    return commands;
}

// For example, "a/b~" becomes "a\/b[~][]". NUL is among the control characters turned into blanks,
// so the one that translate() appends is the only one in the request.
std::string TranslationPipeline::deformat(std::string_view text)
{
    std::string stream;
    stream.reserve(text.size() + text.size() / 8 + 4);
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            stream += ' ';
            continue;
        }
        if (c == '~') {
            // The post-generator's marker: in the text it would vanish with what follows it, so
            // it travels as a format block of its own, as Apertium's text deformatter sends it.
            stream += "[~]";
            continue;
        }
        if (reserved(c))
            stream += '\\';
        stream += c;
    }
    stream += "[]";
    return stream;
}

// Reads escapes and blocks from left to right: "a\/b[~][]" gives "a/b~". A lone backslash at the
// end is dropped, and a block without its closing bracket swallows the rest of the stream.
std::string TranslationPipeline::reformat(std::string_view stream)
{
    std::string text;
    text.reserve(stream.size());
    for (std::size_t i = 0; i < stream.size(); ++i) {
        char c = stream[i];
        if (c == '\\') {
            if (i + 1 < stream.size())
                text += stream[++i];
        } else if (c == '[') {
            // A format block: ours carry nothing to show but the tildes.
            if (stream.compare(i, 3, "[~]") == 0) {
                text += '~';
                i += 2;
                continue;
            }
            for (++i; i < stream.size() && stream[i] != ']'; ++i) {
                if (stream[i] == '\\')
                    ++i;
            }
        } else if (c != '\0') {
            text += c;
        }
    }
    return text;
}

bool TranslationPipeline::start()
{
    std::lock_guard lock(m_mutex);
    return !m_children.empty() || startLocked();
}

void TranslationPipeline::stop()
{
    std::lock_guard lock(m_mutex);
    stopLocked();
}

// Builds the chain from left to right: n programs take n + 1 pipes, of which the parent keeps the
// first write end and the last read end. A failure midway falls through to stopLocked(), which
// releases what exists so far.
bool TranslationPipeline::startLocked()
{
    std::ifstream file(m_modeFile);
    std::stringstream text;
    text << file.rdbuf();
    auto commands = parseMode(text.str());
    if (!file || commands.empty()) {
        spdlog::warn("translation: cannot use the mode file {}", m_modeFile.string());
        return false;
    }
    // A pipe whose reader is gone must answer EPIPE here, not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    int previous = -1; // read end feeding the next program
    int first[2];
    // Close-on-exec keeps these ends out of programs started by other threads, where a stray write
    // end would hold back end-of-file. The copies made by dup2 onto 0 and 1 do not carry the flag.
    if (::pipe2(first, O_CLOEXEC) != 0)
        return false;
    m_input = first[1];
    previous = first[0];
    pid_t group = 0;
    bool ok = true;
    for (std::size_t i = 0; i < commands.size() && ok; ++i) {
        int next[2];
        if (::pipe2(next, O_CLOEXEC) != 0) {
            ok = false;
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, previous, 0);
        posix_spawn_file_actions_adddup2(&actions, next[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        // The mask is taken while the set is empty, so the child starts with no signal blocked.
        // SIGPIPE then joins the set for the default action, because an ignored signal would stay
        // ignored across exec.
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigaddset(&signals, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        // Group 0 makes the first child the leader of a new group; the later ones join it by its
        // pid, so stopLocked() can reach them with one kill.
        posix_spawnattr_setpgroup(&attributes, group);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<char*> argv;
        for (auto& argument : commands[i])
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(previous);
        ::close(next[1]);
        // The parent has just closed its copies of the ends the child uses, so that end-of-file
        // and EPIPE can travel along the chain when a program exits.
        previous = next[0];
        if (error != 0) {
            spdlog::warn("translation: cannot start {}: {}", commands[i][0], std::strerror(error));
            ok = false;
            break;
        }
        if (group == 0)
            group = pid;
        m_children.push_back(pid);
    }
    m_output = previous;
    if (!ok || !setNonBlocking(m_input) || !setNonBlocking(m_output)) {
        stopLocked();
        return false;
    }
    return true;
}

// The pipe ends are closed before the early return because a failed start may leave them open with
// no child to kill.
void TranslationPipeline::stopLocked()
{
    closeFd(m_input);
    closeFd(m_output);
    if (m_children.empty())
        return;
    ::kill(-m_children.front(), SIGKILL);
    // Reaping comes after the group kill: until waitpid() has collected a child, its pid cannot
    // pass to another process.
    for (pid_t pid : m_children) {
        ::kill(pid, SIGKILL); // in case a program left the group
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }
    m_children.clear();
}

// Used when the chain broke or could not start. Timeouts call stopLocked() directly and so set no
// pause.
PipelineResult TranslationPipeline::failLocked()
{
    stopLocked();
    m_retryAt = Clock::now() + kRetryDelay;
    return { PipelineStatus::Failed, {} };
}

// One deadline covers the wait for the mutex and the exchange. Giving up before the answer is
// complete means killing the chain, since its late output would be read as the answer to the next
// request.
PipelineResult TranslationPipeline::translate(std::string_view text, Clock::time_point deadline)
{
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (!lock.try_lock_until(deadline))
        return { PipelineStatus::Timeout, {} };
    if (m_children.empty() && (Clock::now() < m_retryAt || !startLocked()))
        return failLocked();

    std::string request = deformat(text);
    request += '\0';
    std::size_t written = 0;
    std::string answer;
    char buffer[16 * 1024];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            stopLocked();
            return { PipelineStatus::Timeout, {} };
        }
        pollfd fds[2] = { { m_output, POLLIN, 0 }, { m_input, POLLOUT, 0 } };
        // The input end is polled just while something is unsent: a pipe with room is ready for
        // writing at once, and the loop would spin while the chain works.
        int count = ::poll(fds, written < request.size() ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (count < 0 && errno != EINTR) {
            return failLocked();
        }
        if (count <= 0)
            continue;
        if (written < request.size() && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(m_input, request.data() + written, request.size() - written);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return failLocked();
            }
            if (n > 0)
                written += static_cast<std::size_t>(n);
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            ssize_t n = ::read(m_output, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                spdlog::warn("translation: the chain of {} ended", m_modeFile.filename().string());
                return failLocked();
            }
            if (n > 0) {
                answer.append(buffer, static_cast<std::size_t>(n));
                auto end = answer.find('\0');
                if (end != std::string::npos) {
                    // One answer per request: anything after it means the chain lost step.
                    if (end + 1 != answer.size() || written != request.size())
                        stopLocked();
                    answer.resize(end);
                    return { PipelineStatus::Ok, reformat(answer) };
                }
                // Checked after a read without a NUL, so the answer may pass the limit by up to
                // one buffer of 16 KiB.
                if (answer.size() > kMaxOutputBytes) {
                    return failLocked();
                }
            }
        }
    }
}

} // namespace quillo::web
