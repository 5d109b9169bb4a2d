/*
 * Reads a display tree as a flat list of controls and works them without a finger. controlRole
 * decides what an object is, walk turns that into entries in tree order, controlName names one,
 * and activateControl chooses a row, focuses an input or sends the stage a press and release at
 * the centre of a button's visible part. Sliders are known only from one shared table of bare clip
 * addresses, filled by makeSlider and cleared by SliderRegistration, so a clip must live as long
 * as its registration.
 */
#include "display/Controls.h"

#include "display/Button.h"
#include "display/ScrollView.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "display/Utf8.h"
#include "display/VideoSurface.h"

#include <algorithm>
#include <cmath>

namespace quillo {

namespace {

bool endsWith(std::string_view text, std::string_view tail)
{
    // The size test comes first: without it the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

const ScrollView* asList(const DisplayObject& object)
{
    return dynamic_cast<const ScrollView*>(&object);
}

// The shown texts inside a button or a row, in order, joined by a blank.
void gatherTexts(const DisplayObject& object, std::string& out, bool top)
{
    // The starting object is exempt, so a row scrolled out of view can still be named by its
    // texts.
    if (!top && !object.isShown())
        return;
    if (const auto* field = dynamic_cast<const TextField*>(&object)) {
        std::string text = field->shownText();
        // Line breaks inside a label read as blanks.
        std::replace(text.begin(), text.end(), '\n', ' ');
        if (text.find_first_not_of(' ') == std::string::npos)
            return;
        if (!out.empty())
            out += ' ';
        out += text;
        return;
    }
    if (const auto* clip = Container::from(&object)) {
        for (const auto& child : clip->children())
            gatherTexts(*child, out, false);
    }
}

// "room_users_btn" → "room users".
std::string instanceNameAsWords(std::string name)
{
    // At most one tail goes, and never the whole name. "searchUser_btn" becomes "searchUser" here
    // and "search user" below.
    for (const char* tail : { "_btn", "_txt", "Field", "_mc" }) {
        if (endsWith(name, tail) && name.size() > std::char_traits<char>::length(tail)) {
            name.resize(name.size() - std::char_traits<char>::length(tail));
            break;
        }
    }
    std::string words;
    for (char c : name) {
        if (c == '_') {
            words += ' ';
        } else if (c >= 'A' && c <= 'Z') {
            if (!words.empty() && words.back() != ' ')
                words += ' ';
            words += static_cast<char>(c - 'A' + 'a');
        } else {
            words += c;
        }
    }
    return words;
}

void walk(const DisplayObject& object, std::vector<ControlEntry>& out, int parent)
{
    if (!object.isShown())
        return;
    const ControlRole role = controlRole(object);
    if (role != ControlRole::None) {
        // Needs an object held by a shared_ptr; shared_from_this throws otherwise.
        auto self = std::const_pointer_cast<DisplayObject>(object.shared_from_this());
        // The place this entry is about to take; its rows, or the controls inside it, give it as
        // their parent.
        const int index = static_cast<int>(out.size());
        out.push_back({ self, role, nullptr, 0, false, parent });
        if (role == ControlRole::RowList) {
            const ScrollView* list = asList(object);
            // Rows come from the list itself and are not walked, so controls inside a row get no
            // entries. A null row is skipped, yet the others keep their own index i.
            for (std::size_t i = 0; i < list->scrollRowCount(); ++i) {
                const DisplayObject* row = list->scrollRow(i);
                if (!row)
                    continue;
                auto rowObject = std::const_pointer_cast<DisplayObject>(row->shared_from_this());
                out.push_back({ rowObject, ControlRole::Row, self, i, !shownOnStage(*row), index });
            }
            return;
        }
        if (role == ControlRole::Dialog || role == ControlRole::Alert) {
            const auto children = Container::from(&object)->children();
            for (const auto& child : children)
                walk(*child, out, index);
        }
        // A button's texts are its name; the other controls hold no controls.
        return;
    }
    // Plain clips add no entry and pass the parent index on unchanged.
    if (const auto* clip = Container::from(&object)) {
        // A copy: the walk hands out owners, never a view into a vector that may change.
        const auto children = clip->children();
        for (const auto& child : children)
            walk(*child, out, parent);
    }
}

// The sliders their owners registered, by clip (the display thread's only).
std::vector<std::pair<const DisplayObject*, SliderAccess>>& sliders()
{
    static std::vector<std::pair<const DisplayObject*, SliderAccess>> registered;
    return registered;
}

void forgetSlider(const DisplayObject* clip)
{
    auto& all = sliders();
    all.erase(std::remove_if(all.begin(), all.end(), [clip](const auto& entry) { return entry.first == clip; }), all.end());
}

} // namespace

SliderRegistration& SliderRegistration::operator=(SliderRegistration&& other) noexcept
{
    if (this != &other) {
        if (m_clip)
            forgetSlider(m_clip);
        // Leaves the source null, so that its destructor does not end the registration handed
        // over.
        m_clip = std::exchange(other.m_clip, nullptr);
    }
    return *this;
}

SliderRegistration::~SliderRegistration()
{
    if (m_clip)
        forgetSlider(m_clip);
}

SliderRegistration makeSlider(const DisplayObject& clip, SliderAccess access)
{
    // Drops an earlier entry for the same clip, so the table holds at most one for each and
    // sliderOf can stop at its first match.
    forgetSlider(&clip);
    sliders().emplace_back(&clip, std::move(access));
    return SliderRegistration(&clip);
}

// The pointer leads into the shared vector and holds only until a slider is next registered or
// forgotten.
const SliderAccess* sliderOf(const DisplayObject& object)
{
    for (const auto& [clip, access] : sliders()) {
        if (clip == &object)
            return &access;
    }
    return nullptr;
}

bool stepSlider(const DisplayObject& object, int steps)
{
    const SliderAccess* access = sliderOf(object);
    if (!access || !access->value || !access->set)
        return false;
    // A copy: the owner's setter may end the registration.
    const SliderAccess keep = *access;
    // From 0.95, one step of 0.1 gives 1.05 and is clamped to 1; negative steps move down.
    keep.set(std::clamp(keep.value() + steps * keep.step, 0.0, 1.0));
    return true;
}

// The first match wins, so the order counts: a registered slider is a Slider even if its clip is
// also a Button, and a group known by name is tested before the "_btn" ending.
ControlRole controlRole(const DisplayObject& object)
{
    if (asList(object))
        return ControlRole::RowList;
    if (sliderOf(object))
        return ControlRole::Slider;
    if (const auto* field = dynamic_cast<const TextField*>(&object)) {
        if (field->isInput())
            return ControlRole::Input;
        return field->text().find_first_not_of(" \n") == std::string::npos ? ControlRole::None : ControlRole::Text;
    }
    if (dynamic_cast<const VideoSurface*>(&object))
        return ControlRole::Video;
    if (dynamic_cast<const Button*>(&object))
        return ControlRole::Button;
    if (Container::from(&object)) {
        if (ControlRole group = knownGroupRole(object.name()); group != ControlRole::None)
            return group;
    }
    if (Container::from(&object) && endsWith(object.name(), "_btn")
        && (object.hasEventListener(DisplayEventType::CLICK) || object.hasEventListener(DisplayEventType::MOUSE_DOWN)
            || object.hasEventListener(DisplayEventType::MOUSE_UP)))
        return ControlRole::Button;
    return ControlRole::None;
}

bool shownOnStage(const DisplayObject& object)
{
    if (!object.stage())
        return false;
    for (const DisplayObject* at = &object; at; at = at->parent()) {
        if (!at->isShown())
            return false;
    }
    return true;
}

std::optional<Rect> shownRect(const DisplayObject& object)
{
    Stage* stage = object.stage();
    if (!stage || !shownOnStage(object))
        return std::nullopt;
    Rect seen = object.getBounds(nullptr).intersected({ 0, 0, stage->stageWidth(), stage->stageHeight() });
    const Container* own = Container::from(&object);
    // Starts with the object's own clip rectangle if it is a clip, then climbs; each is mapped to
    // stage coordinates first. A control from x 180 to 280 under a rectangle ending at 200 keeps
    // 180 to 200.
    for (const Container* clip = own ? own : object.parent(); clip; clip = clip->parent()) {
        if (!clip->clipRect())
            continue;
        seen = seen.intersected(clip->concatenatedTransform().mapRect(*clip->clipRect()));
    }
    if (seen.isEmpty())
        return std::nullopt;
    return seen;
}

namespace {

// The part gives the point to test, the object is what must receive it. With a part showing from x
// 180 to 200 the point is at 190, not at the middle of its full width.
bool reachedAtCentreOf(const DisplayObject& object, const DisplayObject& part)
{
    const auto seen = shownRect(part);
    if (!seen)
        return false;
    const Point centre { seen->x + seen->width / 2, seen->y + seen->height / 2 };
    auto hit = object.stage()->hitTest(centre);
    if (hit.get() == &object)
        return true;
    const Container* clip = Container::from(&object);
    return clip && hit && clip->contains(*hit);
}

} // namespace

bool reachable(const DisplayObject& object)
{
    if (reachedAtCentreOf(object, object))
        return true;
    // A slider's track may be a thin line beside its thumb: a finger reaching either will do.
    if (const Container* clip = Container::from(&object); clip && sliderOf(object)) {
        for (const auto& part : clip->children()) {
            if (reachedAtCentreOf(object, *part))
                return true;
        }
    }
    return false;
}

std::vector<ControlEntry> shownControls(const DisplayObject& root)
{
    std::vector<ControlEntry> out;
    // A clip given as root only holds the walk: it gets no entry, and neither its role nor its own
    // visibility is asked.
    if (const auto* clip = Container::from(&root)) {
        const auto children = clip->children();
        for (const auto& child : children)
            walk(*child, out, -1);
    } else {
        walk(root, out, -1);
    }
    return out;
}

ScrollView* listOfRow(const DisplayObject& object, std::size_t* index)
{
    for (Container* above = object.parent(); above; above = above->parent()) {
        auto* list = dynamic_cast<ScrollView*>(above);
        if (!list)
            continue;
        for (std::size_t i = 0; i < list->scrollRowCount(); ++i) {
            if (list->scrollRow(i) == &object) {
                if (index)
                    *index = i;
                return list;
            }
        }
        // Only the nearest list is asked. An object deeper inside a row is not the row itself, and
        // an outer list is not tried.
        return nullptr;
    }
    return nullptr;
}

std::string controlName(const DisplayObject& object)
{
    if (const auto* field = dynamic_cast<const TextField*>(&object)) {
        if (!field->isInput())
            return field->shownText();
        std::string known = knownControlName(object);
        return known.empty() ? instanceNameAsWords(object.name()) : known;
    }
    std::string texts;
    const ControlRole role = controlRole(object);
    // Dialogs are left out: texts inside them are controls of their own, so a dialog is named by
    // the table or its instance name.
    if (role == ControlRole::Button || role == ControlRole::Alert || listOfRow(object))
        gatherTexts(object, texts, true);
    if (!texts.empty())
        return texts;
    std::string known = knownControlName(object);
    if (!known.empty())
        return known;
    // An alert named "youHaveCall" that shows no text has no table entry and reads "you have
    // call".
    return instanceNameAsWords(object.name());
}

bool activateControl(DisplayObject& object)
{
    // Listeners run below may take the object out of the tree; this owner keeps it alive until the
    // return.
    auto keep = object.shared_from_this();
    Stage* stage = object.stage();
    if (!stage)
        return false;
    std::size_t index = 0;
    // Asked before the role, so a row that is itself a button is chosen, not tapped.
    if (ScrollView* list = listOfRow(object, &index)) {
        list->revealScrollRow(index);
        return shownOnStage(object) && list->chooseScrollRow(index);
    }
    switch (controlRole(object)) {
    case ControlRole::Input:
        if (!shownOnStage(object))
            return false;
        stage->setFocus(&object);
        return true;
    case ControlRole::Button: {
        // Only a Button has an enabled flag; a clip serving as one goes straight to the reach
        // test.
        if (auto* button = dynamic_cast<Button*>(&object); button && !button->enabled())
            return false;
        if (!reachable(object))
            return false;
        // The Button role rules out the slider's detour in reachable, so its true answer means
        // that shownRect has a value here.
        const Rect seen = *shownRect(object);
        const Point centre { seen.x + seen.width / 2, seen.y + seen.height / 2 };
        auto keepStage = stage->shared_from_this();
        stage->pointerDown(centre.x, centre.y);
        stage->pointerUp(centre.x, centre.y);
        return true;
    }
    // Sliders end here too; they are moved through stepSlider.
    default:
        return false;
    }
}

} // namespace quillo
