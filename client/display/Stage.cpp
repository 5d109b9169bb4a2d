/*
 * Turns the window's reports of size, frames, pointer and keys into events on the display tree.
 * Pointer input is hit-tested first, then the hover is brought up to date, and only then is the
 * event itself sent, so roll and over events come before the move, press or release that caused
 * them. Bubbling events share one delivery routine that fixes the path to the root before the
 * first listener runs. Hover, press, capture and focus are weak pointers, so remembering an object
 * here doesn't keep it alive, and press, capture and focus count only while their object is on
 * this stage.
 */
#include "display/Stage.h"

#include "display/TextField.h"

#include <algorithm>

namespace quillo {

namespace {

// Lists a parent before its children, so the root is at index 0; tickFrame() relies on that to
// leave the stage for last.
void collectTree(const std::shared_ptr<DisplayObject>& root, std::vector<std::shared_ptr<DisplayObject>>& out)
{
    out.push_back(root);
    if (auto* container = Container::from(root.get())) {
        for (const auto& child : container->children())
            collectTree(child, out);
    }
}

} // namespace

void Stage::resize(double width, double height)
{
    if (width == m_stageWidth && height == m_stageHeight)
        return;
    // The new size is stored before the event goes out, so a resize listener already reads it.
    m_stageWidth = width;
    m_stageHeight = height;
    noteDisplayChange();
    dispatchEvent(Event(DisplayEventType::RESIZE));
}

void Stage::setFrameRate(double fps)
{
    // The rate is clamped before it is compared: asking for 120 while at 60 changes nothing and
    // raises no event.
    fps = std::clamp(fps, 1.0, 60.0);
    if (fps == m_frameRate)
        return;
    m_frameRate = fps;
    dispatchEvent(Event(DisplayEventType::FRAME_RATE_CHANGE));
}

void Stage::requestRedraw()
{
    if (m_redrawPending)
        return;
    // Set before the dispatch, so that a listener which calls requestRedraw() again returns at the
    // check above instead of recursing.
    m_redrawPending = true;
    dispatchEvent(Event(DisplayEventType::REDRAW_REQUEST));
}

void Stage::tickFrame()
{
    ++m_frameCount;
    // The tree as it stands when the frame starts: objects added by a listener wait for the
    // next frame, objects removed by one are skipped.
    std::vector<std::shared_ptr<DisplayObject>> tree;
    collectTree(shared_from_this(), tree);
    // Playing clips advance in a pass of their own, before the first enterFrame listener runs.
    for (auto& object : tree) {
        auto* clip = Container::from(object.get());
        if (clip && clip->isPlaying())
            clip->nextFrame();
    }
    Event enterFrame(DisplayEventType::ENTER_FRAME);
    // Starts at 1 because index 0 is the stage, which gets its event after the loop. The list
    // keeps removed objects alive, so asking for their stage() is still valid, and the comparison
    // skips them.
    for (std::size_t i = 1; i < tree.size(); ++i) {
        if (tree[i]->hasEventListener(DisplayEventType::ENTER_FRAME) && tree[i]->stage() == this)
            tree[i]->dispatchEvent(enterFrame);
    }
    dispatchEvent(enterFrame);
}

bool Stage::onThisStage(const std::shared_ptr<DisplayObject>& object) const
{
    return object && object->stage() == this;
}

std::shared_ptr<DisplayObject> Stage::focus() const
{
    // The weak pointer isn't cleared when the object leaves the tree; it just stops counting, and
    // the stage then reports no focus.
    auto focused = m_focus.lock();
    return onThisStage(focused) ? focused : nullptr;
}

std::shared_ptr<DisplayObject> Stage::pointerCapture() const
{
    auto captured = m_capture.lock();
    return onThisStage(captured) ? captured : nullptr;
}

bool Stage::inputHasFocus() const
{
    auto* field = dynamic_cast<TextField*>(focus().get());
    return field && field->isInput();
}

// ── hit testing ──

std::shared_ptr<DisplayObject> Stage::hitIn(DisplayObject& object, Point parentPoint)
{
    if (!object.isShown())
        return nullptr;
    Point local;
    if (object.rotation() == 0) {
        // The common case, without building and inverting a matrix.
        if (object.scaleX() == 0 || object.scaleY() == 0)
            return nullptr;
        // Undoes the position, then the scale: for an object at x 10 with scaleX 2, a parent x of
        // 30 becomes a local x of 10. The zero check above keeps this from dividing by zero.
        local = { (parentPoint.x - object.x()) / object.scaleX(), (parentPoint.y - object.y()) / object.scaleY() };
    } else {
        Matrix toParent = object.transform();
        if (!toParent.isInvertible())
            return nullptr;
        local = toParent.inverted().map(parentPoint);
    }
    if (auto* clip = Container::from(&object)) {
        // The clip rectangle is in the clip's own coordinates and limits only its children; the
        // clip's own hitsLocal() is still asked below for a point outside it.
        if (!clip->clipRect() || clip->clipRect()->contains(local)) {
            const auto& children = clip->children();
            // Backwards, because the last child is on top and the first hit wins.
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                auto hit = hitIn(**it, local);
                if (!hit)
                    continue;
                if (clip->mouseChildren())
                    return hit;
                // With mouseChildren off, a hit child only shows that the point is on the clip,
                // and the clip itself becomes the target. If the clip isn't mouseEnabled either,
                // the search goes on and ends with null.
                if (clip->mouseEnabled())
                    return clip->shared_from_this();
            }
        }
    }
    if (object.mouseEnabled() && object.hitsLocal(local))
        return object.shared_from_this();
    return nullptr;
}

std::shared_ptr<DisplayObject> Stage::hitTest(Point stagePoint)
{
    // The stage's own children, in stage coordinates (the stage itself is never moved).
    const auto& list = children();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (auto hit = hitIn(**it, stagePoint))
            return hit;
    }
    // The fallback means the result is never null, which the pointer methods count on when they
    // dereference it.
    return shared_from_this();
}

// ── delivery ──

Stage::Path Stage::pathToRoot(DisplayObject& target)
{
    Path path;
    for (DisplayObject* at = &target; at; at = at->parent())
        path.push_back(at->shared_from_this());
    return path;
}

bool Stage::deliver(BubblingEvent& event, DisplayObject& target)
{
    event.setTarget(&target);
    auto* pointer = dynamic_cast<PointerEvent*>(&event);
    auto* key = dynamic_cast<KeyEvent*>(&event);
    auto* focusEvent = dynamic_cast<FocusEvent*>(&event);
    // The path holds every object of the chain alive until the delivery ends, whatever the
    // listeners do to the tree meanwhile.
    Path path = pathToRoot(target);
    // On each object the listeners run before its own handler, so a listener can prevent the
    // default that the handler checks for. Stopping propagation takes effect at the next object:
    // the current one still gets its handler call.
    for (auto& object : path) {
        if (event.propagationStopped())
            break;
        event.setCurrentTarget(object.get());
        // Worked out afresh for each object, since every step up the path has other local
        // coordinates.
        if (pointer)
            pointer->setLocalPoint(object->globalToLocal(pointer->stagePoint()));
        object->dispatchEvent(event);
        if (pointer)
            object->onPointer(*pointer);
        else if (key)
            object->onKey(*key);
        else if (focusEvent)
            object->onFocus(*focusEvent);
    }
    event.setCurrentTarget(nullptr);
    return event.defaultPrevented();
}

bool Stage::deliverPointer(std::string_view type, DisplayObject& target, Point stagePoint)
{
    PointerEvent event { std::string(type), stagePoint };
    event.setButtonDown(m_pointerDown);
    return deliver(event, target);
}

// Sends to this one object without bubbling; updateHover() calls it once for each object that was
// entered or left.
void Stage::deliverRoll(std::string_view type, DisplayObject& object, Point stagePoint)
{
    PointerEvent event { std::string(type), stagePoint };
    event.setButtonDown(m_pointerDown);
    event.setTarget(&object);
    event.setCurrentTarget(&object);
    event.setLocalPoint(object.globalToLocal(stagePoint));
    auto keep = object.shared_from_this();
    object.dispatchEvent(event);
    object.onPointer(event);
}

void Stage::updateHover(const std::shared_ptr<DisplayObject>& now, Point stagePoint)
{
    auto before = m_hover.lock();
    if (before == now)
        return;
    // Stored, and both paths taken, before any event is sent, so listeners that change the tree
    // don't alter who is told.
    m_hover = now;
    Path left = before ? pathToRoot(*before) : Path {};
    Path entered = now ? pathToRoot(*now) : Path {};
    auto inPath = [](const Path& path, const std::shared_ptr<DisplayObject>& object) {
        return std::find(path.begin(), path.end(), object) != path.end();
    };
    // Moving from one button to another in the same panel gives mouseOut and rollOut on the first,
    // then mouseOver and rollOver on the second. The panel is in both paths, so it gets no roll
    // event, though the bubbling out and over events do pass through it.
    if (before) {
        deliverPointer(DisplayEventType::MOUSE_OUT, *before, stagePoint);
        for (auto& object : left) {
            if (!inPath(entered, object))
                deliverRoll(DisplayEventType::ROLL_OUT, *object, stagePoint);
        }
    }
    if (now) {
        deliverPointer(DisplayEventType::MOUSE_OVER, *now, stagePoint);
        // Entering runs from the outermost object inwards, the reverse of leaving.
        for (auto it = entered.rbegin(); it != entered.rend(); ++it) {
            if (!inPath(left, *it))
                deliverRoll(DisplayEventType::ROLL_OVER, **it, stagePoint);
        }
    }
}

void Stage::pointerDown(double x, double y)
{
    Point at { x, y };
    auto target = hitTest(at);
    updateHover(target, at);
    m_pointerDown = true;
    m_focusVisible = false;
    m_pressTarget = target;
    // Taken before the delivery, so focus is looked for among the objects that were above the
    // target at the press, even if a listener moves them.
    Path path = pathToRoot(*target);
    // Preventing the default only leaves the focus where it was; the press target is already
    // stored, so a click can still follow.
    bool prevented = deliverPointer(DisplayEventType::MOUSE_DOWN, *target, at);
    if (prevented)
        return;
    // A press gives the keyboard to the input it lands in, and takes it away anywhere else.
    DisplayObject* focusable = nullptr;
    for (auto& object : path) {
        if (object->acceptsFocus() && onThisStage(object)) {
            focusable = object.get();
            break;
        }
    }
    setFocus(focusable);
}

void Stage::pointerMove(double x, double y)
{
    Point at { x, y };
    auto hit = hitTest(at);
    // Hover follows what is really under the pointer, even while another object holds the capture
    // and receives the move.
    updateHover(hit, at);
    auto captured = pointerCapture();
    deliverPointer(DisplayEventType::MOUSE_MOVE, captured ? *captured : *hit, at);
}

void Stage::pointerUp(double x, double y)
{
    Point at { x, y };
    auto hit = hitTest(at);
    updateHover(hit, at);
    auto captured = pointerCapture();
    // Cleared before the delivery, so the mouseUp event already reports the button as up.
    m_pointerDown = false;
    deliverPointer(DisplayEventType::MOUSE_UP, captured ? *captured : *hit, at);

    // The click goes to the deepest object holding both where the press and the release landed.
    auto pressed = m_pressTarget.lock();
    // Press and capture end before the click is sent, so a capture taken by a click listener isn't
    // dropped here.
    m_pressTarget.reset();
    m_capture.reset();
    if (!onThisStage(pressed) || !onThisStage(hit))
        return;
    Path pressPath = pathToRoot(*pressed);
    // Pressing a button's label and releasing on its icon clicks the button, the first ancestor of
    // the release that is also in the press path.
    for (DisplayObject* at2 = hit.get(); at2; at2 = at2->parent()) {
        auto it = std::find_if(pressPath.begin(), pressPath.end(), [at2](const auto& object) { return object.get() == at2; });
        if (it != pressPath.end()) {
            deliverPointer(DisplayEventType::CLICK, *at2, at);
            return;
        }
    }
}

void Stage::pointerCancel()
{
    m_pointerDown = false;
    m_pressTarget.reset();
    m_capture.reset();
    updateHover(nullptr, {});
}

void Stage::capturePointer(DisplayObject& object)
{
    m_capture = object.weak_from_this();
}

void Stage::releasePointerCapture()
{
    m_capture.reset();
}

// ── keys and focus ──

void Stage::deliverKey(std::string_view type, std::uint32_t charCode, std::uint32_t keyCode, unsigned modifiers)
{
    auto focused = focus();
    KeyEvent event { std::string(type), charCode, keyCode, modifiers };
    if (type == DisplayEventType::KEY_DOWN && m_keyHook) {
        // A copy: the hook may replace itself.
        KeyHook hook = m_keyHook;
        if (hook(event))
            return;
        // Read again, because the hook may have moved the focus.
        focused = focus();
    }
    deliver(event, focused ? *focused : *this);
}

void Stage::keyDown(std::uint32_t charCode, std::uint32_t keyCode, unsigned modifiers)
{
    deliverKey(DisplayEventType::KEY_DOWN, charCode, keyCode, modifiers);
}

void Stage::keyUp(std::uint32_t charCode, std::uint32_t keyCode, unsigned modifiers)
{
    deliverKey(DisplayEventType::KEY_UP, charCode, keyCode, modifiers);
}

void Stage::inputText(std::string_view utf8)
{
    auto focused = focus();
    if (auto* field = dynamic_cast<TextField*>(focused.get()); field && field->isInput())
        field->insertAtCaret(utf8);
}

void Stage::setFocus(DisplayObject* object)
{
    auto before = focus();
    if (before.get() == object)
        return;
    std::shared_ptr<DisplayObject> next = object ? object->shared_from_this() : nullptr;
    // Changed before focusOut is sent, so a listener that asks for focus() sees the new object,
    // and one that calls setFocus() isn't overwritten afterwards.
    m_focus = next;
    noteDisplayChange(); // the caret moves to the new input
    if (before) {
        FocusEvent out { DisplayEventType::FOCUS_OUT, object };
        deliver(out, *before);
    }
    // A focusOut listener may have moved the focus elsewhere already.
    if (next && m_focus.lock() == next) {
        FocusEvent in { DisplayEventType::FOCUS_IN, before.get() };
        deliver(in, *next);
    }
}

} // namespace quillo
