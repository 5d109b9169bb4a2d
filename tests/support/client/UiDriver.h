#pragma once
// UiDriver: works a screen the way a user does — taps and types on named controls of the
// display tree. Controls are found by name among the objects that are shown (the object and
// every clip above it visible); where two shown controls share a name, the topmost wins.
// A tap goes through the stage's hit test at the control's centre, so a control covered by
// another one cannot be tapped. Every failure throws UiDriverError naming the control.

#include "display/DisplayObject.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillo {
class Stage;
class TextField;
}

namespace quillo::test {

class UiDriverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UiDriver {
public:
    explicit UiDriver(Stage& stage) : m_stage(stage) { }

    // The topmost shown object of that name, or null.
    std::shared_ptr<DisplayObject> find(std::string_view name) const;
    bool isShown(std::string_view name) const { return find(name) != nullptr; }

    // Presses and releases the pointer at the control's centre.
    void tap(std::string_view name);
    // Taps the input to focus it, clears it with Backspace and types `text`.
    void type(std::string_view name, std::string_view text);
    // A key (char code, key code) to the focused object; Enter by default.
    void pressKey(std::uint32_t charCode = 13, std::uint32_t keyCode = 13);
    // The text of a shown text field or input.
    std::string text(std::string_view name) const;

private:
    std::shared_ptr<DisplayObject> require(std::string_view name) const;
    std::shared_ptr<TextField> requireText(std::string_view name) const;

    Stage& m_stage;
};

} // namespace quillo::test
