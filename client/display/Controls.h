#pragma once
// Controls: the display tree as a person who cannot see or touch the screen meets it — the
// shown controls, what each one is (its role), what it is called and how it is worked without
// a finger. The keyboard (display/Focus.h) and the screen reader's bridge (client/qt) walk the
// tree through these functions, so both see the same controls under the same names.
//
//  - A button is a Button, or a clip named "…_btn" that listens for presses or clicks; its
//    texts are its name, not controls of their own. An enabled button is worked by a tap at
//    the centre of what shows of it (the same press a finger makes).
//  - An input is an input text field; a text is any other text field that shows some text.
//  - A list is a ScrollView; its rows are list items, worked by choosing them as a tap does.
//    A row's texts are its name.
//  - A video is a video surface (an image).
//  - A dialog is a panel or form that covers the screen, an alert one that asks for an answer
//    now (an incoming call): clips known by instance name (display/ControlNames.cpp). Their
//    controls are theirs; an alert's name is its texts.
// Everything else (shapes, bitmaps, plain clips) is structure and is walked through.

#include "display/DisplayObject.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillo {

class ScrollView;

enum class ControlRole { None, Button, Input, Text, RowList, Row, Video, Dialog, Alert, Slider };

// A slider: a clip whose value (0 to 1) the user moves with a finger. Its owner says how to
// read it and how a user's step sets it (as the end of a drag would), so that the keyboard and
// a reader can move it too. The slider is one while the returned registration lives (the
// owner keeps it beside the clip).
struct SliderAccess {
    std::function<double()> value;
    std::function<void(double)> set; // a value in [0, 1], chosen by the user
    double step { 0.1 };
};
class SliderRegistration {
public:
    SliderRegistration() = default;
    explicit SliderRegistration(const DisplayObject* clip)
        : m_clip(clip)
    {
    }
    SliderRegistration(SliderRegistration&& other) noexcept
        : m_clip(std::exchange(other.m_clip, nullptr))
    {
    }
    SliderRegistration& operator=(SliderRegistration&& other) noexcept;
    ~SliderRegistration();

private:
    const DisplayObject* m_clip { nullptr };
};
[[nodiscard]] SliderRegistration makeSlider(const DisplayObject& clip, SliderAccess access);
// The slider's access, or null for anything else.
const SliderAccess* sliderOf(const DisplayObject& object);
// Moves a slider by `steps` of its step, clamped to [0, 1]; false for anything else.
bool stepSlider(const DisplayObject& object, int steps);

// What `object` is as a control (None: structure only). A row is only known from its list.
ControlRole controlRole(const DisplayObject& object);

// The object and every clip above it are visible and in frame, and it is on a stage.
bool shownOnStage(const DisplayObject& object);

// The part of the object that shows (its global bounds cut by the clips above it and by the
// stage), or nothing when none of it does.
std::optional<Rect> shownRect(const DisplayObject& object);

// Whether a press at the centre of what shows of the control reaches it (nothing covers it).
bool reachable(const DisplayObject& object);

// One shown control as a walk meets it.
struct ControlEntry {
    std::shared_ptr<DisplayObject> object;
    ControlRole role { ControlRole::None };
    // The list a row belongs to (and its index there); null for other controls.
    std::shared_ptr<DisplayObject> list;
    std::size_t row { 0 };
    // A row that lies outside its list's view is listed (a reader may ask for it) but hidden.
    bool hidden { false };
    // The index (in the same walk) of the dialog, alert or list that holds it, or -1.
    int parent { -1 };
};

// Every control under `root` in tree order (back to front), shown ones only; a list's rows
// follow the list, every row, in view or not.
std::vector<ControlEntry> shownControls(const DisplayObject& root);

// The list a row object belongs to, as a scroll view, and the row's index; null if none.
ScrollView* listOfRow(const DisplayObject& object, std::size_t* index = nullptr);

// The name a reader says: an input's instance name told as words unless it is known, a text's
// text, a button's or a row's texts, else the name of the control from the table of icon-only
// controls, else its instance name as words ("room_users_btn" → "room users").
std::string controlName(const DisplayObject& object);
// The icon-only controls' names by instance name ("send_btn" → "send"), or "".
std::string knownControlName(const DisplayObject& control);
// Dialog or Alert for the clips that are one (by instance name), else None.
ControlRole knownGroupRole(std::string_view instanceName);

// Works the control as a press would: a button is tapped at its centre, an input takes the
// focus, a row is chosen. False when it cannot be worked now (hidden, covered, disabled).
bool activateControl(DisplayObject& object);

} // namespace quillo
