/*
 * Connects a Stage to a Qt window, with one scale between their units: input positions are divided
 * by it on the way in, and drawing is multiplied by it on the way out. A timer advances the stage
 * and asks for a paint if the scene changed; input handlers pass the event on and ask for a paint
 * themselves. Paints are only requested, and Qt later calls paintEvent, which draws the tree and
 * tells the stage it has been painted. Focus changes make the platform query the focused field
 * again and show or hide the keyboard.
 */
#include "qt/QtStageWindow.h"

#include "display/TextField.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTouchEvent>

#include <algorithm>

namespace quillo {

namespace {

std::uint32_t keyCodeOf(int key)
{
    switch (key) {
    case Qt::Key_Backspace:
        return KeyCode::BACKSPACE;
    case Qt::Key_Tab:
        return KeyCode::TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyCode::ENTER;
    case Qt::Key_Escape:
        return KeyCode::ESCAPE;
    case Qt::Key_Space:
        return KeyCode::SPACE;
    case Qt::Key_End:
        return KeyCode::END;
    case Qt::Key_Home:
        return KeyCode::KEYBOARD_HOME;
    case Qt::Key_Left:
        return KeyCode::LEFT;
    case Qt::Key_Up:
        return KeyCode::UP;
    case Qt::Key_Right:
        return KeyCode::RIGHT;
    case Qt::Key_Down:
        return KeyCode::DOWN;
    case Qt::Key_Delete:
        return KeyCode::DELETE_KEY;
    case Qt::Key_Back:
        return KeyCode::BACK;
    case Qt::Key_HomePage:
        return KeyCode::HOME;
    case Qt::Key_Menu:
        return KeyCode::MENU;
    default:
        // Letters and digits: Qt's key values are the upper-case ASCII codes.
        return key > 0 && key < 0x80 ? static_cast<std::uint32_t>(key) : 0;
    }
}

// The character a key types: Enter is 13 whatever the platform sends, keys that type nothing 0.
std::uint32_t charCodeOf(const QKeyEvent& event)
{
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        return KeyCode::ENTER;
    QString text = event.text();
    if (text.isEmpty())
        return 0;
    // Read as whole code points, so a character stored as a surrogate pair is not cut in half.
    return text.toUcs4().value(0, 0);
}

} // namespace

QtStageWindow::QtStageWindow(std::shared_ptr<Stage> stage)
    : m_stage(std::move(stage))
    , m_metrics(std::make_shared<QtTextMetrics>())
    , m_renderer(m_metrics)
{
    setTextMetrics(m_metrics);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &QtStageWindow::tick);
    // The stage is shared and may outlive the window, so the subscriptions, whose handlers use
    // this window, are collected in m_own for the destructor to drop.
    m_own += m_stage->addEventListener(DisplayEventType::FRAME_RATE_CHANGE, [this](const Event&) { applyFrameRate(); });
    // A live picture: drawn as it comes, whatever the frame rate (Qt folds a burst into one paint).
    m_own += m_stage->addEventListener(DisplayEventType::REDRAW_REQUEST, [this](const Event&) { update(); });
    // Focus events bubble to the stage: the device keyboard follows the focused input.
    m_own += m_stage->addEventListener(DisplayEventType::FOCUS_IN, [this](const Event&) { updateInputMethod(); });
    m_own += m_stage->addEventListener(DisplayEventType::FOCUS_OUT, [this](const Event&) { updateInputMethod(); });
    // Turning the device resizes the window too; reading the size again covers platforms that
    // report the turn before the new geometry.
    connect(this, &QWindow::screenChanged, this, [this](QScreen* screen) { watchOrientation(screen); });
    // screenChanged tells only of later changes, so the present screen is hooked up here.
    watchOrientation(screen());
    // The interval is set before the start: a QTimer left at 0 fires on every turn of the event
    // loop.
    applyFrameRate();
    m_frameTimer.start();
}

QAccessibleInterface* QtStageWindow::accessibleRoot() const
{
    return QAccessible::queryAccessibleInterface(const_cast<QtStageWindow*>(this));
}

void QtStageWindow::watchOrientation(QScreen* screen)
{
    // Drops the previous screen's connection, so that turning a screen the window has left does
    // not resize the stage. A null screen leaves no connection.
    disconnect(m_orientation);
    if (screen)
        m_orientation = connect(screen, &QScreen::orientationChanged, this, [this] { fitStage(); });
}

QtStageWindow::~QtStageWindow()
{
    m_own.clear();
    // Text fields may outlive the window; they fall back to the estimate rather than dangle.
    setTextMetrics(nullptr);
}

void QtStageWindow::applyFrameRate()
{
    // Cut to whole milliseconds: 24 frames per second give 41.67, so the timer runs at 41.
    m_frameTimer.setInterval(static_cast<int>(1000.0 / m_stage->frameRate()));
}

void QtStageWindow::tick()
{
    m_stage->tickFrame();
    // A scene that has not changed since it was painted is on the screen already.
    if (m_stage->changedSincePaint())
        update();
    emit frameTicked();
}

void QtStageWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Filled before the scaling, in window units, so the black covers the window exactly.
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
    painter.scale(m_scale, m_scale);
    m_renderer.render(*m_stage, painter, QtRenderer::Target::Screen);
    // Told after the drawing, so that tick's next check counts changes from this paint.
    m_stage->painted();
    ++m_paintCount;
}

void QtStageWindow::setTextScale(double scale)
{
    // A size out of range moves to the nearest limit, 0.5 to 1 and 3 to 2. The lower limit also
    // keeps the divisions by m_scale away from zero.
    m_scale = std::clamp(scale, kMinTextScale, kMaxTextScale);
    fitStage();
    update();
}

void QtStageWindow::fitStage()
{
    // At scale 1.5 a window of 1200 by 900 gives a stage of 800 by 600, which paintEvent enlarges
    // back to the window's size.
    m_stage->resize(width() / m_scale, height() / m_scale);
}

QImage QtStageWindow::grabStage()
{
    return m_renderer.renderToImage(*m_stage, m_scale);
}

void QtStageWindow::resizeEvent(QResizeEvent*)
{
    fitStage();
    update();
}

void QtStageWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // From window to stage units: x 300 at scale 1.5 is 200.
    m_stage->pointerDown(event->position().x() / m_scale, event->position().y() / m_scale);
    inputHandled();
}

void QtStageWindow::mouseMoveEvent(QMouseEvent* event)
{
    m_stage->pointerMove(event->position().x() / m_scale, event->position().y() / m_scale);
    inputHandled();
}

void QtStageWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_stage->pointerUp(event->position().x() / m_scale, event->position().y() / m_scale);
    inputHandled();
}

void QtStageWindow::touchEvent(QTouchEvent* event)
{
    // The first finger down is the pointer; further fingers are ignored until it lifts.
    for (const QEventPoint& point : event->points()) {
        QPointF at = point.position() / m_scale;
        switch (point.state()) {
        case QEventPoint::Pressed:
            // An id below 0 means that no finger is the pointer. A second finger already down does
            // not take over when the first lifts; only a fresh press claims the id.
            if (m_touchId < 0) {
                m_touchId = point.id();
                m_stage->pointerDown(at.x(), at.y());
            }
            break;
        case QEventPoint::Updated:
            if (point.id() == m_touchId)
                m_stage->pointerMove(at.x(), at.y());
            break;
        case QEventPoint::Released:
            if (point.id() == m_touchId) {
                m_touchId = -1;
                m_stage->pointerUp(at.x(), at.y());
            }
            break;
        default:
            break;
        }
    }
    // A cancelled touch must not count as a tap, so the stage gets pointerCancel instead of
    // pointerUp, and only if a finger was acting as the pointer.
    if (event->type() == QEvent::TouchCancel && m_touchId >= 0) {
        m_touchId = -1;
        m_stage->pointerCancel();
    }
    // Qt can make mouse events out of touches that are not accepted, which would press the stage a
    // second time.
    event->accept();
    inputHandled();
}

namespace {

unsigned modifiersOf(const QKeyEvent& event)
{
    unsigned bits = KeyModifier::NONE;
    if (event.modifiers() & Qt::ShiftModifier)
        bits |= KeyModifier::SHIFT;
    if (event.modifiers() & Qt::ControlModifier)
        bits |= KeyModifier::CTRL;
    if (event.modifiers() & Qt::AltModifier)
        bits |= KeyModifier::ALT;
    return bits;
}

// Shift+Tab comes as Backtab.
std::uint32_t keyOf(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Backtab ? KeyCode::TAB : keyCodeOf(event.key());
}

// With Ctrl or Alt held a key types nothing (Ctrl+D is a shortcut, not a control character);
// Enter stays Enter.
std::uint32_t typedOf(const QKeyEvent& event)
{
    const unsigned bits = modifiersOf(event);
    if ((bits & (KeyModifier::CTRL | KeyModifier::ALT)) && charCodeOf(event) != KeyCode::ENTER)
        return 0;
    return charCodeOf(event);
}

} // namespace

void QtStageWindow::keyPressEvent(QKeyEvent* event)
{
    // Carries the first character only and goes before the rest, which keeps them in order: for
    // the text "ab", a is sent here and b below.
    m_stage->keyDown(typedOf(*event), keyOf(*event), modifiersOf(*event));
    // Several characters from one key (a dead key, a compose sequence): the rest as text.
    QList<uint> chars = event->text().toUcs4();
    if (chars.size() > 1)
        m_stage->inputText(
            QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()) + 1, chars.size() - 1).toStdString());
    inputHandled();
}

void QtStageWindow::keyReleaseEvent(QKeyEvent* event)
{
    // A held key repeats both press and release. The repeated presses pass as keyDown, but the
    // stage hears keyUp only at the real release.
    if (event->isAutoRepeat())
        return;
    m_stage->keyUp(typedOf(*event), keyOf(*event), modifiersOf(*event));
    inputHandled();
}

bool QtStageWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchCancel:
        touchEvent(static_cast<QTouchEvent*>(event));
        return true;
    case QEvent::InputMethodQuery: {
        auto* query = static_cast<QInputMethodQueryEvent*>(event);
        auto* field = dynamic_cast<TextField*>(m_stage->focus().get());
        bool editing = field && field->isInput();
        // Answered even when nothing is being edited, since false tells the platform that no text
        // is wanted. The hints and the caret need a field to read from.
        if (query->queries() & Qt::ImEnabled)
            query->setValue(Qt::ImEnabled, editing);
        if (editing && (query->queries() & Qt::ImHints)) {
            query->setValue(Qt::ImHints,
                static_cast<int>(field->displayAsPassword() ? Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                                            : Qt::ImhNone));
        }
        if (editing && (query->queries() & Qt::ImCursorRectangle)) {
            Rect caret = field->caretRect();
            // The caret goes from the field's units to the stage's, then by the scale to the
            // window's: a stage y of 100 at scale 1.5 is reported as 150.
            Point top = field->localToGlobal({ caret.x, caret.y });
            query->setValue(Qt::ImCursorRectangle, QRectF(top.x * m_scale, top.y * m_scale, 1, caret.height * m_scale));
        }
        query->accept();
        return true;
    }
    case QEvent::InputMethod: {
        auto* input = static_cast<QInputMethodEvent*>(event);
        // Only committed text is passed on; an event with just a composition in progress types
        // nothing.
        if (!input->commitString().isEmpty())
            m_stage->inputText(input->commitString().toStdString());
        inputHandled();
        return true;
    }
    case QEvent::Leave:
        // With nothing pressed, leaving the window cancels the pointer. A drag is left alone, so
        // it can go on past the edge until its release.
        if (!m_stage->pointerIsDown())
            m_stage->pointerCancel();
        break;
    default:
        break;
    }
    return QRasterWindow::event(event);
}

void QtStageWindow::updateInputMethod()
{
    QInputMethod* method = QGuiApplication::inputMethod();
    // Makes the platform ask again through InputMethodQuery before the keyboard is shown or
    // hidden, so that it goes by the newly focused field.
    method->update(Qt::ImEnabled | Qt::ImHints | Qt::ImCursorRectangle);
    method->setVisible(m_stage->inputHasFocus());
}

} // namespace quillo
