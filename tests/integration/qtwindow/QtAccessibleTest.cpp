// The stage's controls as Qt accessibility objects (qt/QtAccessible.h) on a real window: what a
// reader finds, what it is told, and that an interface whose control went away — a panel
// closed and freed between two questions — answers nothing instead of reaching freed memory
// (the sanitizer build runs this).
#include "OffscreenApp.h"

#include "display/Button.h"
#include "display/Focus.h"
#include "display/TextField.h"
#include "qt/QtAccessible.h"
#include "qt/QtStageWindow.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <vector>

namespace quillo {
namespace {

std::shared_ptr<Button> button(std::string name, double x, double y)
{
    auto b = std::make_shared<Button>();
    b->setName(std::move(name));
    b->setPosition(x, y);
    b->graphics().beginFill(0x336699);
    b->graphics().drawRect(0, 0, 60, 40);
    return b;
}

QAccessibleInterface* childNamed(QAccessibleInterface* parent, QAccessible::Role role, const QString& name)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        if (child && child->role() == role && child->text(QAccessible::Name) == name)
            return child;
    }
    return nullptr;
}

TEST(QtAccessibleTest, ReadersFindNameAndWorkTheControlsAndNeverReachAFreedOne)
{
    test::offscreenApp();
    auto stage = std::make_shared<Stage>();
    QtStageWindow window(stage);
    KeyboardNavigator keyboard(*stage, {});
    StageAccessibility accessibility(window, &keyboard);
    window.resize(400, 300);
    window.show();
    QDeadlineTimer deadline(5000);
    while (stage->stageWidth() != 400 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    auto send = button("send_btn", 300, 250);
    int sent = 0;
    auto sub = send->addEventListener(DisplayEventType::CLICK, [&sent](const Event&) { ++sent; });
    auto input = std::make_shared<TextField>();
    input->setName("username_txt");
    input->setType(TextFieldType::Input);
    input->setWidth(200);
    input->setHeight(30);
    stage->addChild(input);
    stage->addChild(send);
    auto panel = std::make_shared<Container>();
    panel->setName("allroomList_layout");
    panel->addChild(button("close_btn", 0, 100));
    stage->addChild(panel);

    // A reader asks for the window first; the next walk fills it.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->childCount(), 0);
    accessibility.sync();
    EXPECT_EQ(root->role(), QAccessible::Window);
    QAccessibleInterface* sendIface = childNamed(root, QAccessible::Button, "send");
    QAccessibleInterface* user = childNamed(root, QAccessible::EditableText, "user name");
    QAccessibleInterface* dialog = childNamed(root, QAccessible::Dialog, "rooms");
    std::string seen;
    for (int i = 0; i < root->childCount(); ++i)
        seen += std::to_string(root->child(i)->role()) + " " + root->child(i)->text(QAccessible::Name).toStdString() + "; ";
    ASSERT_TRUE(sendIface && user && dialog) << seen;
    QAccessibleInterface* close = childNamed(dialog, QAccessible::Button, "close");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->parent(), dialog);

    // Worked by its actions: text set through the editable text, the button pressed.
    user->editableTextInterface()->replaceText(0, 0, "anna");
    EXPECT_EQ(input->text(), "anna");
    EXPECT_EQ(user->text(QAccessible::Value), "anna");
    sendIface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(sendIface->state().focused) << "the press leaves the keyboard on it";

    // A new alert, read by its texts; the focus the keyboard moved is the window's focus child.
    // (The events themselves need a platform bridge: the screen reader scenario hears them.)
    auto call = std::make_shared<Container>();
    call->setName("youHaveCall");
    auto caller = std::make_shared<TextField>();
    caller->setText("berta IS CALLING");
    call->addChild(caller);
    stage->addChild(call);
    keyboard.focusControl(*input);
    accessibility.sync();
    QAccessibleInterface* alert = childNamed(root, QAccessible::AlertMessage, "berta IS CALLING");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->childCount(), 1);
    EXPECT_EQ(root->focusChild(), user);
    EXPECT_TRUE(user->state().focused);

    // The panel closes and is freed while the reader holds its button's interface.
    const QAccessible::Id closeId = QAccessible::uniqueId(close);
    stage->removeChild(*panel);
    panel.reset();
    EXPECT_FALSE(close->isValid());
    EXPECT_TRUE(close->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(close->childCount(), 0);
    EXPECT_TRUE(close->state().invalid);
    close->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); // does nothing
    EXPECT_FALSE(childNamed(root, QAccessible::Dialog, "rooms") && childNamed(root, QAccessible::Dialog, "rooms")->isValid());
    accessibility.sync();
    // Unregistered at the next walk: the id leads nowhere any more.
    EXPECT_EQ(QAccessible::accessibleInterface(closeId), nullptr);
    EXPECT_FALSE(childNamed(root, QAccessible::Dialog, "rooms"));
}

} // namespace
} // namespace quillo
