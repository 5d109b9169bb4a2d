/*
 * Turns script text into checked steps without running any of them. parseDriveScript() cuts the
 * text into lines, splitScriptWords() cuts each line into words, and completeStep() checks them
 * against kForms and fills in the step's numbers. The checking helpers report a problem as a
 * message, with an empty string for success, and the parser adds the line number. The first
 * problem ends the parse, so a result holds either the whole script or one error.
 */
#include "app/DriveScript.h"

#include "display/SceneDriver.h"
#include "platform/Sounds.h"

#include <charconv>

namespace quillo {

namespace {

// The argument counts leave out the command word itself. The usage text serves both the error
// messages and the program's help.
struct StepForm {
    const char* command;
    std::size_t minArgs;
    std::size_t maxArgs;
    const char* usage;
};

// Lookup, argument counts and help all read this table. A new command with numbers also needs a
// branch in completeStep(), except that a name starting with "wait-" gets its optional second
// argument read as MS.
constexpr StepForm kForms[] = {
    { "tap", 1, 1, "tap NAME" },
    { "tap-text", 1, 1, "tap-text TEXT" },
    { "hold", 2, 2, "hold NAME MS" },
    { "type", 2, 2, "type NAME TEXT" },
    { "key", 1, 1, "key [ctrl+|shift+|alt+]enter|tab|space|escape|backspace|up|down|left|right|back|home|LETTER" },
    { "write", 1, 1, "write TEXT" },
    { "tab-to", 1, 1, "tab-to NAME" },
    { "tab-to-text", 1, 1, "tab-to-text TEXT" },
    { "wait-focus", 1, 2, "wait-focus NAME [MS]" },
    { "wait-focus-text", 1, 2, "wait-focus-text TEXT [MS]" },
    { "wait-shown", 1, 2, "wait-shown NAME [MS]" },
    { "wait-gone", 1, 2, "wait-gone NAME [MS]" },
    { "wait-text", 1, 2, "wait-text TEXT [MS]" },
    { "screenshot", 1, 1, "screenshot FILE" },
    { "dump", 1, 1, "dump FILE" },
    { "resize", 2, 2, "resize W H" },
    { "sleep", 1, 1, "sleep MS" },
    { "network-change", 0, 0, "network-change" },
    { "background", 0, 0, "background" },
    { "foreground", 0, 0, "foreground" },
    { "quit", 0, 0, "quit" },
    { "wait-sound", 1, 2, "wait-sound NAME [MS]" },
    { "wait-no-sound", 0, 1, "wait-no-sound [MS]" },
    { "drag", 3, 4, "drag NAME DX DY [MS]" },
    { "scroll-to", 1, 2, "scroll-to TEXT [MS]" },
};

// Returns a pointer into the constant table, valid for the whole run, or null for an unknown
// command. The match is exact, so "Tap" is not "tap".
const StepForm* formOf(std::string_view command)
{
    for (const StepForm& form : kForms) {
        if (command == form.command)
            return &form;
    }
    return nullptr;
}

// The carriage return counts as a blank, so lines ending in CR LF read the same as those ending in
// LF.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The number must fill the whole text and lie within both bounds, which are included. "12x", "+5",
// " 5" and an empty text give null, as does a value too large for int; "-5" passes if `low` allows
// it.
std::optional<int> wholeNumber(const std::string& text, int low, int high)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::string trimmed(std::string_view line)
{
    std::size_t start = 0, end = line.size();
    while (start < end && isBlank(line[start]))
        ++start;
    while (end > start && isBlank(line[end - 1]))
        --end;
    return std::string(line.substr(start, end - start));
}

// The ear's steps: a known tone's name and the bound (wait-no-sound has only the bound).
std::string completeSoundStep(DriveStep& step, const StepForm& form)
{
    const bool named = step.command == "wait-sound";
    if (named) {
        const std::string& name = step.args[0];
        if (name != Sounds::RING && name != Sounds::WAIT && name != Sounds::HANGUP)
            return "unknown sound \"" + name + "\": " + Sounds::RING + ", " + Sounds::WAIT + " or " + Sounds::HANGUP;
    }
    step.ms = DriveScript::kDefaultWaitMs;
    // The bound is the second argument of wait-sound but the first of wait-no-sound, which takes
    // no name.
    const std::size_t msAt = named ? 1 : 0;
    if (step.args.size() > msAt) {
        auto ms = wholeNumber(step.args[msAt], 0, DriveScript::kMaxWaitMs);
        if (!ms)
            return "MS must be a whole number of milliseconds up to " + std::to_string(DriveScript::kMaxWaitMs) + ": "
                + form.usage;
        step.ms = *ms;
    }
    return {};
}

// The numbers of the finger's steps (drag, scroll-to); "" when they are well formed.
std::string completeGestureStep(DriveStep& step, const StepForm& form)
{
    const std::string msError = "MS must be a whole number of milliseconds up to " + std::to_string(DriveScript::kMaxWaitMs);
    // The optional MS comes last, after NAME DX DY for a drag and after TEXT for scroll-to.
    const std::size_t msAt = step.command == "drag" ? 3 : 1;
    step.ms = DriveScript::kDefaultDragMs;
    if (step.args.size() > msAt) {
        auto ms = wholeNumber(step.args[msAt], 0, DriveScript::kMaxWaitMs);
        if (!ms)
            return msError + ": " + form.usage;
        step.ms = *ms;
    }
    if (step.command == "drag") {
        // Negative distances are allowed here: they move the finger left or up.
        auto dx = wholeNumber(step.args[1], -DriveScript::kMaxSize, DriveScript::kMaxSize);
        auto dy = wholeNumber(step.args[2], -DriveScript::kMaxSize, DriveScript::kMaxSize);
        if (!dx || !dy)
            return "DX and DY must be whole numbers of pixels from -" + std::to_string(DriveScript::kMaxSize) + " to "
                + std::to_string(DriveScript::kMaxSize) + ": " + form.usage;
        step.dx = *dx;
        step.dy = *dy;
    }
    return {};
}

// Checks the arguments of one step and reads its numbers; "" when it is well formed.
std::string completeStep(DriveStep& step)
{
    const StepForm* form = formOf(step.command);
    if (!form)
        return "unknown step \"" + step.command + "\"";
    // The counts are checked before anything else reads the arguments, because the code below and
    // the two helpers index into them without a test of their own.
    if (step.args.size() < form->minArgs)
        return "missing argument: " + std::string(form->usage);
    if (step.args.size() > form->maxArgs)
        return "too many arguments: " + std::string(form->usage);
    // Must come before the general "wait-" branch, which would also match these names but looks
    // for MS only in a second argument. There the 500 of "wait-no-sound 500" would be ignored.
    if (step.command == "wait-sound" || step.command == "wait-no-sound")
        return completeSoundStep(step, *form);
    if (step.command == "key" && !SceneDriver::keyNamed(step.args[0]))
        return "unknown key \"" + step.args[0] + "\": " + form->usage;
    // Names, texts to find and files are never empty (type's TEXT may be: it clears the input).
    if (!step.args.empty() && step.args[0].empty() && step.command != "resize" && step.command != "sleep")
        return "empty argument: " + std::string(form->usage);
    // True only when the command begins with "wait-", as rfind() may match at position 0 alone.
    if (step.command.rfind("wait-", 0) == 0) {
        step.ms = DriveScript::kDefaultWaitMs;
        if (step.args.size() == 2) {
            auto ms = wholeNumber(step.args[1], 0, DriveScript::kMaxWaitMs);
            if (!ms)
                return "MS must be a whole number of milliseconds up to " + std::to_string(DriveScript::kMaxWaitMs);
            step.ms = *ms;
        }
    } else if (step.command == "hold") {
        // A hold lasts at least 1 ms, whereas a sleep or a wait may be 0.
        auto ms = wholeNumber(step.args[1], 1, DriveScript::kMaxWaitMs);
        if (!ms)
            return "MS must be a whole number of milliseconds from 1 to " + std::to_string(DriveScript::kMaxWaitMs);
        step.ms = *ms;
    } else if (step.command == "sleep") {
        auto ms = wholeNumber(step.args[0], 0, DriveScript::kMaxWaitMs);
        if (!ms)
            return "MS must be a whole number of milliseconds up to " + std::to_string(DriveScript::kMaxWaitMs);
        step.ms = *ms;
    } else if (step.command == "drag" || step.command == "scroll-to") {
        return completeGestureStep(step, *form);
    } else if (step.command == "resize") {
        auto width = wholeNumber(step.args[0], 1, DriveScript::kMaxSize);
        auto height = wholeNumber(step.args[1], 1, DriveScript::kMaxSize);
        if (!width || !height)
            return "W and H must be whole numbers of pixels from 1 to " + std::to_string(DriveScript::kMaxSize);
        step.width = *width;
        step.height = *height;
    }
    return {};
}

} // namespace

std::string driveStepUsages()
{
    std::string usages;
    for (const StepForm& form : kForms)
        usages += std::string("  ") + form.usage + "\n";
    return usages;
}

// Quotes may open anywhere in a word and are dropped from it, so ab"c d"e is the single word abc
// de. A line that is blank or only a comment gives an empty vector, which is not an error; `error`
// is written only when null is returned.
std::optional<std::vector<std::string>> splitScriptWords(std::string_view line, std::string& error)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        // A # counts as a comment only where a word would begin: room#2 stays one word.
        if (i == line.size() || line[i] == '#')
            break;
        std::string word;
        while (i < line.size() && !isBlank(line[i])) {
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            ++i; // the opening quote
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    c = line[i++];
                word += c;
            }
            if (!closed) {
                error = "unterminated quote";
                return std::nullopt;
            }
        }
        // Added even when empty, so that "" counts as an argument; type needs this to clear an
        // input.
        words.push_back(std::move(word));
    }
    return words;
}

ParsedDriveScript parseDriveScript(std::string_view text)
{
    if (text.size() > DriveScript::kMaxBytes)
        return { std::nullopt, { 0, "the script is longer than " + std::to_string(DriveScript::kMaxBytes) + " bytes" } };
    DriveScript script;
    int lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // Steps over the newline. After a last line without one, start ends up one past the size,
        // which the loop's `<` handles; a newline at the very end adds no further line.
        start = end + 1;
        ++lineNumber;
        if (line.size() > DriveScript::kMaxLineBytes)
            return { std::nullopt,
                { lineNumber, "the line is longer than " + std::to_string(DriveScript::kMaxLineBytes) + " bytes" } };
        if (line.find('\0') != std::string_view::npos)
            return { std::nullopt, { lineNumber, "the line holds a NUL byte" } };
        std::string error;
        auto words = splitScriptWords(line, error);
        if (!words)
            return { std::nullopt, { lineNumber, error } };
        // Blank and comment lines yield no step and do not count towards kMaxSteps, but they have
        // been numbered, so error lines match the text.
        if (words->empty())
            continue;
        // Checked before adding: step 10000 is accepted, and the next one is the error.
        if (script.steps.size() == DriveScript::kMaxSteps)
            return { std::nullopt, { lineNumber, "more than " + std::to_string(DriveScript::kMaxSteps) + " steps" } };
        DriveStep step;
        step.line = lineNumber;
        // A copy of its own, since `line` only views the caller's text. The finished steps do not
        // depend on that text staying alive.
        step.source = trimmed(line);
        step.command = std::move(words->front());
        // Moves the words after the command out of the vector; its first word was already taken by
        // the line above, and none is read again.
        step.args.assign(std::make_move_iterator(words->begin() + 1), std::make_move_iterator(words->end()));
        if (std::string problem = completeStep(step); !problem.empty())
            return { std::nullopt, { lineNumber, problem } };
        script.steps.push_back(std::move(step));
    }
    return { std::move(script), {} };
}

} // namespace quillo
