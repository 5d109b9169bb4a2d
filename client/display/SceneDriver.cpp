/*
 * Finds shown objects on a stage by name or text, works out a point on them and feeds the stage
 * pointer and key input there. The lookups share one depth-first walk, topmostShown, and differ
 * only in the test they pass to it. A tap goes from path to object through require, then through
 * pressObject, which measures the centre and lets checkReaches throw before any pointer event is
 * sent, and ends in release. The driver keeps nothing but the stage reference between calls, so a
 * caller of press must hold the returned point and hand it to release. Rows of scroll views have
 * their own search and geometry, and keys go to the stage without a target.
 */
#include "display/SceneDriver.h"

#include "display/Controls.h"
#include "display/ScrollView.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "display/Utf8.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace quillo {

namespace {

// Visits the shown objects under `container` from the topmost down (the reverse of drawing
// order) until `visit` returns true; returns what it found.
std::shared_ptr<DisplayObject> topmostShown(const Container& container, const std::function<bool(const DisplayObject&)>& visit)
{
    const auto& children = container.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const auto& child = *it;
        // A hidden child is skipped with its whole subtree, so nothing below it is tested even if
        // it is itself marked visible.
        if (!child->isShown())
            continue;
        // A clip's children are drawn over it, so they are tried before the clip itself. The
        // container first passed in is never tested, which is why a search from the stage cannot
        // return the stage.
        if (const Container* clip = Container::from(child.get())) {
            if (auto found = topmostShown(*clip, visit))
                return found;
        }
        if (visit(*child))
            return child;
    }
    return nullptr;
}

// The pieces are views into `path`, which must outlive them. The result always has at least one
// entry: an empty path gives one empty name, and "a." gives "a" and "".
std::vector<std::string_view> splitPath(std::string_view path)
{
    std::vector<std::string_view> names;
    for (std::size_t start = 0;;) {
        std::size_t dot = path.find('.', start);
        names.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return names;
        start = dot + 1;
    }
}

// Whether `object` is named by the last of `names` and the earlier ones name clips above it,
// in order.
bool matchesPath(const DisplayObject& object, const std::vector<std::string_view>& names)
{
    // An empty last name would equal the name of every unnamed object, so it is refused here.
    if (names.back().empty() || object.name() != names.back())
        return false;
    std::size_t next = names.size() - 1; // names[0, next) are still to be found above
    // Climbs from the parent and takes the nearest clip that fits each name, which leaves the most
    // ancestors for the names still to come. With "a.c", an object c inside x inside a matches: x
    // is passed over, then a brings `next` from 1 to 0.
    for (const DisplayObject* at = object.parent(); at && next > 0; at = at->parent()) {
        if (at->name() == names[next - 1])
            --next;
    }
    return next == 0;
}

const TextField* asText(const DisplayObject& object)
{
    return dynamic_cast<const TextField*>(&object);
}

} // namespace

std::string SceneDriver::pathOf(const DisplayObject* object)
{
    if (!object)
        return "nothing";
    std::string path;
    // The loop stops at the object that has no parent, so the stage's own name is left out and the
    // stage itself yields an empty path, worded below. Each part goes in front because the walk
    // runs upwards.
    for (const DisplayObject* at = object; at && at->parent(); at = at->parent()) {
        std::string part = at->name().empty() ? "<unnamed>" : at->name();
        path = path.empty() ? part : part + "." + path;
    }
    return path.empty() ? "the stage" : path;
}

std::shared_ptr<DisplayObject> SceneDriver::find(std::string_view path) const
{
    const auto names = splitPath(path);
    return topmostShown(m_stage, [&names](const DisplayObject& object) { return matchesPath(object, names); });
}

std::shared_ptr<DisplayObject> SceneDriver::findText(std::string_view text) const
{
    // The match is on the whole shown text; a field that merely contains it is passed over and the
    // search goes on below.
    return topmostShown(m_stage, [text](const DisplayObject& object) {
        const TextField* field = asText(object);
        return field && field->shownText() == text;
    });
}

bool SceneDriver::showsTextContaining(std::string_view text) const
{
    return topmostShown(m_stage, [text](const DisplayObject& object) {
        const TextField* field = asText(object);
        return field && field->shownText().find(text) != std::string::npos;
    }) != nullptr;
}

std::shared_ptr<DisplayObject> SceneDriver::require(std::string_view path) const
{
    auto found = find(path);
    if (!found)
        throw SceneDriverError("no shown control named " + std::string(path));
    return found;
}

std::shared_ptr<TextField> SceneDriver::requireText(std::string_view path) const
{
    auto field = std::dynamic_pointer_cast<TextField>(require(path));
    if (!field)
        throw SceneDriverError(std::string(path) + " is not a text field");
    return field;
}

void SceneDriver::checkReaches(const std::shared_ptr<DisplayObject>& control, Point at, const std::string& what) const
{
    // The tests run from the plainest cause to the most general, so that the error names the real
    // obstacle: off the stage, then cut off by a clip, and only then whatever the hit test found
    // instead.
    if (!Rect { 0, 0, m_stage.stageWidth(), m_stage.stageHeight() }.contains(at))
        throw SceneDriverError("the centre of " + what + " lies off the stage");
    for (const Container* clip = control->parent(); clip; clip = clip->parent()) {
        // A clip rectangle is in the clip's own coordinates, so the stage point is converted for
        // each ancestor. The control's own rectangle is not tested, as the loop starts at its
        // parent.
        if (clip->clipRect() && !clip->clipRect()->contains(clip->globalToLocal(at)))
            throw SceneDriverError("the centre of " + what + " is cut off by " + pathOf(clip));
    }
    const auto hit = m_stage.hitTest(at);
    const Container* asClip = Container::from(control.get());
    const Container* hitClip = Container::from(hit.get());
    // Three results count: the control itself, something inside it when it is a clip, or a clip
    // that holds it, as when a label lets the press through to its row. A null hit fails all three
    // and is reported as "nothing".
    const bool reaches = hit == control || (asClip && hit && asClip->contains(*hit)) || (hitClip && hitClip->contains(*control));
    if (!reaches)
        throw SceneDriverError("a tap on " + what + " hits " + pathOf(hit.get()) + " instead");
}

Point SceneDriver::pressObject(const std::shared_ptr<DisplayObject>& control, const std::string& what)
{
    const Rect bounds = control->getBounds(nullptr);
    const Point centre { bounds.x + bounds.width / 2, bounds.y + bounds.height / 2 };
    // Must come before pointerDown: if the check throws, the stage has received no press that
    // would need releasing. The centre is that of the full bounds, so a control whose middle is
    // cut off fails here even if an edge still shows.
    checkReaches(control, centre, what);
    m_stage.pointerDown(centre.x, centre.y);
    return centre;
}

namespace {

Rect intersect(Rect a, Rect b)
{
    const double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that do not overlap would give a negative size. Spans 0 to 10 and 20 to 30 give
    // left 20 and right 10, and the width becomes 0 instead of -10, which callers can test for.
    return { left, top, std::max(0.0, right - left), std::max(0.0, bottom - top) };
}

} // namespace

Point SceneDriver::centreOf(std::string_view path) const
{
    auto control = require(path);
    // What can be seen of it: its bounds cut by the clips above it and by the stage (a scroller's
    // content reaches far beyond its view).
    Rect seen = intersect(control->getBounds(nullptr), { 0, 0, m_stage.stageWidth(), m_stage.stageHeight() });
    const Container* own = Container::from(control.get()); // its own clip cuts what it holds
    // Starting at the control's own clip matters for a scroller: with content 2000 high and a clip
    // 300 high, both from y 0, the centre is taken at 150 and not at 1000.
    for (const Container* clip = own ? own : control->parent(); clip; clip = clip->parent()) {
        if (!clip->clipRect())
            continue;
        const Rect r = *clip->clipRect();
        const Point a = clip->localToGlobal({ r.x, r.y });
        const Point b = clip->localToGlobal({ r.x + r.width, r.y + r.height });
        // A negative scale swaps the two corners on the stage, so the smaller coordinate becomes
        // the origin and the size is taken without its sign.
        seen = intersect(seen, { std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y) });
    }
    if (seen.width <= 0 || seen.height <= 0)
        throw SceneDriverError("nothing of " + std::string(path) + " shows on the stage");
    const Point centre { seen.x + seen.width / 2, seen.y + seen.height / 2 };
    // Showing inside the clips does not mean being on top, so the hit test still has to confirm
    // that nothing covers this point.
    checkReaches(control, centre, std::string(path));
    return centre;
}

namespace {

// Whether a text field in `object`'s subtree contains `text`; the object itself may be hidden
// (a row outside its list's view), what it hides inside it does not count.
bool holdsText(const DisplayObject& object, std::string_view text, bool top)
{
    // Only the starting row is excused from being shown; every level below is called with `top`
    // false, so a hidden part of a row hides its text from the search.
    if (!top && !object.isShown())
        return false;
    if (const TextField* field = asText(object); field && field->shownText().find(text) != std::string::npos)
        return true;
    if (const Container* clip = Container::from(&object)) {
        for (const auto& child : clip->children()) {
            if (holdsText(*child, text, false))
                return true;
        }
    }
    return false;
}

Rect onStage(const DisplayObject& space, Rect local)
{
    const Point a = space.localToGlobal({ local.x, local.y });
    const Point b = space.localToGlobal({ local.x + local.width, local.y + local.height });
    return { std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y) };
}

} // namespace

std::optional<ScrollRow> SceneDriver::findRowText(std::string_view text) const
{
    std::optional<ScrollRow> found;
    // The walk serves only to visit scroll views from the topmost down; its return value is
    // dropped and the answer leaves through `found`. Returning true ends the walk at the first
    // matching row, the lowest index in that view.
    topmostShown(m_stage, [&](const DisplayObject& object) {
        const auto* view = dynamic_cast<const ScrollView*>(&object);
        if (!view)
            return false;
        for (std::size_t i = 0; i < view->scrollRowCount(); ++i) {
            const DisplayObject* row = view->scrollRow(i);
            if (row && holdsText(*row, text, true)) {
                // The shared pointer keeps the list alive for as long as the caller holds the
                // ScrollRow, which keeps the raw `view` pointer to the same object valid. The cast
                // is needed because the walk hands out const objects.
                found = ScrollRow { const_cast<DisplayObject&>(object).shared_from_this(), view, i };
                return true;
            }
        }
        return false;
    });
    return found;
}

Rect SceneDriver::viewOnStage(const ScrollRow& row) const
{
    const Rect view = onStage(*row.list, row.view->scrollViewRect());
    // Only what lies on the screen is seen.
    const double top = std::max(view.y, 0.0);
    const double bottom = std::min(view.y + view.height, m_stage.stageHeight());
    const double left = std::max(view.x, 0.0);
    const double right = std::min(view.x + view.width, m_stage.stageWidth());
    return { left, top, std::max(0.0, right - left), std::max(0.0, bottom - top) };
}

Rect SceneDriver::rowOnStage(const ScrollRow& row)
{
    return onStage(*row.list, row.view->scrollRowRect(row.index));
}

bool SceneDriver::rowInView(const ScrollRow& row) const
{
    const Rect view = viewOnStage(row);
    const Rect place = rowOnStage(row);
    constexpr double kSlack = 0.5; // fractional offsets
    // Only the vertical extent is compared. For a view from 100 to 400, a row from 350 to 400.4
    // still counts as inside, because the limit is 400.5.
    return place.y >= view.y - kSlack && place.y + place.height <= view.y + view.height + kSlack;
}

Point SceneDriver::press(std::string_view path)
{
    return pressObject(require(path), std::string(path));
}

Point SceneDriver::pressText(std::string_view text)
{
    auto object = findText(text);
    if (!object)
        throw SceneDriverError("no shown text \"" + std::string(text) + "\"");
    return pressObject(object, "\"" + std::string(text) + "\"");
}

void SceneDriver::release(Point at)
{
    m_stage.pointerUp(at.x, at.y);
}

void SceneDriver::tap(std::string_view path)
{
    release(press(path));
}

void SceneDriver::tapText(std::string_view text)
{
    release(pressText(text));
}

void SceneDriver::type(std::string_view path, std::string_view text)
{
    auto field = requireText(path);
    if (!field->isInput())
        throw SceneDriverError(std::string(path) + " is not an input");
    tap(path);
    // Guards the steps below: keys go to whatever has the focus, so without this check Backspace
    // and the text could land in another control.
    if (m_stage.focus().get() != field.get())
        throw SceneDriverError("a tap on " + std::string(path) + " did not focus it");
    // Backspace deletes before the caret, and the tap may have put it mid-text, so it is moved to
    // the end first.
    field->setCaretIndex(field->text().size());
    // The byte count plus one bounds the presses, since a character takes at least one byte. "abc"
    // allows four and normally stops after three; a field that ignores Backspace ends the loop and
    // is reported below.
    for (std::size_t guard = field->text().size() + 1; !field->text().empty() && guard > 0; --guard)
        m_stage.keyDown(KeyCode::BACKSPACE, KeyCode::BACKSPACE);
    if (!field->text().empty())
        throw SceneDriverError("Backspace did not clear " + std::string(path));
    m_stage.inputText(text);
}

void SceneDriver::pressKey(std::uint32_t charCode, std::uint32_t keyCode, unsigned modifiers)
{
    m_stage.keyDown(charCode, keyCode, modifiers);
    m_stage.keyUp(charCode, keyCode, modifiers);
}

void SceneDriver::writeKeys(std::string_view text)
{
    for (std::size_t at = 0; at < text.size(); at += utf8::charLength(text, at)) {
        const std::uint32_t c = utf8::decode(text, at);
        // Letters share the key code of their capital: 'a' is sent as character 97 with key 65.
        // Other ASCII characters are their own key code, and anything beyond ASCII has key code 0
        // and is carried by the character alone.
        const std::uint32_t key = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : (c < 0x80 ? c : 0);
        pressKey(c, key);
    }
}

bool SceneDriver::focusIs(std::string_view path) const
{
    auto focused = m_stage.focus();
    // Compares with the topmost match only, so focus on a lower object of the same name gives
    // false.
    return focused && find(path) == focused;
}

bool SceneDriver::focusSays(std::string_view text) const
{
    auto focused = m_stage.focus();
    return focused && controlName(*focused).find(text) != std::string::npos;
}

void SceneDriver::tabTo(std::string_view path)
{
    tabUntil([this, path] { return focusIs(path); }, std::string(path));
}

void SceneDriver::tabToText(std::string_view text)
{
    tabUntil([this, text] { return focusSays(text); }, "a control called \"" + std::string(text) + "\"");
}

void SceneDriver::tabUntil(const std::function<bool()>& reached, const std::string& what)
{
    // Every stop once, and a few more for controls that come and go meanwhile; the first
    // focus seen again ends the round.
    constexpr int kMostPresses = 400;
    std::shared_ptr<DisplayObject> first;
    for (int i = 0; i < kMostPresses; ++i) {
        // Tested before each press, so no Tab is sent when the focus is already there.
        if (reached())
            return;
        pressKey(KeyCode::TAB, KeyCode::TAB);
        auto now = m_stage.focus();
        if (!now)
            throw SceneDriverError("Tab focuses nothing on this screen");
        if (!first)
            first = now;
        else if (now == first && !reached())
            throw SceneDriverError("Tab went round every control without reaching " + what);
    }
    throw SceneDriverError("Tab did not reach " + what);
}

std::optional<KeyStroke> SceneDriver::keyNamed(std::string_view name)
{
    unsigned modifiers = 0;
    // Repeats until a pass strips nothing, so prefixes may come in any order. Each counts once and
    // must have something after it: "ctrl+" alone and "ctrl+ctrl+d" keep a prefix, match no key
    // and give no result.
    for (;;) {
        const std::pair<std::string_view, unsigned> prefixes[]
            = { { "ctrl+", KeyModifier::CTRL }, { "shift+", KeyModifier::SHIFT }, { "alt+", KeyModifier::ALT } };
        bool found = false;
        for (const auto& [prefix, bit] : prefixes) {
            if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix && !(modifiers & bit)) {
                modifiers |= bit;
                name.remove_prefix(prefix.size());
                found = true;
            }
        }
        if (!found)
            break;
    }
    // A held Ctrl or Alt types nothing: the key's character is dropped, as the window does.
    const bool types = !(modifiers & (KeyModifier::CTRL | KeyModifier::ALT));
    auto stroke = [&](std::uint32_t charCode, std::uint32_t keyCode) {
        // Enter keeps its character even with Ctrl or Alt held, so "ctrl+enter" still arrives as
        // an Enter character with the modifier bit set.
        return KeyStroke { types || keyCode == KeyCode::ENTER ? charCode : 0, keyCode, modifiers };
    };
    const std::pair<std::string_view, std::pair<std::uint32_t, std::uint32_t>> keys[] = {
        { "enter", { KeyCode::ENTER, KeyCode::ENTER } },
        { "back", { 0, KeyCode::BACK } },
        { "home", { 0, KeyCode::HOME } },
        { "backspace", { KeyCode::BACKSPACE, KeyCode::BACKSPACE } },
        { "escape", { KeyCode::ESCAPE, KeyCode::ESCAPE } },
        { "tab", { KeyCode::TAB, KeyCode::TAB } },
        { "space", { KeyCode::SPACE, KeyCode::SPACE } },
        { "up", { 0, KeyCode::UP } },
        { "down", { 0, KeyCode::DOWN } },
        { "left", { 0, KeyCode::LEFT } },
        { "right", { 0, KeyCode::RIGHT } },
    };
    for (const auto& [key, codes] : keys) {
        if (name == key)
            return stroke(codes.first, codes.second);
    }
    // A letter or a digit: the key code is the upper-case character.
    if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) {
        const char c = name[0];
        const std::uint32_t code = c >= 'a' ? static_cast<std::uint32_t>(c - 'a' + 'A') : static_cast<std::uint32_t>(c);
        // Shift changes only letters: "d" types 100 and "shift+d" types 68, both with key code 68,
        // while "shift+5" still types 53. For "ctrl+d" the character is then dropped to 0 by
        // `stroke`.
        const std::uint32_t typed = (modifiers & KeyModifier::SHIFT) && c >= 'a' ? code : static_cast<std::uint32_t>(c);
        return stroke(typed, code);
    }
    return std::nullopt;
}

std::string SceneDriver::text(std::string_view path) const
{
    return requireText(path)->text();
}

} // namespace quillo
