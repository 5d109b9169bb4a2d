/*
 * Checks how a server's settings get from text to typed values, and how its log lines are written.
 * The small parsers for addresses, durations and config files are run on tables of accepted and
 * refused text. The command-line tests then join them: TempFile puts a config file on disk, and
 * Reading registers a set of options, parses the arguments and keeps the outcome, the warnings and
 * the resulting Flags. The log tests pass one message at a time through a formatter and compare
 * the resulting line. Refusals are matched by a part of their message, so rewording one can break
 * a table row.
 */
#include "startup/CommandLine.h"
#include "startup/ConfigFile.h"
#include "startup/Descriptors.h"
#include "startup/Duration.h"
#include "startup/ListenAddress.h"
#include "startup/LogFormat.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <spdlog/details/log_msg.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using namespace quillo::startup;

TEST(ListenAddress, OneGrammarForEveryListener)
{
    struct Case {
        const char* text;
        const char* address; // nullptr: refused
        unsigned short port;
    };
    const Case cases[] = {
        { "127.0.0.1:8080", "127.0.0.1", 8080 },
        { "0.0.0.0:0", "0.0.0.0", 0 },
        { ":1935", "127.0.0.1", 1935 },
        { "localhost:9100", "127.0.0.1", 9100 },
        { "[::1]:443", "::1", 443 },
        { "[::]:65535", "::", 65535 },
        { "127.0.0.1:65536", nullptr, 0 },
        { "127.0.0.1:", nullptr, 0 },
        { "127.0.0.1", nullptr, 0 },
        { "127.0.0.1:80x", nullptr, 0 },
        { "127.0.0.1:+80", nullptr, 0 },
        { "127.0.0.1:-1", nullptr, 0 },
        { "127.0.0.1:000080", nullptr, 0 },
        { "::1:443", nullptr, 0 },
        { "[::1:443", nullptr, 0 },
        { "[127.0.0.1]:443", nullptr, 0 },
        { "example.org:80", nullptr, 0 },
        { "nonsense", nullptr, 0 },
        { "", nullptr, 0 },
        { " 127.0.0.1:80", nullptr, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseListenAddress(c.text);
        // Fatal on a mismatch, so the block below runs just for rows whose address is not null.
        ASSERT_EQ(parsed.has_value(), c.address != nullptr);
        if (parsed) {
            EXPECT_EQ(parsed->address().to_string(), c.address);
            EXPECT_EQ(parsed->port(), c.port);
        }
    }
    // The parsed address prints as ::1, so endpointUrl has to put the brackets back for the port
    // to stay distinct.
    EXPECT_EQ(endpointUrl("rtmp", *parseListenAddress("[::1]:1935")), "rtmp://[::1]:1935/");
}

TEST(Duration, SecondsOrAUnit)
{
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // A bare number is in seconds, and a unit scales it: 250ms is 250 / 1000 = 0.25, 5m is 5 * 60
    // = 300, 2h is 2 * 3600 = 7200. Zero is a valid value, which is why the rows hold an optional:
    // a refusal has to differ from 0. Signs, exponents and inner spaces are refused.
    const Case cases[] = {
        { "30", 30 },
        { "1.5", 1.5 },
        { "0", 0 },
        { ".5", 0.5 },
        { "250ms", 0.25 },
        { "30s", 30 },
        { "5m", 300 },
        { "2h", 7200 },
        { "", std::nullopt },
        { "ms", std::nullopt },
        { "-1", std::nullopt },
        { "1e3", std::nullopt },
        { "1.2.3", std::nullopt },
        { "10 s", std::nullopt },
        { "soon", std::nullopt },
        { "5d", std::nullopt },
        { "9999999999", std::nullopt }, // beyond a year
        { ".", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseDurationSeconds(c.text);
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value());
        if (parsed)
            EXPECT_DOUBLE_EQ(*parsed, *c.seconds);
    }
}

TEST(ConfigFile, ReadsSettingsWithTheirLines)
{
    const auto parsed = parseConfig("# comment\n"
                                    "\n"
                                    "listen = 127.0.0.1:0\r\n"
                                    "  log_level=debug   # why\n"
                                    "; another comment\n"
                                    "rtmp = \"rtmp://h/quillo # not a comment\"  # a comment\n"
                                    "[serve]\n"
                                    "download-link = https://e.org/get#part\n"
                                    "public-base =\n");
    ASSERT_EQ(parsed.error, "");
    // The loop below runs over the parsed entries but indexes the five expected rows, so a
    // different count has to stop the test here.
    ASSERT_EQ(parsed.entries.size(), 5u);
    const std::tuple<const char*, const char*, const char*, int> expected[] = {
        { "", "listen", "127.0.0.1:0", 3 },
        { "", "log-level", "debug", 4 },
        { "", "rtmp", "rtmp://h/quillo # not a comment", 6 },
        { "serve", "download-link", "https://e.org/get#part", 8 },
        { "serve", "public-base", "", 9 },
    };
    for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
        const auto& [section, key, value, line] = expected[i];
        EXPECT_EQ(parsed.entries[i].section, section);
        EXPECT_EQ(parsed.entries[i].key, key);
        EXPECT_EQ(parsed.entries[i].value, value);
        EXPECT_EQ(parsed.entries[i].line, line);
    }
}

TEST(ConfigFile, RefusesWhatItCannotReadWithTheLine)
{
    struct Case {
        std::string text;
        int line;
        const char* says;
    };
    const Case cases[] = {
        { "listen = 1\nno equals sign\n", 2, "KEY = VALUE" },
        { "Listen = 1\n", 1, "lower-case" },
        { "--listen = 1\n", 1, "without '--'" },
        { " = 1\n", 1, "KEY = VALUE" },
        { "a = \"open\n", 1, "closing quote" },
        { "a = \"x\" y\n", 1, "after the closing quote" },
        { "a = \"\\q\"\n", 1, "unknown escape" },
        { "[serve\n", 1, "[SECTION]" },
        { "[]\n", 1, "[SECTION]" },
        { "a = 1\nb = \x01\n", 2, "control character" },
        { "a = \xff\n", 1, "UTF-8" },
        { "a = \xc0\xaf\n", 1, "UTF-8" }, // an overlong '/'
        { "a = " + std::string(kMaxConfigLine, 'x') + "\n", 1, "longer than" },
        { std::string(kMaxConfigBytes + 1, '#'), 0, "larger than" },
    };
    for (const Case& c : cases) {
        // Cut to 40 characters, as the last rows are as long as the limits they exceed.
        SCOPED_TRACE(c.text.substr(0, 40));
        const auto parsed = parseConfig(c.text);
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
        EXPECT_EQ(parsed.errorLine, c.line);
        EXPECT_TRUE(parsed.entries.empty());
    }
    std::string many;
    // The <= makes one line more than the limit. The lines are identical, so the limit counts
    // settings and not distinct keys.
    for (std::size_t i = 0; i <= kMaxConfigEntries; ++i)
        many += "k = v\n";
    EXPECT_NE(parseConfig(many).error.find("more than"), std::string::npos);
}

TEST(Descriptors, TheCapStaysBelowTheLimitLessTheReserve)
{
    // The sum is 112, the reserve that the calls below take as their third argument.
    EXPECT_EQ(reservedDescriptors(10, 8), 64u + 40u + 8u);
    EXPECT_EQ(connectionCap(10000, 0, 100), 10000u); // no limit
    // 1024 - 112 = 912 is less than the 10000 asked for, so it becomes the cap; the 500 in the
    // next line fits below 912 and stays.
    EXPECT_EQ(connectionCap(10000, 1024, 112), 912u);
    EXPECT_EQ(connectionCap(500, 1024, 112), 500u);
    EXPECT_EQ(connectionCap(500, 64, 112), 1u); // a limit below the reserve still lets one in
}

// A file the test writes, removed after.
struct TempFile {
    // The path is initialised before this body runs. The stream is a temporary that ends with the
    // statement, so the text is flushed and closed before a test reads the file.
    explicit TempFile(const std::string& text) { std::ofstream(path) << text; }
    ~TempFile() { std::filesystem::remove(path); }
    // Several files live at once in one test, so the counter tells them apart, and the process id
    // separates test programs running side by side.
    static inline int s_made = 0;
    std::string path = (std::filesystem::temp_directory_path()
        / ("startup-test-" + std::to_string(getpid()) + "-" + std::to_string(++s_made) + ".conf"))
                           .string();
};

// The defaults differ from the values in the config file of the first test below, so a setting
// that was not applied shows up there.
struct Flags {
    CommonSettings common;
    std::string listen { "127.0.0.1:1" };
    double idle { 30 };
    double cache { 1 };
    int workers { 8 };
    bool warm { false };
};

// One complete run of the command line, done in the constructor. The options write into the flags
// member of this same object, so a Reading should stay where it was built and not be copied or
// moved.
struct Reading {
    CLI::App app;
    CommandLine cli { "quillo-test" };
    Flags flags;
    CommandLine::Outcome outcome;

    explicit Reading(std::vector<std::string> arguments)
    {
        cli.addCommonOptions(app, flags.common);
        cli.addListen(app, "--listen", flags.listen, "where");
        // The range is in seconds whatever unit was written: 2m passes as 120, while 2h is 7200
        // and is refused, as is 0.
        cli.addDuration(app, "--idle-timeout", flags.idle, "idle")->check(CLI::Range(1.0, 3600.0));
        cli.addDuration(app, "--cache", flags.cache, "cache");
        // A second spelling for the same field, with its number scaled: --cache-ms 250 stores 250
        // * 0.001 = 0.25.
        cli.addDurationAlias(app, "--cache-ms", "--cache", flags.cache, 0.001);
        app.add_option("--workers", flags.workers, "workers")->check(CLI::Range(1, 64));
        app.add_flag("--warm", flags.warm, "warm");
        // Comes last, since parsing knows just the options registered by then.
        outcome = cli.parse(app, flags.common, std::move(arguments));
    }
};

TEST(ServerCommandLine, TheFileFillsWhatTheCommandLineLeftOut)
{
    // Here workers appears twice, first 3 and then 4, and idle-timeout has a unit, so 2m has to
    // arrive as 120 seconds.
    TempFile file("listen = 127.0.0.1:7\nidle-timeout = 2m\ncache = 5\nworkers = 3\nwarm = true\nworkers = 4\n");
    Reading only({ "--config", file.path });
    ASSERT_FALSE(only.outcome.exit) << only.outcome.message;
    EXPECT_EQ(only.flags.listen, "127.0.0.1:7");
    EXPECT_DOUBLE_EQ(only.flags.idle, 120);
    EXPECT_DOUBLE_EQ(only.flags.cache, 5);
    EXPECT_EQ(only.flags.workers, 4) << "a setting given twice counts with its last value";
    EXPECT_TRUE(only.flags.warm);

    // Either spelling on the command line wins over the file.
    Reading flags({ "--config", file.path, "--listen", ":9", "--cache-ms", "250", "--idle-timeout", "1", "--idle-timeout", "7" });
    ASSERT_FALSE(flags.outcome.exit) << flags.outcome.message;
    EXPECT_EQ(flags.flags.listen, ":9");
    EXPECT_DOUBLE_EQ(flags.flags.cache, 0.25);
    EXPECT_DOUBLE_EQ(flags.flags.idle, 7);
    // The one warning is for the older spelling and gives the replacement with the value already
    // converted. Repeating --idle-timeout adds none; its last value, 7, counts.
    ASSERT_EQ(flags.cli.warnings().size(), 1u);
    EXPECT_NE(flags.cli.warnings()[0].find("--cache 0.25"), std::string::npos) << flags.cli.warnings()[0];
}

TEST(ServerCommandLine, EveryBadInputIsOneUsageLine)
{
    TempFile unknown("listen = :1\nbogus = 1\n");
    TempFile wrongType("workers = many\n");
    TempFile outOfRange("\n\nidle-timeout = 2h\n");
    TempFile oldOutOfRange("cache-ms = 5s\n");
    TempFile nested("config = /etc/other\n");
    TempFile section("[elsewhere]\nlisten = :1\n");
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    // Rows that read a temporary file match from the colon after its name, as the path changes
    // with each run. A value from a file is quoted with its key as written, so cache-ms is
    // reported under that name and not as cache.
    const Case cases[] = {
        { { "--bogus" }, "quillo-test: unknown flag or argument: --bogus" },
        { { "--listen", "nonsense" }, "quillo-test: --listen: expected HOST:PORT" },
        { { "--log-level", "verbose" }, "quillo-test: --log-level: 'verbose' is not one of trace, debug, info, warn, error" },
        { { "--log-format", "xml" }, "'xml' is not one of text, json" },
        { { "--idle-timeout", "soon" }, "quillo-test: --idle-timeout: 'soon' is no duration" },
        { { "--idle-timeout", "0" }, "--idle-timeout" },
        { { "--cache-ms", "abc" }, "--cache-ms: 'abc' is not a number of milliseconds" },
        { { "--config", "/nonexistent/quillo.conf" }, "quillo-test: /nonexistent/quillo.conf: cannot read: No such file" },
        { { "--config", "/" }, "not a regular file" },
        { { "--strict-config", "--config", unknown.path }, ":2: unknown key 'bogus' (--strict-config)" },
        { { "--config", wrongType.path }, ":1: workers = many: " },
        { { "--config", outOfRange.path }, ":3: idle-timeout = 2h: " },
        { { "--config", oldOutOfRange.path }, ":1: cache-ms = 5s: " },
        { { "--config", nested.path }, ":1: config cannot be set in a config file" },
        { { "--config", section.path }, ":2: unknown section [elsewhere]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        Reading reading(c.arguments);
        // An unset exit means the program may go on. Comparing with the code checks both that it
        // is set and that it is the usage error.
        ASSERT_EQ(reading.outcome.exit, kExitUsage) << reading.outcome.message;
        EXPECT_NE(reading.outcome.message.find(c.says), std::string::npos) << reading.outcome.message;
        EXPECT_EQ(reading.outcome.message.find('\n'), std::string::npos) << reading.outcome.message;
    }
    // Without --strict-config the unknown key is a warning that names file and line.
    Reading lenient({ "--config", unknown.path });
    ASSERT_FALSE(lenient.outcome.exit) << lenient.outcome.message;
    ASSERT_EQ(lenient.cli.warnings().size(), 1u);
    EXPECT_EQ(lenient.cli.warnings()[0], unknown.path + ":2: unknown key 'bogus': ignored");
    // Help is no error.
    Reading help({ "--help" });
    // Help also ends the program, so exit is set, but to 0.
    EXPECT_EQ(help.outcome.exit, 0);
    EXPECT_NE(help.outcome.message.find("--idle-timeout"), std::string::npos);
}

// The log message refers to the text without copying it, so formatting happens here while the text
// is alive. The buffer has no terminating zero, hence the explicit size.
std::string formatted(LogFormat format, spdlog::level::level_enum level, std::string_view text)
{
    auto formatter = makeLogFormatter(format, "quillo-test");
    spdlog::details::log_msg msg("quillo-test", level, text);
    spdlog::memory_buf_t out;
    formatter->format(msg, out);
    return std::string(out.data(), out.size());
}

TEST(LogFormat, OneLinePerEventWithItsLevelAndFields)
{
    const std::string text = formatted(LogFormat::Text, spdlog::level::warn, "two\nlines");
    // Just the tail is compared, with the level and the message. The newline inside the message
    // has become a backslash and an n, so it cannot split the event in two.
    EXPECT_TRUE(text.ends_with(" warn two\\nlines\n")) << text;
    // The number in angle brackets is the syslog priority that the journal reads: 3 for an error,
    // 6 for information.
    EXPECT_EQ(formatted(LogFormat::Journal, spdlog::level::err, "bad\r\nthing"), "<3>bad\\r\\nthing\n");
    EXPECT_EQ(formatted(LogFormat::Journal, spdlog::level::info, "ok"), "<6>ok\n");

    // Words of the form name=value become fields of their own. Numbers turn into JSON numbers, the
    // quoted value keeps its quotes and backslash, and level=x does not replace the real level. An
    // empty value or a name that begins with a digit gives no field.
    const std::string line = formatted(LogFormat::Json, spdlog::level::info,
        "ready url=rtmp://127.0.0.1:1935/ max_connections=10000 ratio=0.5 level=x quote=\"a\\b\" empty= url=again 9x=1");
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    const auto json = nlohmann::json::parse(line);
    EXPECT_EQ(json["level"], "info");
    EXPECT_EQ(json["program"], "quillo-test");
    EXPECT_EQ(json["url"], "rtmp://127.0.0.1:1935/") << "the first of a name counts";
    EXPECT_EQ(json["max_connections"], 10000);
    EXPECT_EQ(json["ratio"], 0.5);
    EXPECT_EQ(json["quote"], "\"a\\b\"");
    EXPECT_FALSE(json.contains("empty"));
    EXPECT_FALSE(json.contains("9x"));
    EXPECT_TRUE(std::string(json["time"]).ends_with("Z"));
    EXPECT_EQ(json["msg"].get<std::string>().substr(0, 5), "ready");
    const auto control = nlohmann::json::parse(formatted(LogFormat::Json, spdlog::level::err, "a\x01\n\"b\""));
    // Unlike the text format, JSON escapes these characters in a way the parser undoes, so the
    // message comes back unchanged.
    EXPECT_EQ(control["msg"], "a\x01\n\"b\"");
    EXPECT_EQ(control["level"], "error");
    // Bytes that are no UTF-8 (a name a client sent, say) still give a line that parses.
    const auto mixed = nlohmann::json::parse(formatted(LogFormat::Json, spdlog::level::info, "a\xff\xc3\xa9\xe0\x80\x80 b=\xc3"));
    EXPECT_EQ(mixed["msg"], "a\ufffd\u00e9\ufffd\ufffd\ufffd b=\ufffd");
    EXPECT_EQ(mixed["b"], "\ufffd");
}

} // namespace
