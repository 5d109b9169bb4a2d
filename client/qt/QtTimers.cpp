/*
 * Runs repeating callbacks on Qt's event loop and tells the time in milliseconds since the
 * QtTimers was made. Each source drives one QTimer, which belongs to a common owner object and is
 * only watched by the source.
 */
#include "qt/QtTimers.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace quillo {

namespace {

class QtTickSource final : public TickSource {
public:
    QtTickSource(QObject* owner, double intervalMs, std::function<void()> tick)
    {
        auto* timer = new QTimer(owner);
        timer->setTimerType(Qt::PreciseTimer);
        // An interval that is not finite becomes 0, and the cap of a day, 86,400,000 ms, fits an
        // int. 16.6 is rounded to 17 below.
        double ms = std::isfinite(intervalMs) ? std::clamp(intervalMs, 0.0, 24.0 * 3600 * 1000) : 0.0;
        timer->setInterval(static_cast<int>(std::lround(ms)));
        auto shared = std::make_shared<std::function<void()>>(std::move(tick));
        QObject::connect(timer, &QTimer::timeout, timer, [shared]() {
            // A local copy: the tick may destroy this source, and with it the timer's connection.
            auto keep = shared;
            (*keep)();
        });
        timer->start();
        m_timer = timer;
    }

    ~QtTickSource() override
    {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
        }
    }

private:
    // Turns null if the owner deletes the timer first, so the destructor does not touch a dead
    // one.
    QPointer<QTimer> m_timer;
};

} // namespace

QtTimers::QtTimers()
    : m_owner(std::make_unique<QObject>())
{
    m_clock.start();
}

QtTimers::~QtTimers() = default;

std::unique_ptr<TickSource> QtTimers::every(double intervalMs, std::function<void()> tick)
{
    return std::make_unique<QtTickSource>(m_owner.get(), intervalMs, std::move(tick));
}

double QtTimers::now() const
{
    return static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
}

} // namespace quillo
