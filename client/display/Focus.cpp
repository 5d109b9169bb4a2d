/*
 * Moves the keyboard focus among the controls on a stage and works them by key. Keys arrive
 * through the stage's key hook in onKey, which tries shortcuts, then Tab, then the keys of the
 * focused slider, button or row. The stops are collected anew for each move, while the list from
 * the last key is kept with the focus's place in it. The per-frame repairFocus compares the two to
 * tell what opened or vanished since.
 */
#include "display/Focus.h"

#include "display/Button.h"
#include "display/SceneDriver.h"
#include "display/ScrollView.h"
#include "display/Stage.h"
#include "display/TextField.h"

#include <algorithm>

namespace quillo {

namespace {

bool isInput(const DisplayObject* object)
{
    const auto* field = dynamic_cast<const TextField*>(object);
    return field && field->isInput();
}

bool contains(const std::vector<std::shared_ptr<DisplayObject>>& stops, const DisplayObject* object)
{
    return std::any_of(stops.begin(), stops.end(), [object](const auto& stop) { return stop.get() == object; });
}

} // namespace

KeyboardNavigator::KeyboardNavigator(Stage& stage, std::vector<Shortcut> shortcuts)
    : m_stage(stage)
    , m_shortcuts(std::move(shortcuts))
{
    // The hook captures this, so the destructor has to clear it before the navigator is gone.
    m_stage.setKeyHook([this](const KeyEvent& key) { return onKey(key); });
    m_frames = m_stage.addEventListener(DisplayEventType::ENTER_FRAME, [this](const Event&) { repairFocus(); });
}

KeyboardNavigator::~KeyboardNavigator()
{
    m_stage.setKeyHook(nullptr);
}

std::shared_ptr<DisplayObject> KeyboardNavigator::stopFor(const ControlEntry& entry, const std::vector<ControlEntry>& all) const
{
    switch (entry.role) {
    case ControlRole::Button:
        if (auto* button = dynamic_cast<Button*>(entry.object.get()); button && !button->enabled())
            return nullptr;
        return reachable(*entry.object) ? entry.object : nullptr;
    case ControlRole::Input:
    case ControlRole::Slider:
        return reachable(*entry.object) ? entry.object : nullptr;
    case ControlRole::RowList: {
        // One stop for the list: the row that has the focus, else the first one in view.
        auto focused = m_stage.focus();
        std::shared_ptr<DisplayObject> first;
        for (const ControlEntry& row : all) {
            if (row.list != entry.object || row.hidden || !reachable(*row.object))
                continue;
            // The focused row wins even when it comes after the first usable one, so the loop
            // can't stop at the first.
            if (row.object == focused)
                return row.object;
            if (!first)
                first = row.object;
        }
        return first;
    }
    default:
        return nullptr;
    }
}

std::vector<std::shared_ptr<DisplayObject>> KeyboardNavigator::tabStops() const
{
    const auto all = shownControls(m_stage);
    std::vector<std::shared_ptr<DisplayObject>> stops;
    for (const ControlEntry& entry : all) {
        if (auto stop = stopFor(entry, all))
            stops.push_back(std::move(stop));
    }
    return stops;
}

void KeyboardNavigator::remember(const std::vector<std::shared_ptr<DisplayObject>>& stops, const DisplayObject* focused)
{
    // Held weakly, so that remembering a stop never keeps a removed control alive. If the focused
    // object is not among the stops, m_lastIndex keeps its old value.
    m_lastStops.assign(stops.begin(), stops.end());
    for (std::size_t i = 0; i < stops.size(); ++i) {
        if (stops[i].get() == focused)
            m_lastIndex = i;
    }
}

void KeyboardNavigator::focusControl(DisplayObject& control)
{
    m_stage.setFocus(&control);
    m_stage.setFocusVisible(true);
    // Lets repairFocus tell a focus set here from one that something else took.
    m_focused = control.weak_from_this();
    if (std::size_t index = 0; ScrollView* list = listOfRow(control, &index))
        list->revealScrollRow(index);
}

void KeyboardNavigator::moveFocus(bool forward)
{
    const auto stops = tabStops();
    if (stops.empty()) {
        m_stage.setFocus(nullptr);
        return;
    }
    auto focused = m_stage.focus();
    // A row of a list stands for its list's one stop.
    auto at = std::find(stops.begin(), stops.end(), focused);
    std::size_t next = 0;
    if (at != stops.end()) {
        const std::size_t index = static_cast<std::size_t>(at - stops.begin());
        // Adding the size before subtracting keeps the unsigned index from going below zero: with
        // 4 stops, back from 0 gives (0 + 3) % 4 = 3, and forward from 3 gives 4 % 4 = 0.
        next = forward ? (index + 1) % stops.size() : (index + stops.size() - 1) % stops.size();
    } else if (!forward) {
        // With the focus on no stop, Shift+Tab starts at the last one and Tab at the first.
        next = stops.size() - 1;
    }
    focusControl(*stops[next]);
    remember(stops, stops[next].get());
}

bool KeyboardNavigator::activate(DisplayObject& control)
{
    // The control's own action may drop it from the tree, and it is still used afterwards.
    auto keep = control.shared_from_this();
    const auto before = tabStops();
    // Taken before the control is worked, so that whatever the action opens counts as new in
    // repairFocus.
    remember(before, &control);
    const bool worked = activateControl(control);
    // A tap takes the focus off a button; give it back while the control is still there, so
    // that the next Tab goes on from here.
    if (worked && !isInput(&control)) {
        // Has to come before repairFocus, which does nothing while the focus is not visible.
        m_stage.setFocusVisible(true);
        const auto after = tabStops();
        if (contains(after, &control))
            focusControl(control);
        else
            repairFocus();
    }
    return worked;
}

bool KeyboardNavigator::moveInList(DisplayObject& row, int step)
{
    std::size_t index = 0;
    ScrollView* list = listOfRow(row, &index);
    if (!list)
        return false;
    // Signed, so that a step of -1 from row 0 gives -1 and is caught below instead of wrapping to
    // a huge index.
    const long long next = static_cast<long long>(index) + step;
    if (next < 0 || next >= static_cast<long long>(list->scrollRowCount()))
        return true; // the key is the list's even at its ends
    // Scrolls before the check below, so the row is judged where it ends up.
    list->revealScrollRow(static_cast<std::size_t>(next));
    if (const DisplayObject* target = list->scrollRow(static_cast<std::size_t>(next)); target && shownOnStage(*target))
        focusControl(const_cast<DisplayObject&>(*target));
    return true;
}

// Modifiers must match exactly: Ctrl+Shift+D does not run a Ctrl+D shortcut. The first matching
// entry decides, and once its control is reachable the key is used up whatever activate returns.
bool KeyboardNavigator::runShortcut(const KeyEvent& key)
{
    for (const Shortcut& shortcut : m_shortcuts) {
        if (shortcut.keyCode != key.keyCode() || shortcut.modifiers != key.modifiers())
            continue;
        auto control = SceneDriver(m_stage).find(shortcut.control);
        // The topmost one of that name that shows; a hidden one leaves the key to the tree.
        if (!control || !shownOnStage(*control) || !reachable(*control))
            return false;
        activate(*control);
        return true;
    }
    return false;
}

// Ctrl and Alt combinations go to the shortcuts alone, so Ctrl+Tab does not move the focus. Tab is
// handled before the input check, which lets it leave an input; other plain keys stay with the
// input.
bool KeyboardNavigator::onKey(const KeyEvent& key)
{
    if (key.ctrl() || (key.modifiers() & KeyModifier::ALT))
        return runShortcut(key);
    if (key.keyCode() == KeyCode::TAB) {
        moveFocus(!key.shift());
        return true;
    }
    auto focused = m_stage.focus();
    if (!focused || isInput(focused.get()))
        return false;
    if (sliderOf(*focused)) {
        const int step = key.keyCode() == KeyCode::RIGHT || key.keyCode() == KeyCode::UP ? 1
            : key.keyCode() == KeyCode::LEFT || key.keyCode() == KeyCode::DOWN           ? -1
                                                                                         : 0;
        // Keys other than the arrows give step 0 and go on to the tree, Enter and Space included.
        return step != 0 && stepSlider(*focused, step);
    }
    switch (key.keyCode()) {
    case KeyCode::ENTER:
    case KeyCode::SPACE:
        return activate(*focused);
    case KeyCode::UP:
        return moveInList(*focused, -1);
    case KeyCode::DOWN:
        return moveInList(*focused, 1);
    default:
        return false;
    }
}

void KeyboardNavigator::repairFocus()
{
    // Only the keyboard's focus moves on: after a press the pointer decides.
    if (!m_stage.focusVisible() || m_lastStops.empty())
        return;
    auto focused = m_stage.focus();
    // A null focus passes this test and is repaired below, as when the focused control has gone.
    if (focused && focused != m_focused.lock())
        return; // an input took the focus on its own
    if (focused && shownOnStage(*focused) && reachable(*focused))
        return;
    const auto stops = tabStops();
    if (stops.empty()) {
        m_stage.setFocus(nullptr);
        // With no stops remembered, later frames return at the top until a key or a shortcut
        // records some again.
        m_lastStops.clear();
        return;
    }
    // What was not there at the last key: a panel or a dialog that opened.
    for (const auto& stop : stops) {
        // A stop destroyed since then locks to null and so matches none of the present ones.
        const bool known
            = std::any_of(m_lastStops.begin(), m_lastStops.end(), [&stop](const auto& old) { return old.lock() == stop; });
        if (!known) {
            focusControl(*stop);
            remember(stops, stop.get());
            return;
        }
    }
    // Else the next stop after where the focus stood that still shows.
    for (std::size_t i = m_lastIndex + 1; i < m_lastStops.size(); ++i) {
        if (auto old = m_lastStops[i].lock(); old && contains(stops, old.get())) {
            focusControl(*old);
            remember(stops, old.get());
            return;
        }
    }
    focusControl(*stops.front());
    remember(stops, stops.front().get());
}

} // namespace quillo
