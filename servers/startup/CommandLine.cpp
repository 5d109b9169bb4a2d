#include "startup/CommandLine.h"

#include "startup/ConfigFile.h"
#include "startup/Duration.h"
#include "startup/ListenAddress.h"
#include "startup/LogFormat.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>

namespace quillo::startup {

namespace {

std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string secondsText(double seconds)
{
    std::ostringstream out;
    out.precision(15);
    out << seconds;
    return out.str();
}

// CLI11's words, said as this program's other messages are.
std::string describe(const CLI::ParseError& error)
{
    std::string text = error.what();
    const std::string extras = "The following arguments were not expected: ";
    if (text.starts_with(extras))
        return "unknown flag or argument: " + text.substr(extras.size());
    if (text == "A subcommand is required")
        return "a command is needed first (--help lists them)";
    const std::string extra = "The following argument was not expected: ";
    if (text.starts_with(extra))
        return "unknown flag or argument: " + text.substr(extra.size());
    return text;
}

} // namespace

void CommandLine::addCommonOptions(CLI::App& app, CommonSettings& settings)
{
    // A flag given twice counts with its last value. Set before any option is made: options
    // and subcommands take their defaults from here.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--config", settings.config,
        "read the settings from this file: KEY = VALUE lines, each KEY a flag's name without '--' (the command line wins)");
    app.add_flag("--strict-config", settings.strictConfig, "refuse a config file with a key that is no flag (else: a warning)");
    app.add_option("--log-level", settings.logLevel, logLevelList())
        ->check(CLI::Validator(
            [](std::string& level) {
                return validLogLevel(level) ? std::string() : "'" + level + "' is not one of " + logLevelList();
            },
            "LEVEL"))
        ->capture_default_str();
    app.add_option("--log-format", settings.logFormat,
           "text: one line per event (journald's form when standard error is the journal); json: one JSON object a line")
        ->check(CLI::Validator(
            [](std::string& format) {
                return format == "text" || format == "json" ? std::string() : "'" + format + "' is not one of text, json";
            },
            "FORMAT"))
        ->capture_default_str();
}

CLI::Option* CommandLine::addDuration(CLI::App& app, const std::string& name, double& seconds, const std::string& description)
{
    return app
        .add_option(name, seconds, description)
        // First of the option's checks, so that the bounds see seconds.
        ->transform(CLI::Validator(
            [](std::string& text) {
                const auto parsed = parseDurationSeconds(text);
                if (!parsed)
                    return "'" + text + "' is no duration: seconds (30, 1.5) or with a unit (250ms, 30s, 5m, 2h)";
                text = secondsText(*parsed);
                return std::string();
            },
            "SECONDS"))
        ->capture_default_str();
}

void CommandLine::addDurationAlias(
    CLI::App& app, const std::string& oldName, const std::string& name, double& seconds, double unitSeconds)
{
    CLI::Option* target = app.get_option_no_throw(name);
    const std::string unit = unitSeconds == 0.001 ? "milliseconds" : secondsText(unitSeconds) + " s";
    app.add_option_function<std::string>(
           oldName,
           [this, target, &seconds, oldName, name, unitSeconds, unit](const std::string& text) {
               const auto plain = parseDurationSeconds(text);
               if (!plain || (!text.empty() && (text.back() < '0' || text.back() > '9')))
                   throw CLI::ValidationError(oldName, "'" + text + "' is not a number of " + unit);
               const std::string inSeconds = secondsText(*plain * unitSeconds);
               if (target) {
                   // Through the new flag, so that its bounds hold for the old spelling too.
                   target->clear();
                   target->add_result(inSeconds);
                   target->run_callback();
               } else {
                   seconds = *plain * unitSeconds;
               }
               m_warnings.push_back(
                   oldName + " is an old spelling, in " + unit + ": write " + name + " " + inSeconds + " (seconds)");
           },
           "old spelling of " + name + ", in " + unit)
        ->group("");
    const std::string from = oldName.substr(2);
    const std::string to = name.substr(2);
    m_spellings[to].push_back(to);
    m_spellings[to].push_back(from);
    m_spellings[from] = m_spellings[to];
}

void CommandLine::addAlias(CLI::App& app, const std::string& oldName, const std::string& name, std::string& value)
{
    CLI::Option* target = app.get_option_no_throw(name);
    app.add_option_function<std::string>(
           oldName,
           [this, target, &value, oldName, name](const std::string& text) {
               if (target) {
                   target->clear();
                   target->add_result(text);
                   target->run_callback();
               } else {
                   value = text;
               }
               m_warnings.push_back(oldName + " is an old spelling: write " + name);
           },
           "old spelling of " + name)
        ->group("");
    const std::string from = oldName.substr(2);
    const std::string to = name.substr(2);
    m_spellings[to].push_back(to);
    m_spellings[to].push_back(from);
    m_spellings[from] = m_spellings[to];
}

CLI::Option* CommandLine::addListen(CLI::App& app, const std::string& name, std::string& text, const std::string& description)
{
    return app.add_option(name, text, description)
        ->check(CLI::Validator(
            [](std::string& value) {
                return value.empty() || parseListenAddress(value) ? std::string() : listenAddressError(value);
            },
            "HOST:PORT"))
        ->capture_default_str();
}

std::string CommandLine::usageLine(const std::string& message) const
{
    return m_program + ": " + oneLine(message);
}

int CommandLine::report(const Outcome& outcome) const
{
    for (const std::string& warning : m_warnings)
        std::cerr << usageLine("warning: " + warning) << '\n';
    const std::string& message = outcome.message;
    (outcome.exit.value_or(0) == 0 ? std::cout : std::cerr) << message << (message.ends_with('\n') ? "" : "\n");
    return outcome.exit.value_or(0);
}

CommandLine::Outcome CommandLine::parse(CLI::App& app, const CommonSettings& settings, std::vector<std::string> arguments)
{
    m_app = &app;
    try {
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            std::ostringstream out;
            std::ostringstream err;
            app.exit(error, out, err);
            return { 0, out.str() };
        }
        std::string line = usageLine(describe(error));
        if (line.find(": unknown flag or argument: ") != std::string::npos)
            line += " (" + m_program + " --help lists the flags)";
        return { kExitUsage, line };
    } catch (const std::exception& error) {
        return { kExitUsage, usageLine(error.what()) };
    }
    if (!settings.config.empty())
        return applyConfigFile(settings.config, settings.strictConfig);
    return {};
}

CLI::Option* CommandLine::findOption(const std::vector<CLI::App*>& scopes, const std::string& key) const
{
    if (key == "help" || key == "help-all" || key == "config" || key == "check-config")
        return nullptr;
    for (CLI::App* scope : scopes) {
        if (CLI::Option* option = scope->get_option_no_throw("--" + key); option && !option->get_lnames().empty())
            return option;
    }
    return nullptr;
}

CommandLine::Outcome CommandLine::applyConfigFile(const std::string& path, bool strict)
{
    const ConfigParse parsed = readConfigFile(path);
    auto at = [&path](int line) { return line > 0 ? path + ":" + std::to_string(line) : path; };
    if (!parsed.error.empty())
        return { kExitUsage, usageLine(at(parsed.errorLine) + ": " + parsed.error) };

    for (const ConfigEntry& entry : parsed.entries)
        if (entry.key == "strict-config" && entry.value != "false" && entry.value != "0")
            strict = true;

    auto scopesOf = [this](const std::string& section) {
        if (m_sections)
            return m_sections(section);
        return section.empty() ? std::vector<CLI::App*> { m_app } : std::vector<CLI::App*> {};
    };
    // What the command line gave, before the file adds to it.
    std::set<const CLI::Option*> given;
    std::set<std::string> sections;
    for (const ConfigEntry& entry : parsed.entries)
        sections.insert(entry.section);
    for (const std::string& section : sections)
        for (CLI::App* scope : scopesOf(section))
            for (const CLI::Option* option : scope->get_options())
                if (option->count() > 0)
                    given.insert(option);

    for (const ConfigEntry& entry : parsed.entries) {
        const std::vector<CLI::App*> scopes = scopesOf(entry.section);
        if (scopes.empty())
            return { kExitUsage, usageLine(at(entry.line) + ": unknown section [" + entry.section + "]") };
        if (entry.key == "config" || entry.key == "check-config")
            return { kExitUsage, usageLine(at(entry.line) + ": " + entry.key + " cannot be set in a config file") };
        CLI::Option* option = findOption(scopes, entry.key);
        if (!option) {
            const std::string message = at(entry.line) + ": unknown key '" + entry.key + "'";
            if (strict)
                return { kExitUsage, usageLine(message + " (--strict-config)") };
            m_warnings.push_back(message + ": ignored");
            continue;
        }
        bool onCommandLine = given.contains(option);
        if (const auto spellings = m_spellings.find(entry.key); spellings != m_spellings.end())
            for (const std::string& name : spellings->second)
                if (const CLI::Option* other = findOption(scopes, name); other && given.contains(other))
                    onCommandLine = true;
        if (onCommandLine)
            continue;
        try {
            option->clear();
            option->add_result(entry.value);
            option->run_callback();
        } catch (const CLI::Error& error) {
            return { kExitUsage, usageLine(at(entry.line) + ": " + entry.key + " = " + entry.value + ": " + error.what()) };
        }
    }
    return {};
}

void announce(const std::string& program, const std::string& what, const std::string& url)
{
    std::cout << program << ' ' << what << " on " << url << std::endl;
}

} // namespace quillo::startup
