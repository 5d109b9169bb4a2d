/*
 * Makes the controls drawn on the stage known to screen readers through Qt's accessibility
 * framework. On each frame tick, and after each action a reader performs, sync() compares the
 * controls now shown with the registered nodes, creates, updates or drops their interfaces, and
 * then posts events about what changed. The tree is kept as one flat list of interface and parent
 * pairs, from which both the window's interface and the controls' interfaces take their children.
 * Interfaces reach the registry through one global pointer and hold their display objects weakly,
 * so an answer depends on what is alive at the moment of the question. Qt owns the registered
 * interfaces; the registry keeps their ids and gives them back through forget().
 */
#include "qt/QtAccessible.h"

#include "display/Button.h"
#include "display/Controls.h"
#include "display/Focus.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "qt/QtStageWindow.h"

#include <QAccessibleObject>
#include <QGuiApplication>

#include <algorithm>

namespace quillo {

namespace {

// Interfaces and the window factory have no reference to the registry and look it up here. It is
// null before construction and after destruction, so callers check it before use.
StageAccessibility* g_current = nullptr;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Roles with no Qt counterpart fall out of the switch to NoRole. There is no default label, so a
// compiler that checks enum switches can report a role added without a mapping.
QAccessible::Role qtRole(ControlRole role)
{
    switch (role) {
    case ControlRole::Button:
        return QAccessible::Button;
    case ControlRole::Input:
        return QAccessible::EditableText;
    case ControlRole::Text:
        return QAccessible::StaticText;
    case ControlRole::RowList:
        return QAccessible::List;
    case ControlRole::Row:
        return QAccessible::ListItem;
    case ControlRole::Video:
        return QAccessible::Graphic;
    case ControlRole::Dialog:
        return QAccessible::Dialog;
    case ControlRole::Alert:
        return QAccessible::AlertMessage;
    case ControlRole::Slider:
        return QAccessible::Slider;
    case ControlRole::None:
        break;
    }
    return QAccessible::NoRole;
}

// Chat lines are shown inside the chat area's clip: a new one is read out as it comes.
bool isChatLine(const DisplayObject& object)
{
    // The walk begins at the parent, so an object that is itself named Chatitem does not count,
    // only what lies at some depth inside one.
    for (const Container* above = object.parent(); above; above = above->parent()) {
        if (above->name() == "Chatitem")
            return true;
    }
    return false;
}

} // namespace

// One shown control as a reader sees it. It holds its object weakly: once the object is gone
// or off the stage the interface is invalid and every question gets an empty answer.
class ControlAccessible final : public QAccessibleInterface,
                                public QAccessibleActionInterface,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface,
                                public QAccessibleValueInterface {
public:
    // The role is fixed for the interface's lifetime; a control that changes role gets a new
    // interface in sync(). The parent, by contrast, is set again on later walks.
    ControlAccessible(std::weak_ptr<DisplayObject> object, ControlRole role, std::weak_ptr<DisplayObject> parent)
        : m_object(std::move(object))
        , m_role(role)
        , m_parent(std::move(parent))
    {
    }

    // The strong reference returned keeps the object alive for the whole answer. Three things must
    // hold: the object exists, it is on a stage, and a registry is current. When one fails the
    // result is null and isValid() turns false.
    std::shared_ptr<DisplayObject> live() const
    {
        auto object = m_object.lock();
        return object && object->stage() && StageAccessibility::current() ? object : nullptr;
    }
    ControlRole controlRole() const { return m_role; }
    void setParentObject(std::weak_ptr<DisplayObject> parent) { m_parent = std::move(parent); }

    // ── QAccessibleInterface ──
    bool isValid() const override { return live() != nullptr; }
    // Display objects have no QObject to offer, so Qt cannot find these interfaces through a
    // factory. That is why sync() registers them by hand and they are known by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        auto* registry = StageAccessibility::current();
        return registry ? &registry->window() : nullptr;
    }
    // Looks at direct children only, and the first match in walk order wins. Null means that the
    // point lies on no child.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (QAccessibleInterface* child : children()) {
            if (child->isValid() && child->rect().contains(x, y))
                return child;
        }
        return nullptr;
    }
    // The parent is looked up at each call instead of being stored as an interface, because sync()
    // may have replaced the parent's interface. A control whose parent is gone or not registered
    // answers with the window, so it still hangs in the tree.
    QAccessibleInterface* parent() const override
    {
        auto* registry = StageAccessibility::current();
        if (!registry)
            return nullptr;
        if (auto above = m_parent.lock()) {
            if (QAccessibleInterface* found = registry->interfaceOf(above.get()))
                return found;
        }
        return registry->windowInterface();
    }
    // Readers may ask with an index from an earlier state of the tree, so an index out of range
    // gives null.
    QAccessibleInterface* child(int index) const override
    {
        const auto list = children();
        return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index)] : nullptr;
    }
    int childCount() const override { return static_cast<int>(children().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto list = children();
        auto at = std::find(list.begin(), list.end(), child);
        return at == list.end() ? -1 : static_cast<int>(at - list.begin());
    }
    QString text(QAccessible::Text kind) const override
    {
        auto object = live();
        if (!object)
            return {};
        switch (kind) {
        case QAccessible::Name:
            return qs(controlName(*object));
        case QAccessible::Value:
            // Only an input that does not mask its text reveals it as a value; for a password
            // field the answer is empty.
            if (auto* field = dynamic_cast<TextField*>(object.get()); field && field->isInput() && !field->displayAsPassword())
                return qs(field->text());
            return {};
        case QAccessible::Description:
            // An alert repeats its name as its description; the other roles have none.
            return m_role == ControlRole::Alert ? qs(controlName(*object)) : QString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text kind, const QString& text) override
    {
        if (kind == QAccessible::Value)
            replaceText(0, characterCount(), text);
    }
    QRect rect() const override
    {
        auto object = live();
        auto* registry = StageAccessibility::current();
        if (!object || !registry)
            return {};
        // Prefers the rectangle that shownRect() reports and falls back to the full bounds when it
        // reports none.
        const auto seen = shownRect(*object);
        const Rect r = seen ? *seen : object->getBounds(nullptr);
        const QPoint origin = registry->window().mapToGlobal(QPoint(0, 0));
        // Stage units are scaled and then moved to the window's place on the screen. With a factor
        // of 2 and the window at (100, 50), a control at (10, 5) sized 20 by 8 gives (120, 60)
        // sized 40 by 16. Fractions are cut off toward zero.
        const double f = registry->window().textScale();
        return QRect(origin.x() + static_cast<int>(r.x * f), origin.y() + static_cast<int>(r.y * f),
            static_cast<int>(r.width * f), static_cast<int>(r.height * f));
    }
    QAccessible::Role role() const override { return qtRole(m_role); }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        auto object = live();
        // A dead object reports only the invalid flag, since the rest of the method needs the
        // object and its stage.
        if (!object) {
            state.invalid = true;
            return state;
        }
        const bool shown = shownOnStage(*object);
        state.invisible = !shown;
        state.offscreen = !shown;
        Stage* stage = object->stage();
        // Unlike the variable of the same name in interface_cast(), this one includes sliders,
        // which are focusable as well.
        const bool works = m_role == ControlRole::Button || m_role == ControlRole::Input || m_role == ControlRole::Row
            || m_role == ControlRole::Slider;
        state.focusable = works;
        state.focused = stage->focus() == object;
        if (auto* button = dynamic_cast<Button*>(object.get()); button && !button->enabled())
            state.disabled = true;
        // Rows have no selection of their own here, so the focused row is reported as the selected
        // one.
        if (m_role == ControlRole::Row) {
            state.selectable = true;
            state.selected = state.focused;
        }
        if (auto* field = dynamic_cast<TextField*>(object.get())) {
            state.editable = field->isInput();
            state.readOnly = !field->isInput();
            state.passwordEdit = field->displayAsPassword();
            state.multiLine = field->multiline();
        }
        if (m_role == ControlRole::Dialog || m_role == ControlRole::Alert)
            state.modal = true;
        return state;
    }
    // Qt uses the returned pointer directly as the requested interface type. With several base
    // classes each base sits at its own address, so every branch must cast to exactly that base;
    // returning plain this would hand over a wrong pointer.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        const bool works = m_role == ControlRole::Button || m_role == ControlRole::Input || m_role == ControlRole::Row;
        if (type == QAccessible::ActionInterface && works)
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::TextInterface && (m_role == ControlRole::Input || m_role == ControlRole::Text))
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface && m_role == ControlRole::Input)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        if (type == QAccessible::ValueInterface && m_role == ControlRole::Slider)
            return static_cast<QAccessibleValueInterface*>(this);
        // Sliders are left out of the flag above and get their action interface here, which
        // carries increase, decrease and set focus.
        if (type == QAccessible::ActionInterface && m_role == ControlRole::Slider)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // ── QAccessibleActionInterface ──
    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        if (m_role == ControlRole::Input)
            return { setFocusAction() };
        if (m_role == ControlRole::Slider)
            return { increaseAction(), decreaseAction(), setFocusAction() };
        // Reached for buttons and rows, the remaining roles to which interface_cast() gives the
        // action interface.
        return { pressAction(), setFocusAction() };
    }
    void doAction(const QString& name) override
    {
        // Holding the strong reference matters here, because the action itself may take the
        // control off the stage.
        auto object = live();
        auto* registry = StageAccessibility::current();
        if (!object || !registry)
            return;
        KeyboardNavigator* keyboard = registry->keyboard();
        if (m_role == ControlRole::Slider && (name == increaseAction() || name == decreaseAction())) {
            stepSlider(*object, name == increaseAction() ? 1 : -1);
        } else if (name == pressAction() && m_role != ControlRole::Input) {
            // The navigator is optional. With one, presses and focus go through it as keyboard use
            // would; without one, the control is activated or focused directly.
            if (keyboard)
                keyboard->activate(*object);
            else
                activateControl(*object);
        } else if (name == setFocusAction() || name == pressAction()) {
            if (keyboard)
                keyboard->focusControl(*object);
            else
                object->stage()->setFocus(object.get());
        }
        // The tree is brought up to date at once, not at the next frame, so the reader finds the
        // result of its action. If the action removed this control, sync() deletes this very
        // interface; it must stay the last step, with no member used after it.
        registry->window().requestUpdate();
        registry->sync();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // ── QAccessibleValueInterface ──
    QVariant currentValue() const override
    {
        auto object = live();
        const SliderAccess* access = object ? sliderOf(*object) : nullptr;
        // An empty variant says that no value is known: the object is gone, it is not a slider, or
        // it has no getter.
        return access && access->value ? QVariant(access->value()) : QVariant();
    }
    void setCurrentValue(const QVariant& value) override
    {
        auto object = live();
        const SliderAccess* access = object ? sliderOf(*object) : nullptr;
        // Values are fractions from 0 to 1, matching minimumValue() and maximumValue(), so a
        // request for 1.4 sets 1.0. A slider without a setter ignores the request.
        if (access && access->set) {
            const auto set = access->set; // the setter may end the registration
            set(std::clamp(value.toDouble(), 0.0, 1.0));
        }
    }
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override
    {
        auto object = live();
        const SliderAccess* access = object ? sliderOf(*object) : nullptr;
        return access ? QVariant(access->step) : QVariant();
    }

    // ── QAccessibleTextInterface ──
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override
    {
        auto* field = textField();
        // The caret index counts UTF-8 bytes, while Qt counts UTF-16 units. The bytes before the
        // caret are converted and measured: in "né" a caret at byte 3 is position 2.
        return field ? static_cast<int>(QString::fromStdString(field->text().substr(0, field->caretIndex())).size()) : 0;
    }
    void setCursorPosition(int position) override
    {
        if (auto* field = textField())
            field->setCaretIndex(byteOffset(*field, position));
    }
    // The range is half open: 1 to 3 of "hello" gives "el". A reversed range is cut to length 0,
    // because mid() takes a negative length as everything up to the end.
    QString text(int start, int end) const override { return fullText().mid(start, std::max(0, end - start)); }
    int characterCount() const override { return static_cast<int>(fullText().size()); }
    // No position is worked out for single characters; each one reports the whole control, and
    // offsetAtPoint() answers -1.
    QRect characterRect(int) const override { return rect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    // No formatting is reported: the run is empty and begins and ends at the offset asked for.
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = offset;
        *end = offset;
        return {};
    }

    // ── QAccessibleEditableTextInterface ──
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override
    {
        auto object = live();
        auto* field = textField();
        if (!object || !field || !field->isInput())
            return;
        QString now = QString::fromStdString(field->text());
        // Both ends are brought into the text, and the end is never before the start, so a
        // reversed range becomes an insertion at start. Replacing 1 to 3 of "hello" with "a" gives
        // "halo"; a start of 9 appends.
        start = std::clamp(start, 0, static_cast<int>(now.size()));
        end = std::clamp(end, start, static_cast<int>(now.size()));
        const QString result = now.left(start) + text + now.mid(end);
        // As if typed: the field takes the focus, is emptied, and gets the text (raising "change",
        // cut to its most characters).
        Stage* stage = object->stage();
        stage->setFocus(object.get());
        field->setText("");
        field->insertAtCaret(result.toStdString());
    }

private:
    std::vector<QAccessibleInterface*> children() const
    {
        auto* registry = StageAccessibility::current();
        return registry && isValid() ? registry->childrenOf(this) : std::vector<QAccessibleInterface*> {};
    }
    // The strong reference taken here ends on return and leaves the caller a raw pointer.
    // replaceText() therefore holds its own through the edit.
    TextField* textField() const
    {
        auto object = live();
        return object ? dynamic_cast<TextField*>(object.get()) : nullptr;
    }
    QString fullText() const
    {
        auto object = live();
        if (!object)
            return {};
        auto* field = dynamic_cast<TextField*>(object.get());
        // A masked field appears as empty text, so characterCount() is 0 and text() gives nothing.
        if (!field || field->displayAsPassword())
            return {};
        // An input's text is what was typed (its name is what it is for); a label's its own.
        return qs(field->text());
    }
    // The reverse of cursorPosition(): takes the first position UTF-16 units and counts their
    // UTF-8 bytes, so position 2 in "né" gives 3. Positions outside the text are clamped to its
    // ends.
    static std::size_t byteOffset(const TextField& field, int position)
    {
        const QString text = QString::fromStdString(field.text());
        return static_cast<std::size_t>(text.left(std::clamp(position, 0, static_cast<int>(text.size()))).toStdString().size());
    }

    std::weak_ptr<DisplayObject> m_object;
    ControlRole m_role;
    // Refers to the display object, not to its interface, which can be deleted and made anew while
    // the object lives on.
    std::weak_ptr<DisplayObject> m_parent;
};

namespace {

// The window: its children are the stage's top controls.
class WindowAccessible final : public QAccessibleObject {
public:
    explicit WindowAccessible(QtStageWindow* window)
        : QAccessibleObject(window)
    {
    }
    QWindow* window() const override { return static_cast<QWindow*>(object()); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessibleInterface* child(int index) const override
    {
        const auto list = children();
        return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index)] : nullptr;
    }
    int childCount() const override { return static_cast<int>(children().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto list = children();
        auto at = std::find(list.begin(), list.end(), child);
        return at == list.end() ? -1 : static_cast<int>(at - list.begin());
    }
    QString text(QAccessible::Text kind) const override { return kind == QAccessible::Name ? window()->title() : QString(); }
    QRect rect() const override { return window()->geometry(); }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.active = window()->isActive();
        state.invisible = !window()->isVisible();
        return state;
    }
    // Focus belongs to the stage, not to Qt widgets, so it is read there and translated. Null when
    // nothing has the focus or the focused object is not registered.
    QAccessibleInterface* focusChild() const override
    {
        auto* registry = StageAccessibility::current();
        if (!registry)
            return nullptr;
        auto focused = registry->window().stage().focus();
        return focused ? registry->interfaceOf(focused.get()) : nullptr;
    }

private:
    std::vector<QAccessibleInterface*> children() const
    {
        auto* registry = StageAccessibility::current();
        return registry ? registry->childrenOf(nullptr) : std::vector<QAccessibleInterface*> {};
    }
};

// Qt calls this for objects that have no interface yet. Null for anything but the stage window
// lets Qt go on to its other factories.
QAccessibleInterface* windowFactory(const QString&, QObject* object)
{
    if (auto* window = qobject_cast<QtStageWindow*>(object)) {
        // Someone asks about the window: from here on its controls are kept up to date.
        if (g_current)
            g_current->markAsked();
        return new WindowAccessible(window);
    }
    return nullptr;
}

} // namespace

StageAccessibility::StageAccessibility(QtStageWindow& window, KeyboardNavigator* keyboard)
    : m_window(window)
    , m_keyboard(keyboard)
{
    g_current = this;
    // The factory is installed once per process and stays installed after this object is gone,
    // which is why it checks g_current before using it.
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(windowFactory);
        installed = true;
    }
    connect(&window, &QtStageWindow::frameTicked, this, [this] { sync(); });
}

StageAccessibility::~StageAccessibility()
{
    // The nodes hold plain pointers to interfaces owned by Qt's cache. Clearing the map alone
    // would leave those registered, so each is given back first.
    for (auto& [key, node] : m_nodes)
        forget(node);
    m_nodes.clear();
    m_order.clear();
    g_current = nullptr;
}

StageAccessibility* StageAccessibility::current()
{
    return g_current;
}

QAccessibleInterface* StageAccessibility::windowInterface() const
{
    // If Qt has no interface for the window yet, this query runs windowFactory(), which also marks
    // the registry as asked.
    return QAccessible::queryAccessibleInterface(&m_window);
}

QAccessibleInterface* StageAccessibility::interfaceOf(const DisplayObject* object) const
{
    // The lookup compares addresses only. Between two walks a node may outlive its object, so an
    // expired one counts as not found.
    auto at = m_nodes.find(object);
    if (at == m_nodes.end() || at->second.object.expired())
        return nullptr;
    return at->second.iface;
}

// A null parent selects the top controls, which belong to the window. With the pairs (A, null),
// (B, A), (C, A), null gives A, and A gives B and C, in walk order. The list is built anew on each
// call.
std::vector<QAccessibleInterface*> StageAccessibility::childrenOf(const ControlAccessible* parent) const
{
    std::vector<QAccessibleInterface*> out;
    for (const auto& [node, above] : m_order) {
        if (above == parent)
            out.push_back(node);
    }
    return out;
}

void StageAccessibility::forget(Node& node)
{
    // An id of 0 means not registered. Resetting it makes a second call do nothing instead of
    // deleting twice.
    if (node.id) {
        // The interface goes with its id; Qt's cache deletes it.
        QAccessible::deleteAccessibleInterface(node.id);
        node.id = 0;
        node.iface = nullptr;
    }
}

void StageAccessibility::post(QAccessibleInterface* iface, QAccessible::Event type)
{
    // Controls may have left the stage since they were put on a list; no event is sent for an
    // interface that could not answer the questions it provokes.
    if (!iface || !iface->isValid())
        return;
    QAccessibleEvent event(iface, type);
    QAccessible::updateAccessibility(&event);
}

void StageAccessibility::sync()
{
    // Without a reader nothing asks, and the walk is spared.
    const bool listening = QAccessible::isActive() || m_asked;
    if (!listening)
        return;
    const auto entries = shownControls(m_window.stage());
    // Mark and sweep: the flags are cleared here, set again for each entry of this walk, and nodes
    // left unmarked are removed below.
    for (auto& [key, node] : m_nodes)
        node.seen = false;

    std::vector<std::pair<ControlAccessible*, ControlAccessible*>> order;
    std::vector<ControlAccessible*> created;
    std::vector<ControlAccessible*> renamed;
    std::vector<ControlAccessible*> revalued;
    std::vector<ControlAccessible*> announce;
    std::vector<ControlAccessible*> shown;
    std::vector<ControlAccessible*> hidden;
    std::vector<ControlAccessible*> ifaceAt(entries.size(), nullptr);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ControlEntry& entry = entries[i];
        const DisplayObject* key = entry.object.get();
        std::weak_ptr<DisplayObject> parentObject;
        if (entry.parent >= 0)
            parentObject = entries[static_cast<std::size_t>(entry.parent)].object;
        auto at = m_nodes.find(key);
        // An address reused by a new object, or a control that changed what it is, is new.
        if (at != m_nodes.end()
            && (at->second.object.lock() != entry.object || !at->second.iface || at->second.iface->controlRole() != entry.role)) {
            // The role decides which Qt interfaces a control offers, so a changed role needs a new
            // interface and not an update. The old one is unregistered before its node, which
            // holds the id, is erased.
            forget(at->second);
            m_nodes.erase(at);
            at = m_nodes.end();
        }
        const std::string name = controlName(*entry.object);
        const auto* field = dynamic_cast<const TextField*>(entry.object.get());
        // The value of a password field stays empty here, so typing in one raises no value change.
        std::string value = field && field->isInput() && !field->displayAsPassword() ? field->text() : std::string();
        // A slider's value is compared as text with six decimals; 0.1234561 and 0.1234564 both
        // read "0.123456" and count as unchanged.
        if (const SliderAccess* slider = sliderOf(*entry.object); slider && slider->value)
            value = std::to_string(slider->value());
        if (at == m_nodes.end()) {
            Node node;
            node.object = entry.object;
            // Registration hands the interface to Qt's cache, which owns it from then on. The
            // node's pointer is valid until forget() is called with its id.
            node.iface = new ControlAccessible(entry.object, entry.role, parentObject);
            node.id = QAccessible::registerAccessibleInterface(node.iface);
            node.name = name;
            node.value = value;
            node.hidden = entry.hidden;
            at = m_nodes.emplace(key, std::move(node)).first;
            created.push_back(at->second.iface);
            // Alerts and chat lines are read out only when they appear after the first walk;
            // otherwise everything already on the screen would be spoken at the start.
            if (!m_firstWalk
                && (entry.role == ControlRole::Alert || (entry.role == ControlRole::Text && isChatLine(*entry.object))))
                announce.push_back(at->second.iface);
        } else {
            at->second.iface->setParentObject(parentObject);
            if (at->second.name != name) {
                at->second.name = name;
                renamed.push_back(at->second.iface);
            }
            if (at->second.value != value) {
                at->second.value = value;
                revalued.push_back(at->second.iface);
            }
            // Only a change between hidden and shown is told; a control that stays as it was
            // raises no event.
            if (at->second.hidden != entry.hidden) {
                at->second.hidden = entry.hidden;
                (entry.hidden ? hidden : shown).push_back(at->second.iface);
            }
        }
        at->second.seen = true;
        ifaceAt[i] = at->second.iface;
    }
    // Parents are linked in a second pass, once every entry has its interface, so a parent may
    // stand anywhere in the list.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ControlAccessible* above = entries[i].parent >= 0 ? ifaceAt[static_cast<std::size_t>(entries[i].parent)] : nullptr;
        order.emplace_back(ifaceAt[i], above);
    }
    // What went: told while the reader can still ask about it, then unregistered.
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        // A control still on the stage but hidden is told as hidden; one that left it (or is
        // freed) cannot be asked anything more, and unregistering it tells the bridge.
        post(it->second.iface, QAccessible::ObjectHide);
        forget(it->second);
        it = m_nodes.erase(it);
    }
    // The new tree is in place before the events below go out, because a reader may ask for
    // parents and children while it handles one.
    m_order = std::move(order);
    // The flag is copied before it is cleared. On the first walk no creation events are sent; the
    // reader learns the existing tree by asking.
    const bool quiet = m_firstWalk;
    m_firstWalk = false;
    if (!quiet) {
        for (auto* iface : created) {
            post(iface, QAccessible::ObjectCreated);
            post(iface, QAccessible::ObjectShow);
        }
    }
    for (auto* iface : shown)
        post(iface, QAccessible::ObjectShow);
    for (auto* iface : hidden)
        post(iface, QAccessible::ObjectHide);
    for (auto* iface : renamed)
        post(iface, QAccessible::NameChanged);
    for (auto* iface : revalued) {
        post(iface, QAccessible::ValueChanged);
        post(iface, QAccessible::TextUpdated);
    }
    for (auto* iface : announce)
        post(iface, QAccessible::Alert);
    auto focused = m_window.stage().focus();
    // Told last, so that a control that appeared and took the focus in the same frame already has
    // its interface. The previous focus is held weakly, and a freed one compares as null. This
    // runs on the first walk too.
    if (focused != m_focus.lock()) {
        m_focus = focused;
        if (focused) {
            if (QAccessibleInterface* iface = interfaceOf(focused.get()))
                post(iface, QAccessible::Focus);
        }
    }
}

} // namespace quillo
