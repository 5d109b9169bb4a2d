#pragma once
// DriveScript: the steps of `quillo --drive SCRIPT`, one a line.
//
//   # a comment (a word starting with # outside quotes ends the line)
//   tap login_btn
//   type username_txt "anna maria"     (a "double-quoted" argument may hold blanks; \" and \\ inside)
//   wait-text "online: 2" 15000
//
// Steps and their arguments:
//   tap NAME · tap-text TEXT · hold NAME MS · type NAME TEXT · key enter|back|home|backspace|escape
//   wait-shown NAME [MS] · wait-gone NAME [MS] · wait-text TEXT [MS]   (MS: default 10000)
//   screenshot FILE · dump FILE · resize W H · sleep MS
//   network-change · background · foreground · quit
// NAME may be a dotted path of instance names (wall_layout.close_btn).
//
// The whole script is read before anything runs: an unknown step, a missing or extra argument,
// a bad number or an unterminated quote is an error naming its line. Scripts are bounded
// (kMaxBytes, kMaxLineBytes, kMaxSteps); every wait is bounded by kMaxWaitMs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

struct DriveStep {
    int line { 0 };              // 1-based, in the script
    std::string source;          // the line as written, without surrounding blanks
    std::string command;         // "tap", "wait-shown", …
    std::vector<std::string> args;
    int ms { 0 };                // waits (their bound), sleep, hold (how long the press rests)
    int width { 0 }, height { 0 }; // resize
};

struct DriveScript {
    static constexpr std::size_t kMaxBytes = 1 << 20;
    static constexpr std::size_t kMaxLineBytes = 8 << 10;
    static constexpr std::size_t kMaxSteps = 10000;
    static constexpr int kDefaultWaitMs = 10000;
    static constexpr int kMaxWaitMs = 600000;
    static constexpr int kMaxSize = 16384;

    std::vector<DriveStep> steps;
};

struct DriveScriptError {
    int line { 0 }; // 0: the script as a whole
    std::string message;
};

struct ParsedDriveScript {
    std::optional<DriveScript> script;
    DriveScriptError error; // when there is no script
};

ParsedDriveScript parseDriveScript(std::string_view text);

// The words of one line: blanks separate them, quotes group them; null (with `error` set) for
// an unterminated quote.
std::optional<std::vector<std::string>> splitScriptWords(std::string_view line, std::string& error);

} // namespace quillo
