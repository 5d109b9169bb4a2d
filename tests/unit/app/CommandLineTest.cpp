/*
 * Pins down what parseCommandLine() promises its caller: either options are set, or they are
 * missing and exitCode and message say how to end. The tests cover a full command line with the
 * defaults, wrong uses that exit with 2, and the help text that exits with 0. Messages are matched
 * by fragments, so their wording can change around these.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo {
namespace {

TEST(CommandLine, ReadsEveryPartOfTheProgramInOnePlace)
{
    // Mixes the ways to write an option: a value after a space, a value after "=", and switches
    // without one. The single-dash arguments are not the program's own and must come out in
    // toolkitArguments in the order given.
    const auto parsed = parseCommandLine({ "--service", "http://127.0.0.1:4000", "--roomid=7", "-platform", "offscreen",
        "--camera", "synthetic", "--cameras", "2", "--cpu-architecture", "ARM", "--size", "480x800", "--drive", "s.txt",
        "--trace", "t.jsonl", "--settings-dir", "/tmp/s", "--exit-when-ready", "--rejoin", "-reverse" });
    // ASSERT rather than EXPECT: it ends the test here, before the missing options would be
    // dereferenced.
    ASSERT_TRUE(parsed.options) << parsed.message;
    const CommandLine& options = *parsed.options;
    EXPECT_EQ(options.service, "http://127.0.0.1:4000/"); // the base ends with a slash
    EXPECT_EQ(options.roomId, "7");
    EXPECT_EQ(options.cameras, 2);
    EXPECT_EQ(options.cpuArchitecture, "ARM");
    EXPECT_EQ(options.width, 480);
    EXPECT_EQ(options.height, 800);
    EXPECT_EQ(options.drive, "s.txt");
    EXPECT_EQ(options.trace, "t.jsonl");
    EXPECT_EQ(options.settingsDir, "/tmp/s");
    EXPECT_TRUE(options.exitWhenReady);
    EXPECT_EQ(options.rejoin, true);
    EXPECT_FALSE(options.probeConference);
    EXPECT_EQ(options.toolkitArguments, (std::vector<std::string> { "-platform", "offscreen", "-reverse" }));

    const auto defaults = parseCommandLine({});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->service, "http://127.0.0.1:8080/");
    EXPECT_FALSE(defaults.options->roomId);
    EXPECT_EQ(defaults.options->width, 540);
    // rejoin has three states: not chosen, true and false. The default must be told apart from
    // --no-rejoin, which is an explicit false.
    EXPECT_FALSE(defaults.options->rejoin) << "unchosen: the platform decides";
    const auto off = parseCommandLine({ "--no-rejoin" });
    ASSERT_TRUE(off.options);
    EXPECT_EQ(off.options->rejoin, false);
}

TEST(CommandLine, WrongUseIsOneClearLineAndExitTwo)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* message; // contained in the message
    };
    // The rows cover an unknown option, a missing value, a number with a letter behind it, values
    // outside the range, a zero width in an otherwise well-formed size, a stray word and two
    // options that contradict each other.
    const Case cases[] = {
        { { "--bogus" }, "--bogus" },
        { { "--roomid", "7a" }, "--roomid needs a room number" },
        { { "--roomid" }, "--roomid" },
        { { "--cameras", "0" }, "--cameras needs a number from 1 to 8" },
        { { "--cameras", "two" }, "--cameras needs a number from 1 to 8" },
        { { "--camera", "webcam" }, "--camera is system or synthetic" },
        { { "--screenshot-after", "soon" }, "--screenshot-after needs a number of milliseconds" },
        { { "--size", "480" }, "--size needs WIDTHxHEIGHT" },
        { { "--size", "0x800" }, "--size needs WIDTHxHEIGHT" },
        { { "--probe-conference", "--password", "secret" }, "visible to every user of the machine" },
        { { "stray" }, "stray" },
        { { "--rejoin", "--no-rejoin" }, "excludes" },
    };
    for (const Case& c : cases) {
        const auto parsed = parseCommandLine(c.arguments);
        // The expected fragment is printed on failure because it tells which row of the table
        // failed.
        EXPECT_FALSE(parsed.options) << c.message;
        EXPECT_EQ(parsed.exitCode, 2) << c.message;
        EXPECT_NE(parsed.message.find(c.message), std::string::npos) << parsed.message;
        // Runs for each row but matters for the one that passes "secret" as a password: the
        // refusal must not echo it to a terminal or log.
        EXPECT_EQ(parsed.message.find("secret"), std::string::npos) << "a password is never repeated";
    }
}

TEST(CommandLine, HelpListsTheOptionsAndExitsZero)
{
    // Help also yields no options, so a caller tells it from wrong use by the exit code.
    const auto parsed = parseCommandLine({ "--help" });
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exitCode, 0);
    // A selection of the options, not the full list; a new one is checked only once it is added
    // here.
    for (const char* option : { "--service", "--drive", "--dump-scene", "--trace", "--cameras", "--cpu-architecture",
             "--probe-conference", "--password-file" })
        EXPECT_NE(parsed.message.find(option), std::string::npos) << option;
    // And the steps a --drive script may use.
    for (const char* step : { "tap NAME", "wait-text TEXT [MS]", "drag NAME DX DY [MS]", "scroll-to TEXT [MS]" })
        EXPECT_NE(parsed.message.find(step), std::string::npos) << step;
}

} // namespace
} // namespace quillo
