#pragma once
// Runs the Qt event loop until `done` holds or `limit` passes; the tests' one way to wait.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace quillo::test {

// The application object the Qt classes need, made on first use (test listing needs none).
inline void ensureQtApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "conference_client_test";
    static char* argv[] = { name, nullptr };
    new QCoreApplication(argc, argv); // lives for the rest of the test run
}

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    poll.start(2);
    loop.exec();
    return done();
}

// Lets the event loop run for a while (to show that something does not happen).
inline void spinFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace quillo::test
