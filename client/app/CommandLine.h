#pragma once
// CommandLine: every option of the `quillo` executable, read in one place. main() parses the
// arguments once and hands the parts on: the platform's choices, the shell's options, the test
// and tool modes. Single-dash options (-platform offscreen, -style …) belong to Qt and pass.
//
// To add an option: a field here, one line in CommandLine.cpp's option table, and its use
// where the program is put together (main.cpp, Application.cpp).

#include <optional>
#include <string>
#include <vector>

namespace quillo {

struct CommandLine {
    // ── the program ──
    std::string service { "http://127.0.0.1:8080/" }; // where xml/data.xml lies
    std::optional<std::string> roomId; // the room to enter (a launch parameter)
    std::string adUnit, secondAdUnit;
    std::string settingsDir; // "" = the platform's settings
    std::string camera { "system" }; // "system" or "synthetic"
    std::string microphone { "system" }; // "system" or "synthetic"
    int cameras { 0 }; // N synthetic cameras (0: as `camera` says)
    std::string cpuArchitecture; // reported instead of the real one ("ARM")
    int width { 540 }, height { 960 }; // the window and stage
    std::optional<bool> rejoin; // after a lost connection, sign in again; unset: on phones (ARM)
    std::string caFile; // extra CA certificates for HTTPS and RTMPS
    std::string theme; // "standard" or "high-contrast"; "" = as last chosen (a setting)
    double textSize { 0 }; // 1 to 2; 0 = as last chosen (a setting)

    // ── test and tool modes ──
    std::string screenshot; // write the stage as PNG after the first frame, then exit
    int screenshotAfterMs { 0 };
    std::string dumpScene; // write the shown tree as JSON after the first frame, then exit
    std::string screenFile; // write the stage as PNG once a second
    bool dumpWithScreenshots { false }; // each --drive screenshot FILE.png also writes FILE.json
    std::string drive; // run this script after the first frame, then exit
    std::string trace; // JSON lines of routed events, remote calls and callbacks
    bool exitWhenReady { false };
    bool demoWidgets { false };

    // ── quillo --probe-conference ──
    bool probeConference { false };
    std::string user;
    std::string passwordFile;

    // The Qt options that were passed on (for QGuiApplication, which reads argv itself).
    std::vector<std::string> toolkitArguments;
};

struct CommandLineResult {
    std::optional<CommandLine> options; // null: print `message` and exit with `exitCode`
    int exitCode { 0 }; // 0 after --help, 2 for a usage error
    std::string message;
};

// `arguments` are those after the program name.
CommandLineResult parseCommandLine(const std::vector<std::string>& arguments);

} // namespace quillo
