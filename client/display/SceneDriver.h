#pragma once
// SceneDriver: works a stage the way a user does — finds shown controls by instance name or
// by their visible text, taps them through the stage's hit test and types into inputs. The
// in-process tests and `quillo --drive` use this one implementation.
//
// Finding: only objects that are shown count (the object and every clip above it visible and
// in frame); where several match, the topmost wins (the one drawn last). A name may be a dotted
// path of instance names ("wall_layout.close_btn"): the last name is the object's own, the
// earlier ones name clips above it, in order, each somewhere above the next (unnamed or other
// clips in between are allowed).
//
// Tapping presses and releases the pointer at the control's centre. The tap counts only when
// the hit test there lands on the control, inside it, or on a clip beneath it that holds it
// (the row behind a label); a control covered by another one, cut off by a clip's rectangle or
// off the stage cannot be tapped. Every failure throws SceneDriverError with the reason.

#include "display/DisplayObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillo {

class ScrollView;
class Stage;
class TextField;

class SceneDriverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A row of a scroll view found by its text (SceneDriver::findRowText).
struct ScrollRow {
    std::shared_ptr<DisplayObject> list; // the scroll view as a display object
    const ScrollView* view { nullptr }; // the same object
    std::size_t index { 0 }; // the row's index in it
};

// A key as the stage receives it.
struct KeyStroke {
    std::uint32_t charCode { 0 };
    std::uint32_t keyCode { 0 };
    unsigned modifiers { 0 }; // KeyModifier bits
};

class SceneDriver {
public:
    explicit SceneDriver(Stage& stage)
        : m_stage(stage)
    {
    }

    Stage& stage() const { return m_stage; }

    // The topmost shown object of that name or dotted path, or null.
    std::shared_ptr<DisplayObject> find(std::string_view path) const;
    bool isShown(std::string_view path) const { return find(path) != nullptr; }
    // The topmost shown object whose visible text is exactly `text`, or null.
    std::shared_ptr<DisplayObject> findText(std::string_view text) const;
    // Whether some shown text contains `text`.
    bool showsTextContaining(std::string_view text) const;

    // Presses and releases the pointer at the control's centre.
    void tap(std::string_view path);
    // The same on the topmost shown object whose visible text is `text`.
    void tapText(std::string_view text);
    // The two halves of a tap, for a press that lasts (a finger rests a moment; a touch list
    // takes a row only from a press held for a few frames): press() checks the control as
    // tap() does and puts the pointer down at its centre, which it returns; release() lifts it.
    Point press(std::string_view path);
    Point pressText(std::string_view text);
    void release(Point at);
    // Taps the input to focus it, clears it with Backspace and types `text`.
    void type(std::string_view path, std::string_view text);
    // A key to the focused object (or the stage when nothing has the focus); Enter by default.
    void pressKey(std::uint32_t charCode = 13, std::uint32_t keyCode = 13, unsigned modifiers = 0);
    // Types `utf8` as key presses, one a character, into whatever has the focus.
    void writeKeys(std::string_view utf8);
    // Whether the keyboard focus is on the topmost shown control of that name or path.
    bool focusIs(std::string_view path) const;
    // Whether what a reader says for the focused control (display/Controls.h) contains `text`.
    bool focusSays(std::string_view text) const;
    // Presses Tab until the focus is on that control (tabTo) or on one whose name contains
    // `text` (tabToText); throws when a whole round of the controls passes without it.
    void tabTo(std::string_view path);
    void tabToText(std::string_view text);
    // The keys a script may name: enter, back, home, backspace, escape, tab, space, up, down,
    // left, right, and ctrl+, shift+ or alt+ before one of them or a letter or digit
    // ("shift+tab", "ctrl+enter", "ctrl+d").
    static std::optional<KeyStroke> keyNamed(std::string_view name);
    // The topmost shown scroll view holding a row with a text that contains `text`, whether the
    // row lies in the view now or not (a row's own hidden parts do not count), or nothing.
    std::optional<ScrollRow> findRowText(std::string_view text) const;
    // The part of a row's scroll view that lies on the stage, and the row's place, in stage
    // coordinates.
    Rect viewOnStage(const ScrollRow& row) const;
    static Rect rowOnStage(const ScrollRow& row);
    // Whether the row lies wholly inside that part of its list's view.
    bool rowInView(const ScrollRow& row) const;
    // Whether a press at `at` (stage coordinates) reaches `object` (it, something inside it or a
    // clip holding it is hit there); throws with the reason naming `what` otherwise.
    void checkReaches(const std::shared_ptr<DisplayObject>& object, Point at, const std::string& what) const;
    // The centre of what shows of a control (its bounds cut by the clips above it and by the
    // stage), checked as for a tap (throws the same reasons).
    Point centreOf(std::string_view path) const;

    // The text of a shown text field or input.
    std::string text(std::string_view path) const;

    // "a.b.c": the instance names from below the stage down to `object` ("<unnamed>" for none).
    static std::string pathOf(const DisplayObject* object);

private:
    std::shared_ptr<DisplayObject> require(std::string_view path) const;
    std::shared_ptr<TextField> requireText(std::string_view path) const;
    Point pressObject(const std::shared_ptr<DisplayObject>& control, const std::string& what);
    void tabUntil(const std::function<bool()>& reached, const std::string& what);

    Stage& m_stage;
};

} // namespace quillo
