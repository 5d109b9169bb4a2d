/*
 * Turns the argument list into a CommandLine, or into an exit code and a text when the program
 * should stop instead. Qt's single-dash arguments are set aside first, and CLI11 parses the rest.
 * Some options are written straight into the result; others land in local strings that are checked
 * after parsing, so a bad value gets a message of its own. The first failing check ends the
 * function with code 2, while a request for help ends it with code 0.
 */
#include "app/CommandLine.h"

#include "app/DriveScript.h"
#include "app/Shortcuts.h"
#include "display/Theme.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace quillo {

namespace {

// Qt's own options that take a value (QGuiApplication's documented command-line options).
constexpr std::array<std::string_view, 9> kToolkitOptionsWithValue {
    "-platform",
    "-platformpluginpath",
    "-platformtheme",
    "-plugin",
    "-qwindowgeometry",
    "-qwindowtitle",
    "-qwindowicon",
    "-style",
    "-stylesheet",
};

// The second character decides: "-style" goes to Qt, "--size" stays with the program, and a lone
// "-" stays too because it is too short. An option of the program therefore needs two dashes to
// reach CLI11.
bool isToolkitOption(const std::string& argument)
{
    return argument.size() > 1 && argument[0] == '-' && argument[1] != '-';
}

// Accepts the text only if all of it is one decimal number within low and high, both included. On
// failure value is left untouched, so the caller's default survives.
bool wholeNumber(const std::string& text, int low, int high, int& value)
{
    int read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    // from_chars stops at the first character it can't use, so "12px" reads as 12 and is refused
    // only because end falls short of the text's end. A number too large for int comes back as an
    // error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || read < low || read > high)
        return false;
    value = read;
    return true;
}

// Splits at the first lower-case x: "480x800" gives 480 and 800, while "480x800x2" fails because
// "800x2" isn't a number. The outputs are written only once both halves have passed, so a bad
// height can't leave a new width behind.
bool readSize(const std::string& text, int& width, int& height)
{
    const auto x = text.find('x');
    if (x == std::string::npos)
        return false;
    int w = 0, h = 0;
    if (!wholeNumber(text.substr(0, x), 1, 16384, w) || !wholeNumber(text.substr(x + 1), 1, 16384, h))
        return false;
    width = w;
    height = h;
    return true;
}

} // namespace

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine options;
    std::vector<std::string> ours;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!isToolkitOption(arguments[i])) {
            ours.push_back(arguments[i]);
            continue;
        }
        options.toolkitArguments.push_back(arguments[i]);
        // Compares the whole argument, so "-style=fusion" isn't found and moves alone, while
        // "-style" takes the argument after it along.
        const bool takesValue = std::find(kToolkitOptionsWithValue.begin(), kToolkitOptionsWithValue.end(), arguments[i])
            != kToolkitOptionsWithValue.end();
        // The extra increment skips the value in the outer loop; otherwise "fusion" after "-style"
        // would reach CLI11 as a stray argument.
        if (takesValue && i + 1 < arguments.size())
            options.toolkitArguments.push_back(arguments[++i]);
    }

    // CLI11 keeps references to the bound variables and fills them during parse, so the locals
    // declared between the options must live until then.
    CLI::App app { "Quillo video chat", "quillo" };
    app.get_formatter()->column_width(34);
    app.add_option("--service", options.service, "The service's base address (where xml/data.xml lies)")->type_name("URL");
    std::string room;
    app.add_option("--roomid", room, "The room to enter")->type_name("N");
    app.add_option("--ad-unit", options.adUnit, "The advertising banner's first unit identifier")->type_name("ID");
    app.add_option("--ad-unit-2", options.secondAdUnit, "The advertising banner's second unit identifier")->type_name("ID");
    app.add_option("--ca-file", options.caFile,
           "Trust the CA certificates in FILE (PEM) too, beside the system's, for https:// and rtmps:// servers")
        ->type_name("FILE");
    app.add_option("--settings-dir", options.settingsDir, "Keep the settings stores in DIR")->type_name("DIR");
    app.add_option("--camera", options.camera, "Use the system's cameras or a synthetic one")->type_name("system|synthetic");
    app.add_option("--microphone", options.microphone, "Use the system's microphone or a synthetic one")
        ->type_name("system|synthetic");
    std::string cameras;
    app.add_option("--cameras", cameras, "N synthetic cameras, 1 to 8 (to switch between)")->type_name("N");
    app.add_option("--cpu-architecture", options.cpuArchitecture, "Report this processor architecture (tests: ARM)")
        ->type_name("NAME");
    app.add_option(
           "--theme", options.theme, "Paint in the standard colours or in high contrast (kept as the setting for the next runs)")
        ->type_name("standard|high-contrast");
    std::string textSize;
    app.add_option("--text-size", textSize,
           "Show texts, and the controls around them, F times larger: 1 to 2 (kept as the setting for the next runs)")
        ->type_name("F");
    bool rejoin = false;
    bool noRejoin = false;
    // Kept so that --no-rejoin can exclude it; giving both flags is a parse error.
    CLI::Option* rejoinFlag = app.add_flag(
        "--rejoin", rejoin, "After a lost connection, sign in again and re-enter the last room (the default on ARM phones)");
    app.add_flag("--no-rejoin", noRejoin, "After a lost connection, wait for the user (the default elsewhere)")
        ->excludes(rejoinFlag);
    std::string size;
    app.add_option("--size", size, "The window's size")->type_name("WxH");
    app.add_option("--screenshot", options.screenshot, "Write the stage to FILE (PNG) after the first frame and exit")
        ->type_name("FILE");
    std::string screenshotAfter;
    app.add_option("--screenshot-after", screenshotAfter, "Wait MS after the first frame before --screenshot or --dump-scene")
        ->type_name("MS");
    app.add_option(
           "--dump-scene", options.dumpScene, "Write the shown display tree to FILE (JSON) after the first frame and exit")
        ->type_name("FILE");
    app.add_option("--screen-file", options.screenFile, "Write the stage to FILE (PNG) once a second")->type_name("FILE");
    app.add_flag("--dump-with-screenshots", options.dumpWithScreenshots,
        "With --drive: each screenshot FILE.png also writes the shown tree to FILE.json");
    app.add_option("--drive", options.drive, "Run the steps of SCRIPT after the first frame, then exit")->type_name("SCRIPT");
    app.footer(keyboardHelp()
        + "\nSteps of a --drive script, one a line (MS: milliseconds; waits default to 10000, drags to 300):\n"
        + driveStepUsages());
    app.add_option("--trace", options.trace,
           "Write routed events, remote calls and callbacks, and the tones played, to FILE (JSON lines)")
        ->type_name("FILE");
    app.add_flag("--exit-when-ready", options.exitWhenReady, "Print \"quillo: login form ready\" once it is, then exit");
    app.add_flag("--demo-widgets", options.demoWidgets, "Show the touch widgets on their own");
    app.add_flag("--probe-conference", options.probeConference, "Sign in, list a room's participants and exit");
    app.add_option("--user", options.user, "--probe-conference: the user to sign in as")->type_name("NAME");
    app.add_option("--password-file", options.passwordFile, "--probe-conference: the password is this file's first line")
        ->type_name("FILE");
    // Never an argument, where every user of the machine could read it: say so instead.
    std::string password;
    // The empty group hides the option from the help text, yet it is still parsed, so the check
    // after parsing can answer with its own message rather than an unknown-option error.
    app.add_option("--password", password)->group("");

    // CLI11 wants the arguments last to first.
    std::vector<std::string> reversed(ours.rbegin(), ours.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so it has to be caught first; in the other order,
        // asking for help would end with code 2.
        return { std::nullopt, 0, app.help() };
    } catch (const CLI::ParseError& error) {
        return { std::nullopt, 2, error.what() };
    }
    if (app.count("--password"))
        return { std::nullopt, 2,
            "a password on the command line is visible to every user of the machine; use --password-file F or QUILLO_PASSWORD" };
    // With neither flag, options.rejoin stays as it was, leaving the choice to the default. With
    // --no-rejoin alone, rejoin is still false, and that is the value stored.
    if (rejoin || noRejoin)
        options.rejoin = rejoin;
    if (app.count("--roomid")) {
        // The room stays a string of digits. Eighteen of them at most keeps the number within a
        // signed 64-bit integer.
        if (room.empty() || room.size() > 18 || room.find_first_not_of("0123456789") != std::string::npos)
            return { std::nullopt, 2, "--roomid needs a room number" };
        options.roomId = room;
    }
    // Runs even when neither option was given, so the defaults in CommandLine must also be one of
    // these two words. The pointer comparison picks the option's name for the message.
    for (const std::string* device : { &options.camera, &options.microphone }) {
        if (*device != "system" && *device != "synthetic")
            return { std::nullopt, 2,
                (device == &options.camera ? "--camera" : "--microphone") + std::string(" is system or synthetic") };
    }
    // Without the count test, an absent option would leave an empty string, which wholeNumber
    // refuses, and every run without --cameras would fail.
    if (app.count("--cameras") && !wholeNumber(cameras, 1, 8, options.cameras))
        return { std::nullopt, 2, "--cameras needs a number from 1 to 8" };
    if (app.count("--screenshot-after") && !wholeNumber(screenshotAfter, 0, 600000, options.screenshotAfterMs))
        return { std::nullopt, 2, "--screenshot-after needs a number of milliseconds" };
    // Tests the string rather than the count, so an empty --size is treated as absent and the
    // default size stays.
    if (!size.empty() && !readSize(size, options.width, options.height))
        return { std::nullopt, 2, "--size needs WIDTHxHEIGHT in pixels, e.g. 480x800" };
    if (app.count("--text-size")) {
        double factor = 0;
        const auto [end, error] = std::from_chars(textSize.data(), textSize.data() + textSize.size(), factor);
        // The range test is written as a negation so that "nan", which from_chars accepts, is
        // refused too: each comparison with it is false. "1.5" passes, "1.5x" and "2.1" don't.
        if (textSize.empty() || error != std::errc() || end != textSize.data() + textSize.size() || !(factor >= 1 && factor <= 2))
            return { std::nullopt, 2, "--text-size needs a factor from 1 to 2, e.g. 1.5" };
        options.textSize = factor;
    }
    if (!options.theme.empty() && !themeNamed(options.theme))
        return { std::nullopt, 2, "--theme is standard or high-contrast" };
    // File names can then be appended directly: "base/app" becomes "base/app/", and a base that
    // already ends in a slash is unchanged.
    if (!options.service.ends_with('/'))
        options.service += '/';
    // Help also returns code 0, so only the filled first member tells a caller to go on.
    return { std::move(options), 0, {} };
}

} // namespace quillo
