#pragma once
// QtTimers: the tick port on QTimer and a monotonic QElapsedTimer. A tick source may be
// destroyed from inside its own tick; its QTimer is then stopped at once and deleted later.

#include "platform/Timers.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>

namespace quillo {

class QtTimers final : public Timers {
public:
    QtTimers();
    ~QtTimers() override;

    std::unique_ptr<TickSource> every(double intervalMs, std::function<void()> tick) override;
    double now() const override;

private:
    QElapsedTimer m_clock;
    // Parent of every QTimer made here, so that none outlives the event loop's owner.
    std::unique_ptr<QObject> m_owner;
};

} // namespace quillo
