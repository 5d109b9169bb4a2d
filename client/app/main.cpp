// quillo: the video-chat client. Reads the command line (app/CommandLine.h; `quillo --help`
// lists every option), opens the window, makes the stage and the platform services, starts
// the application on them and runs the event loop.
//
// Besides the program itself: --probe-conference (a command-line tool, app/ProbeConference.h),
// --demo-widgets (the touch widgets on their own), and the modes that tests and operators use
// after the first frame: --screenshot / --dump-scene (write, then exit), --screen-file (once a
// second), --drive SCRIPT (app/DriveScript.h; read whole before anything starts).
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/DemoWidgets.h"
#include "app/DriveScript.h"
#include "app/ProbeConference.h"
#include "app/ScriptRunner.h"
#include "app/Shortcuts.h"
#include "common/ReplaceFile.h"
#include "display/SceneDump.h"
#include "display/Theme.h"
#include "platform/Platform.h"
#include "qt/QtAccessible.h"
#include "qt/QtSettings.h"
#include "qt/QtStageWindow.h"
#include "qt/QtTimers.h"
#include "qt/QtTrust.h"

#include <QGuiApplication>
#include <QImage>
#include <QBuffer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include <unistd.h>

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
    // Written whole or not at all, so that a reader never sees half a picture, and never through
    // a link planted at the path.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return false;
    std::string error;
    if (!quillo::replaceFile(
            file.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

// The script, read and checked whole; null after printing why not.
std::optional<quillo::DriveScript> readScript(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "drive: cannot read %s\n", file.c_str());
        return std::nullopt;
    }
    std::string text;
    text.resize(quillo::DriveScript::kMaxBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    quillo::ParsedDriveScript parsed = quillo::parseDriveScript(text);
    if (!parsed.script) {
        if (parsed.error.line > 0)
            std::fprintf(stderr, "drive: %s:%d: %s\n", file.c_str(), parsed.error.line, parsed.error.message.c_str());
        else
            std::fprintf(stderr, "drive: %s: %s\n", file.c_str(), parsed.error.message.c_str());
        return std::nullopt;
    }
    return std::move(parsed.script);
}

// What a crash under a script says: the step it happened in. Written by the signal handler
// from a buffer filled before each step (nothing else is safe in a handler).
std::array<char, 1024> g_crashNote {};
volatile std::sig_atomic_t g_crashNoteLength = 0;
struct sigaction g_previous[32];

void noteStep(const quillo::DriveStep& step)
{
    std::string note = "drive: crashed in " + std::to_string(step.line) + ' ' + step.source + '\n';
    const std::size_t length = std::min(note.size(), g_crashNote.size());
    g_crashNoteLength = 0; // a signal in between writes nothing rather than half a line
    std::memcpy(g_crashNote.data(), note.data(), length);
    g_crashNoteLength = static_cast<std::sig_atomic_t>(length);
}

void onCrash(int signal, siginfo_t* info, void* context)
{
    if (g_crashNoteLength > 0) [[maybe_unused]]
        auto written = ::write(STDOUT_FILENO, g_crashNote.data(), static_cast<std::size_t>(g_crashNoteLength));
    // Then whatever handled the signal before (the sanitizers' report, or the default end).
    const struct sigaction& previous = g_previous[signal];
    if (previous.sa_flags & SA_SIGINFO && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL && previous.sa_handler) {
        previous.sa_handler(signal);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void reportCrashes()
{
    for (int signal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT }) {
        struct sigaction action { };
        action.sa_sigaction = onCrash;
        action.sa_flags = SA_SIGINFO | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &g_previous[signal]);
    }
}

} // namespace

// The theme the command line names, kept as the setting; without one, the setting's.
static quillo::ThemeKind chosenTheme(const quillo::CommandLine& options)
{
    quillo::QtSettings settings(QString::fromStdString(options.settingsDir));
    if (!options.theme.empty()) {
        (void)settings.setValue("Display", "theme", options.theme);
        return *quillo::themeNamed(options.theme);
    }
    const auto stored = settings.value("Display", "theme");
    return stored ? quillo::themeNamed(*stored).value_or(quillo::ThemeKind::Standard) : quillo::ThemeKind::Standard;
}

// The text size the command line names, kept as the setting; without one, the setting's.
static double chosenTextSize(const quillo::CommandLine& options)
{
    quillo::QtSettings settings(QString::fromStdString(options.settingsDir));
    if (options.textSize > 0) {
        (void)settings.setValue("Display", "textSize", std::to_string(options.textSize));
        return options.textSize;
    }
    const auto stored = settings.value("Display", "textSize");
    double size = 1;
    if (stored) {
        try {
            size = std::stod(*stored);
        } catch (const std::exception&) {
            size = 1; // a broken setting: the standard size
        }
    }
    return std::isfinite(size) ? std::clamp(size, 1.0, 2.0) : 1.0;
}

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    quillo::CommandLineResult parsed = quillo::parseCommandLine(arguments);
    if (!parsed.options) {
        if (parsed.exitCode == 0)
            std::fputs(parsed.message.c_str(), stdout);
        else
            std::fprintf(stderr, "quillo: %s\n", parsed.message.c_str());
        return parsed.exitCode;
    }
    const quillo::CommandLine& options = *parsed.options;
    if (options.probeConference)
        return quillo::runProbeConference(argc, argv, options); // a command-line tool: no window

    std::optional<quillo::DriveScript> script;
    if (!options.drive.empty()) {
        script = readScript(options.drive);
        if (!script)
            return 2; // before anything runs
    }
    if (fallBackToOffscreen())
        std::puts("quillo: no display found, running offscreen");
    std::fflush(stdout);

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("quillo");
    if (!options.caFile.empty()) {
        std::string error;
        if (!quillo::trustExtraCaFile(options.caFile, error)) {
            std::fprintf(stderr, "quillo: --ca-file %s\n", error.c_str());
            return 2;
        }
    }

    auto stage = std::make_shared<quillo::Stage>();
    quillo::QtTimers timers;
    quillo::QtStageWindow window(stage);
    quillo::KeyboardNavigator keyboard(*stage, quillo::keyboardShortcuts());
    quillo::StageAccessibility accessibility(window, &keyboard);
    window.renderer().setTheme(quillo::Theme(chosenTheme(options)));
    window.setTitle("Quillo");
    window.resize(options.width, options.height);
    window.setTextScale(chosenTextSize(options));

    quillo::AppContext context { *stage, timers, options };
    std::unique_ptr<quillo::Object> application;
    try {
        application = options.demoWidgets ? quillo::makeDemoWidgets(context) : quillo::makeApplication(context);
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
    auto endWith = [&exitCode](int code) {
        exitCode = code;
        QTimer::singleShot(0, [code] { QGuiApplication::exit(code); });
    };

    // --screenshot and --dump-scene: written once, some time after the first frame, then exit.
    if (!options.screenshot.empty() || !options.dumpScene.empty()) {
        QObject::connect(
            &window, &quillo::QtStageWindow::frameTicked, &app,
            [&window, &options, &endWith, stage]() {
                QTimer::singleShot(options.screenshotAfterMs, &window, [&window, &options, &endWith, stage]() {
                    int code = 0;
                    if (!options.screenshot.empty()
                        && !writePng(window.grabStage(), QString::fromStdString(options.screenshot))) {
                        std::fprintf(stderr, "quillo: cannot write the screenshot to %s\n", options.screenshot.c_str());
                        code = 1;
                    }
                    std::string error;
                    if (!options.dumpScene.empty() && !quillo::writeSceneDump(*stage, options.dumpScene, error)) {
                        std::fprintf(stderr, "quillo: %s\n", error.c_str());
                        code = 1;
                    }
                    endWith(code);
                });
            },
            Qt::SingleShotConnection);
    }

    QTimer screenTimer;
    if (!options.screenFile.empty()) {
        QString file = QString::fromStdString(options.screenFile);
        QObject::connect(&screenTimer, &QTimer::timeout, &window, [&window, file]() {
            if (!writePng(window.grabStage(), file))
                std::fprintf(stderr, "quillo: cannot write the screen to %s\n", qPrintable(file));
        });
        screenTimer.start(1000);
    }

    std::unique_ptr<quillo::ScriptRunner> runner;
    if (script) {
        quillo::DriveHooks hooks;
        hooks.screenshot = [&window, &options, stage](const std::string& file) {
            if (!writePng(window.grabStage(), QString::fromStdString(file)))
                return false;
            if (!options.dumpWithScreenshots)
                return true;
            // Beside the picture, what it shows: a contrast check finds each text's box there.
            std::string error;
            std::string json = file.size() > 4 && file.ends_with(".png") ? file.substr(0, file.size() - 4) : file;
            return quillo::writeSceneDump(*stage, json + ".json", error);
        };
        hooks.resize = [&window, stage](int width, int height) {
            window.resize(width, height);
            window.fitStage();
        };
        if (quillo::Platform* platform = context.platform) {
            hooks.networkChange = [platform] { platform->network.dispatchEvent(quillo::Event(quillo::Network::NETWORK_CHANGE)); };
            hooks.background = [platform] { platform->lifecycle.dispatchEvent(quillo::Event(quillo::Lifecycle::DEACTIVATE)); };
            hooks.foreground = [platform] { platform->lifecycle.dispatchEvent(quillo::Event(quillo::Lifecycle::ACTIVATE)); };
        }
        hooks.finish = [&endWith](int code) {
            g_crashNoteLength = 0; // what dies after the script is no step's doing
            endWith(code);
        };
        hooks.beforeStep = noteStep;
        hooks.sounds = context.sounds;
        runner = std::make_unique<quillo::ScriptRunner>(
            std::move(*script), options.drive, *stage, timers, std::move(hooks), std::cout);
        reportCrashes();
        QObject::connect(
            &window, &quillo::QtStageWindow::frameTicked, &app, [&runner]() { runner->start(); }, Qt::SingleShotConnection);
    }

    int result = app.exec();
    runner.reset();
    application.reset();
    return result != 0 ? result : exitCode;
}
