#pragma once
// QtWait: running the Qt event loop in a test or benchmark until something holds — the one way
// the Qt tests wait, since sockets and timers only make progress while the loop runs.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

namespace quillo::test {

// The application object the Qt classes need, made on first use (test listing needs none);
// `name` is the program name it is given.
inline void ensureQtApplication(const char* name)
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = { program.data(), nullptr };
    new QCoreApplication(argc, argv); // lives for the rest of the run
}

// Runs the event loop until `done` holds, checked every `pollEvery`, or until `limit` passes;
// returns whether it holds.
inline bool runEventLoopUntil(
    const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds pollEvery)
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
    poll.start(pollEvery);
    loop.exec();
    return done();
}

// Lets the event loop run for a while (to show that something does not happen, or to let
// closing connections finish).
inline void spinFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace quillo::test
