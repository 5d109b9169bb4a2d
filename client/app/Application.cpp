// The program: the Qt platform services and the application shell on the window's stage, as
// the command line chose them (app/CommandLine.h). With --trace, the shell's routed events and
// the conference connection's traffic go to the trace file.
#include "app/Application.h"

#include "app/SoundTrace.h"
#include "app/TraceLog.h"
#include "app/TracingConference.h"
#include "media/Tones.h"
#include "model/QuilloEvent.h"
#include "qt/QtPlatform.h"
#include "shell/QuilloApp.h"
#include "webservice/QuilloLoginScreen.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace quillo {

namespace {

QtPlatform::Options platformOptions(const CommandLine& options)
{
    QtPlatform::Options platform;
    if (options.roomId)
        platform.launchParameters["roomid"] = *options.roomId;
    platform.cpuArchitecture = options.cpuArchitecture;
    platform.settingsFolder = QString::fromStdString(options.settingsDir);
    platform.media.camera = options.cameras > 0 ? "synthetic" : options.camera;
    platform.media.syntheticCameras = std::max(1, options.cameras);
    platform.media.microphone = options.microphone;
    return platform;
}

std::unique_ptr<TraceLog> openTrace(const CommandLine& options, Timers& timers)
{
    if (options.trace.empty())
        return nullptr;
    std::string error;
    auto trace = TraceLog::open(options.trace, timers, error);
    if (!trace)
        throw std::runtime_error(error);
    return trace;
}

// How long one play of a call tone lasts: the length of its cadence.
double toneLengthMs(const std::string& sound)
{
    const auto cadence = sound == Sounds::RING ? media::Tones::ringCadence()
        : sound == Sounds::WAIT                ? media::Tones::waitCadence()
        : sound == Sounds::HANGUP              ? media::Tones::hangUpCadence()
                                               : std::vector<media::Tones::Segment> {};
    double seconds = 0;
    for (const auto& segment : cadence)
        seconds += segment.seconds;
    return seconds * 1000;
}

// The device's URL opener as a traced or driven run has it: every URL asked for goes to the
// trace, and a driven run hands none to the desktop (a script never starts the mail program).
class TracingUrlOpener final : public UrlOpener {
public:
    TracingUrlOpener(UrlOpener& inner, TraceLog* trace, bool forward)
        : m_inner(inner)
        , m_trace(trace)
        , m_forward(forward)
    {
    }
    void open(const std::string& url) override
    {
        if (m_trace)
            m_trace->remote("url", url, "open", Value());
        if (m_forward)
            m_inner.open(url);
    }

private:
    UrlOpener& m_inner;
    TraceLog* m_trace;
    bool m_forward;
};

std::unique_ptr<TracingUrlOpener> urlOpenerFor(QtPlatform& qt, TraceLog* trace, const CommandLine& options)
{
    if (!trace && options.drive.empty())
        return nullptr;
    return std::make_unique<TracingUrlOpener>(qt.platform().urls, trace, options.drive.empty());
}

// The platform as the shell sees it: the Qt services, with the sounds heard by the trace, a
// tracing conference port when tracing, and the URL opener above when tracing or driven.
Platform platformFor(QtPlatform& qt, SoundTrace& sounds, TracingConference* tracing, UrlOpener* urls)
{
    Platform platform = qt.platform();
    return Platform { platform.stage, platform.timers, platform.http, platform.xml, platform.settings, platform.credentials,
        platform.network, platform.lifecycle, sounds, urls ? *urls : platform.urls, platform.ads, platform.media,
        tracing ? static_cast<Conference&>(*tracing) : platform.conference };
}

class QuilloApplication final : public Object {
public:
    explicit QuilloApplication(AppContext& context)
        : m_qt(context.stage, context.timers, platformOptions(context.options))
        , m_trace(openTrace(context.options, context.timers))
        , m_tracing(m_trace ? std::make_unique<TracingConference>(m_qt.platform().conference, *m_trace) : nullptr)
        , m_sounds(m_qt.platform().sounds, context.timers, toneLengthMs, m_trace.get())
        , m_urls(urlOpenerFor(m_qt, m_trace.get(), context.options))
        , m_platform(platformFor(m_qt, m_sounds, m_tracing.get(), m_urls.get()))
        , m_app(m_platform, appOptions(context.options))
    {
        context.platform = &m_platform;
        context.sounds = &m_sounds;
        m_app.start();
        if (context.options.exitWhenReady)
            exitWhenReady(context.stage);
    }

private:
    QuilloApp::Options appOptions(const CommandLine& options)
    {
        QuilloApp::Options app;
        app.serviceBase = options.service;
        app.adUnitId = options.adUnit;
        app.secondAdUnitId = options.secondAdUnit;
        app.rejoin = options.rejoin;
        if (m_trace) {
            TraceLog* trace = m_trace.get(); // lives as long as the shell
            app.trace = [trace](std::string_view route, const QuilloEvent& event) { trace->event(route, event); };
        }
        return app;
    }

    // The login screen exists from the first frame on; the form is usable when it is told
    // that the configuration has arrived.
    void exitWhenReady(Stage& stage)
    {
        m_watch = stage.addEventListener(DisplayEventType::ENTER_FRAME, [this](const Event&) {
            if (!m_app.login())
                return;
            m_watch.reset();
            m_ready = m_app.login()->addEventListener(QuilloEvent::INTERNETCONNECTION_YES, [](const Event&) {
                std::puts("quillo: login form ready");
                std::fflush(stdout);
                QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
            });
        });
    }

    QtPlatform m_qt;
    std::unique_ptr<TraceLog> m_trace;
    std::unique_ptr<TracingConference> m_tracing;
    SoundTrace m_sounds;
    std::unique_ptr<TracingUrlOpener> m_urls;
    Platform m_platform;
    QuilloApp m_app;
    Subscription m_watch;
    Subscription m_ready;
};

} // namespace

std::unique_ptr<Object> makeApplication(AppContext& context)
{
    return std::make_unique<QuilloApplication>(context);
}

} // namespace quillo
