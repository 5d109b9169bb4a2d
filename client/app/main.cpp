// quillo: the video-chat client. Opens the window, makes the stage and the platform services,
// starts the application on them and runs the event loop.
//
//   --screenshot FILE        render the stage to FILE (PNG) and exit, MS after the first frame
//   --screenshot-after MS    (default 0)
//   --screen-file FILE       write the stage to FILE (PNG) once a second (runs without a display)
//   --probe-conference …     sign in, list a conference room's participants, exit (app/ProbeConference.h)
//   --demo-widgets           show the touch widgets on their own (app/DemoWidgets.h)
// Options this file does not know (--service URL, --roomid N, …) are left to the application.
#include "app/Application.h"
#include "app/DemoWidgets.h"
#include "app/ProbeConference.h"
#include "display/Layout.h"
#include "qt/QtStageWindow.h"
#include "qt/QtTimers.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// Without a display server there is nothing to open a window on; the offscreen platform still
// draws (into --screen-file or --screenshot).
bool fallBackToOffscreen()
{
#if defined(__linux__)
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM"))
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
#else
    return false;
#endif
}

bool writePng(const QImage& image, const QString& file)
{
    // Written whole or not at all, so that a reader never sees half a picture.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG"))
        return false;
    return out.commit();
}

} // namespace

int main(int argc, char** argv)
{
    if (quillo::wantsProbeConference(argc, argv))
        return quillo::runProbeConference(argc, argv); // a command-line tool: no window
    if (fallBackToOffscreen())
        std::puts("quillo: no display found, running offscreen");
    std::fflush(stdout);

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("quillo");

    QCommandLineParser parser;
    parser.setApplicationDescription("Quillo video chat");
    parser.addHelpOption();
    QCommandLineOption screenshot("screenshot", "Render the stage to FILE (PNG) and exit.", "FILE");
    QCommandLineOption screenshotAfter("screenshot-after", "Take the screenshot MS milliseconds after the first frame.", "MS", "0");
    QCommandLineOption screenFile("screen-file", "Write the stage to FILE (PNG) once a second.", "FILE");
    parser.addOptions({ screenshot, screenshotAfter, screenFile });
    // Unknown options belong to the application; only a malformed option of ours is an error.
    if (!parser.parse(QGuiApplication::arguments()) && parser.errorText().contains("Missing value")) {
        std::fprintf(stderr, "quillo: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    bool delayOk = true;
    int delayMs = parser.value(screenshotAfter).toInt(&delayOk);
    if (!delayOk || delayMs < 0) {
        std::fprintf(stderr, "quillo: --screenshot-after needs a number of milliseconds\n");
        return 2;
    }

    auto stage = std::make_shared<quillo::Stage>();
    quillo::QtTimers timers;
    quillo::QtStageWindow window(stage);
    window.setTitle("Quillo");
    window.resize(540, 960);
    stage->resize(540, 960);

    std::vector<std::string> arguments;
    for (const QString& argument : QGuiApplication::arguments().mid(1))
        arguments.push_back(argument.toStdString());
    quillo::AppContext context { *stage, timers, std::move(arguments) };

    std::unique_ptr<quillo::Object> application;
    try {
        application = context.flag("demo-widgets") ? quillo::makeDemoWidgets(context) : quillo::makeApplication(context);
    } catch (const std::exception& error) {
        // A broken layout (or any start-up failure) ends the run here, with one clear line.
        std::fprintf(stderr, "quillo: %s\n", error.what());
        return 1;
    }
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    window.showFullScreen(); // a phone or tablet gives the program its whole screen
#else
    window.show();
#endif

    int exitCode = 0;
    if (parser.isSet(screenshot)) {
        QString file = parser.value(screenshot);
        QObject::connect(
            &window, &quillo::QtStageWindow::frameTicked, &app,
            [&window, &exitCode, file, delayMs]() {
                QTimer::singleShot(delayMs, &window, [&window, &exitCode, file]() {
                    if (!writePng(window.grabStage(), file)) {
                        std::fprintf(stderr, "quillo: cannot write the screenshot to %s\n", qPrintable(file));
                        exitCode = 1;
                    }
                    QGuiApplication::exit(exitCode);
                });
            },
            Qt::SingleShotConnection);
    }

    QTimer screenTimer;
    if (parser.isSet(screenFile)) {
        QString file = parser.value(screenFile);
        QObject::connect(&screenTimer, &QTimer::timeout, &window, [&window, file]() {
            if (!writePng(window.grabStage(), file))
                std::fprintf(stderr, "quillo: cannot write the screen to %s\n", qPrintable(file));
        });
        screenTimer.start(1000);
    }

    int result = app.exec();
    application.reset();
    return result != 0 ? result : exitCode;
}
