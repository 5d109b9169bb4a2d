// How both servers read their settings: flags (CLI11), then the --config file for every flag
// the command line left out, with the same names. One policy throughout:
//   - a usage error (unknown flag, bad value, bad or unreadable config file) prints one line
//     "PROGRAM: what is wrong" and exits 2 (kExitUsage); a failure at run time exits 1;
//   - a flag given twice counts with its last value;
//   - durations are seconds (startup/Duration.h); the old spellings still work, with a warning;
//   - a config key that is no flag is a warning naming the file and line, or with
//     --strict-config a usage error.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillo::startup {

inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailure = 1;

// A server's own check of its settings failed: a usage error (exit 2).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommonSettings {
    std::string config;
    bool strictConfig { false };
    std::string logLevel { "info" };
    std::string logFormat { "text" };
};

class CommandLine {
public:
    explicit CommandLine(std::string program)
        : m_program(std::move(program))
    {
    }

    const std::string& program() const { return m_program; }

    // --config, --strict-config, --log-level and --log-format, on `app`.
    void addCommonOptions(CLI::App& app, CommonSettings& settings);
    // A duration in seconds (startup/Duration.h); bounds are checked by the caller's ->check().
    CLI::Option* addDuration(CLI::App& app, const std::string& name, double& seconds, const std::string& description);
    // The old spelling `oldName` of duration `name`, its values in units of `unitSeconds`
    // (0.001 for milliseconds): read into `seconds`, with a warning that names the new flag.
    void addDurationAlias(
        CLI::App& app, const std::string& oldName, const std::string& name, double& seconds, double unitSeconds);
    // The old spelling `oldName` of text flag `name`, with a warning.
    void addAlias(CLI::App& app, const std::string& oldName, const std::string& name, std::string& value);
    // A listening address (startup/ListenAddress.h); "" means none.
    CLI::Option* addListen(CLI::App& app, const std::string& name, std::string& text, const std::string& description);

    // The subcommands whose flags a config file's section sets (web: "" and "serve" both set
    // the serve and the global flags); none: the section is refused.
    void setSections(std::function<std::vector<CLI::App*>(const std::string& section)> scopes) { m_sections = std::move(scopes); }

    struct Outcome {
        std::optional<int> exit; // none: go on with the settings read
        std::string message; // what to print: help on stdout (exit 0), or the one error line on stderr
    };
    // Parses `arguments` (without the program name) into `app`, then the config file that
    // `settings.config` names. Never throws.
    Outcome parse(CLI::App& app, const CommonSettings& settings, std::vector<std::string> arguments);
    // The config file `path` alone, into the flags the command line left unset.
    Outcome applyConfigFile(const std::string& path, bool strict);

    // What parse() found worth a warning (old spellings, unknown keys), for the log.
    const std::vector<std::string>& warnings() const { return m_warnings; }

    // "PROGRAM: message", the line a usage error prints.
    std::string usageLine(const std::string& message) const;

    // Prints what an outcome that ends the program has to say (the warnings first: unknown keys
    // of a file, old spellings; then help on stdout or the error on stderr) and gives its exit code.
    int report(const Outcome& outcome) const;

private:
    CLI::Option* findOption(const std::vector<CLI::App*>& scopes, const std::string& key) const;
    bool givenOnCommandLine(const std::vector<CLI::App*>& scopes, const std::string& key) const;

    std::string m_program;
    CLI::App* m_app { nullptr };
    std::function<std::vector<CLI::App*>(const std::string&)> m_sections;
    std::map<std::string, std::vector<std::string>> m_spellings; // a flag's name → all its names
    std::vector<std::string> m_warnings;
};

// The ready line (and the status line before it) both servers print on standard output:
// "PROGRAM listening on URL", "PROGRAM status on URL". Whoever started them with port 0 reads
// the ports there.
void announce(const std::string& program, const std::string& what, const std::string& url);

} // namespace quillo::startup
