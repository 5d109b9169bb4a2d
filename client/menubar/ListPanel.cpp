/*
 * Builds a panel from a named layout and gives the rest of the menu bar access to its controls by
 * name. Reads and changes go through a lookup in the root that may answer null, so a wrong name
 * changes nothing and reads as hidden or empty. The panel owns its root and its click listeners,
 * while the stage decides whether it is seen.
 */
#include "menubar/ListPanel.h"

#include "display/Layout.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "widgets/Looks.h"

namespace quillo {

ListPanel::ListPanel(std::string layoutName)
    : m_layoutName(std::move(layoutName))
    , m_root(Layout::load(m_layoutName).root())
{
    m_root->setName(m_layoutName);
}

ListPanel::~ListPanel()
{
    // Listeners go first, so that none of the panel's own actions can run while the root leaves
    // the stage.
    m_own.clear();
    takeOff();
}

void ListPanel::setShown(std::string_view name, bool shown) const
{
    if (auto object = control(name))
        object->setVisible(shown);
}

bool ListPanel::isShown(std::string_view name) const
{
    auto object = control(name);
    return object && object->visible();
}

std::string ListPanel::text(std::string_view name) const
{
    auto field = control<TextField>(name);
    return field ? field->text() : std::string();
}

void ListPanel::setText(std::string_view name, std::string text) const
{
    if (auto field = control<TextField>(name))
        field->setText(std::move(text));
}

void ListPanel::setEmptyNote(std::string text, double top, double width)
{
    // A note made by an earlier call is found by its name and reused, so a panel has one at most.
    auto note = control<TextField>("empty_txt");
    if (!note) {
        note = std::make_shared<TextField>();
        note->setName("empty_txt");
        note->setFontSize(looks::kEmptyNoteSize);
        note->setColor(looks::kEmptyNote);
        note->setAlign(TextAlign::Center);
        note->setMouseEnabled(false);
    }
    note->setVisible(!text.empty());
    note->setText(std::move(text));
    note->setPosition(0, top + 32);
    note->setWidth(width);
    // Measured last, because the text and the width set above decide it.
    note->setHeight(note->textHeight() + 2 * TextField::kGutter);
    m_root->addChild(note); // above the list
}

void ListPanel::setWaiting(std::string_view name, bool waiting) const
{
    if (auto object = control(name))
        object->setAlpha(waiting ? looks::kWaitingAlpha : 1.0);
}

void ListPanel::onClick(std::string_view name, std::function<void()> action)
{
    auto object = control(name);
    // The missing control is tested first, so its name is not recorded and can still be connected
    // later.
    if (!object || !m_connected.insert(std::string(name)).second)
        return;
    m_own += object->addEventListener(DisplayEventType::CLICK, [action = std::move(action)](const Event&) { action(); });
}

void ListPanel::putOnTop(Stage& stage)
{
    m_root->setPosition(0, 0);
    stage.addChild(m_root);
}

bool ListPanel::onStage() const
{
    return m_root->stage() != nullptr;
}

void ListPanel::takeOff()
{
    m_root->removeFromParent();
}

} // namespace quillo
