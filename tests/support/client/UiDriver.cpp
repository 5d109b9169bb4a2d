/*
 * Finds controls by name among the shown objects of the stage and works them through pointer and
 * key input, not by calling them directly. Each action first checks that the input would reach its
 * control and throws an error naming the obstacle if not. type() builds on tap(), which gives the
 * field its focus, and then sends keys to whatever the stage has focused.
 */
#include "support/client/UiDriver.h"

#include "display/Stage.h"
#include "display/TextField.h"

namespace quillo::test {

namespace {

// Searches depth first from the last child to the first, so of two siblings with the same name the
// later one wins. Children are tried before the container itself, so a nested match beats its
// parent. A hidden container rules out everything inside it.
std::shared_ptr<DisplayObject> findShown(const Container& container, std::string_view name)
{
    const auto& children = container.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const auto& child = *it;
        if (!child->isShown())
            continue;
        if (auto clip = std::dynamic_pointer_cast<Container>(child)) {
            if (auto found = findShown(*clip, name))
                return found;
        }
        if (child->name() == name)
            return child;
    }
    return nullptr;
}

// Builds the path from the object up to its root by putting each parent in front, giving for
// example "root.panel.login_btn".
std::string describe(const DisplayObject* object)
{
    if (!object)
        return "nothing";
    std::string path;
    for (const DisplayObject* at = object; at; at = at->parent()) {
        std::string part = at->name().empty() ? "<unnamed>" : at->name();
        path = path.empty() ? part : part + "." + path;
    }
    return path;
}

} // namespace

std::shared_ptr<DisplayObject> UiDriver::find(std::string_view name) const
{
    return findShown(m_stage, name);
}

std::shared_ptr<DisplayObject> UiDriver::require(std::string_view name) const
{
    auto found = find(name);
    if (!found)
        throw UiDriverError("no shown control named " + std::string(name));
    return found;
}

std::shared_ptr<TextField> UiDriver::requireText(std::string_view name) const
{
    auto field = std::dynamic_pointer_cast<TextField>(require(name));
    if (!field)
        throw UiDriverError(std::string(name) + " is not a text field");
    return field;
}

void UiDriver::tap(std::string_view name)
{
    auto control = require(name);
    Rect bounds = control->getBounds(nullptr);
    Point centre { bounds.x + bounds.width / 2, bounds.y + bounds.height / 2 };
    auto hit = m_stage.hitTest(centre);
    auto* asContainer = dynamic_cast<Container*>(control.get());
    // A hit on something inside the control counts as well, such as a label within a button.
    // Anything else at the centre point means the control is covered there, and no pointer event
    // is sent.
    bool reaches = hit.get() == control.get() || (asContainer && hit && asContainer->contains(*hit));
    if (!reaches)
        throw UiDriverError("a tap on " + std::string(name) + " hits " + describe(hit.get()) + " instead");
    m_stage.pointerDown(centre.x, centre.y);
    m_stage.pointerUp(centre.x, centre.y);
}

void UiDriver::type(std::string_view name, std::string_view text)
{
    auto field = requireText(name);
    if (!field->isInput())
        throw UiDriverError(std::string(name) + " is not an input");
    tap(name);
    // Key input goes to the focused object, so going on without this check could change another
    // field.
    if (m_stage.focus().get() != field.get())
        throw UiDriverError("a tap on " + std::string(name) + " did not focus it");
    // Backspace deletes what stands before the caret, so the caret has to be at the end for the
    // whole text to go.
    field->setCaretIndex(field->text().size());
    // The guard ends the loop when the field does not react to Backspace: "anna" allows at most
    // five presses, one more than its length.
    for (std::size_t guard = field->text().size() + 1; !field->text().empty() && guard > 0; --guard)
        m_stage.keyDown(KeyCode::BACKSPACE, KeyCode::BACKSPACE);
    if (!field->text().empty())
        throw UiDriverError("Backspace did not clear " + std::string(name));
    m_stage.inputText(text);
}

void UiDriver::pressKey(std::uint32_t charCode, std::uint32_t keyCode)
{
    m_stage.keyDown(charCode, keyCode);
    m_stage.keyUp(charCode, keyCode);
}

std::string UiDriver::text(std::string_view name) const
{
    return requireText(name)->text();
}

} // namespace quillo::test
