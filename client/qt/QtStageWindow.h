#pragma once
// QtStageWindow: the window that shows a Stage. It draws the tree with QtRenderer, runs the
// stage's frames (tickFrame) at the stage's frame rate and redraws after a frame only when the
// tree changed since the last paint (a still screen costs no paints), redraws once right after
// every input event so that a tap shows at once even at 1 frame per second, redraws whenever
// the stage asks for it (a new live picture), and feeds the stage: mouse and
// touch as pointer events, keys and input-method text to the focused input, size and
// orientation changes as resize.

#include "display/Stage.h"
#include "qt/QtRenderer.h"
#include "qt/QtTextMetrics.h"

#include <QRasterWindow>
#include <QTimer>

#include <memory>

namespace quillo {

class QtStageWindow final : public QRasterWindow {
    Q_OBJECT
public:
    // Installs the real fonts' metrics for every text field.
    explicit QtStageWindow(std::shared_ptr<Stage> stage);
    ~QtStageWindow() override;

    Stage& stage() const { return *m_stage; }
    QtRenderer& renderer() { return m_renderer; }
    // The stage as it looks now, as large as the window shows it.
    QImage grabStage();
    // Text size: the window shows the stage this many times larger (1 to 2), and the stage
    // is as much smaller than the window, so the layouts lay out for the smaller size and
    // every text, with the controls around it, grows without being cut. Pointer positions
    // are taken back into the stage's units.
    static constexpr double kMinTextScale = 1;
    static constexpr double kMaxTextScale = 2;
    void setTextScale(double scale);
    double textScale() const { return m_scale; }
    // Sizes the stage to the window (at the text size).
    void fitStage();
    // What a screen reader reaches the window by (qt/QtAccessible.h gives it its controls).
    QAccessibleInterface* accessibleRoot() const override;
    // How many times the window has painted the stage so far.
    std::uint64_t paintCount() const { return m_paintCount; }

signals:
    // After each frame tick (enterFrame has run).
    void frameTicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void touchEvent(QTouchEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void tick();
    void applyFrameRate();
    void updateInputMethod();
    void watchOrientation(QScreen* screen);
    void inputHandled() { update(); }

    std::shared_ptr<Stage> m_stage;
    std::shared_ptr<QtTextMetrics> m_metrics;
    QtRenderer m_renderer;
    QTimer m_frameTimer;
    Subscriptions m_own;
    std::uint64_t m_paintCount { 0 };
    int m_touchId { -1 }; // the touch point that acts as the pointer
    double m_scale { 1 };
    QMetaObject::Connection m_orientation;
};

} // namespace quillo
