#pragma once
// DriveScript: the steps of `quillo --drive SCRIPT`, one a line.
//
//   # a comment (a word starting with # outside quotes ends the line)
//   tap login_btn
//   type username_txt "anna maria"     (a "double-quoted" argument may hold blanks; \" and \\ inside)
//   wait-text "online: 2" 15000
//
// Steps and their arguments:
//   tap NAME · tap-text TEXT · hold NAME MS · type NAME TEXT · key KEY
//   (KEY: enter, tab, space, escape, backspace, up, down, left, right, back, home or a letter or
//   digit, after any of ctrl+, shift+, alt+: "shift+tab", "ctrl+d")
//   write TEXT   (key presses, one a character, to whatever has the keyboard focus)
//   tab-to NAME · tab-to-text TEXT  (Tab until the focus is on NAME, or on a control whose
//     spoken name contains TEXT; fails after a whole round without it)
//   wait-shown NAME [MS] · wait-gone NAME [MS] · wait-text TEXT [MS] · wait-focus NAME [MS]
//   wait-focus-text TEXT [MS]   (the focused control's spoken name contains TEXT)
//   (MS: default 10000)
//   screenshot FILE · dump FILE · resize W H · sleep MS
//   network-change · background · foreground · quit
//   drag NAME DX DY [MS]   press at the centre of what shows of NAME, move by (DX, DY) pixels
//                          in small real moves over MS (default 300), release — a finger's drag, through
//                          whatever follows it (touch lists, kinetic scrollers)
//   scroll-to TEXT [MS]    drag the shown touch list that holds a row whose text contains TEXT
//                          (in view or not), one drag of MS (default 300) at a time, until that
//                          row is wholly inside the list's view and the list has come to rest;
//                          fails with the reason when no list holds it (after 10 s, so rows
//                          still loading count), when the list never settles (5 s after a
//                          drag) or does not move under the finger
//   wait-sound NAME [MS] · wait-no-sound [MS]   (the ear: NAME is Telephone, telephonWaitSound or
//     telephonHangupSound; wait-sound is met by a tone playing now or started since the step
//     before it began, so a tone played once by a tap is still heard by the wait after the tap;
//     wait-no-sound by silence — every looped tone stopped and every once-played one over)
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
    int line { 0 }; // 1-based, in the script
    std::string source; // the line as written, without surrounding blanks
    std::string command; // "tap", "wait-shown", …
    std::vector<std::string> args;
    int ms { 0 }; // waits (their bound), sleep, hold (how long the press rests)
    int width { 0 }, height { 0 }; // resize
    int dx { 0 }, dy { 0 }; // drag
};

struct DriveScript {
    static constexpr std::size_t kMaxBytes = 1 << 20;
    static constexpr std::size_t kMaxLineBytes = 8 << 10;
    static constexpr std::size_t kMaxSteps = 10000;
    static constexpr int kDefaultWaitMs = 10000;
    static constexpr int kDefaultDragMs = 300; // drag and scroll-to: one drag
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

// Every step a script may use, one usage a line ("tap NAME", "drag NAME DX DY [MS]", …), for
// the program's help.
std::string driveStepUsages();

// The words of one line: blanks separate them, quotes group them; null (with `error` set) for
// an unterminated quote.
std::optional<std::vector<std::string>> splitScriptWords(std::string_view line, std::string& error);

} // namespace quillo
