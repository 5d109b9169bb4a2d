// The program: the Qt platform services and the application shell on the window's stage.
//
//   --service URL        the service base address (default http://127.0.0.1:8080/)
//   --ad-unit ID, --ad-unit-2 ID   the advertising banner's two unit identifiers
//   --roomid N           the room to enter (default 1)
//   --settings-dir DIR   keep the settings stores in DIR instead of the user's settings
//   --camera synthetic, --microphone synthetic   stand-in devices
//   --rejoin             after a lost connection, sign in again and re-enter the last room
//   --exit-when-ready    print "quillo: login form ready" once the form is usable, then exit
//                        (for the start-up benchmark)
#include "app/Application.h"

#include "model/QuilloEvent.h"
#include "qt/QtPlatform.h"
#include "shell/QuilloApp.h"
#include "webservice/QuilloLoginScreen.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace quillo {

namespace {

class QuilloApplication final : public Object {
public:
    QuilloApplication(AppContext& context, QtPlatform::Options platformOptions, QuilloApp::Options appOptions)
        : m_platform(context.stage, context.timers, std::move(platformOptions))
        , m_app(m_platform.platform(), std::move(appOptions))
    {
        context.platform = &m_platform.platform();
        m_app.start();
        if (context.flag("exit-when-ready"))
            exitWhenReady(context.stage);
    }

private:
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

    QtPlatform m_platform;
    QuilloApp m_app;
    Subscription m_watch;
    Subscription m_ready;
};

} // namespace

std::unique_ptr<Object> makeApplication(AppContext& context)
{
    QuilloApp::Options options;
    if (auto service = context.option("service"))
        options.serviceBase = *service;
    options.adUnitId = context.option("ad-unit").value_or("");
    options.secondAdUnitId = context.option("ad-unit-2").value_or("");
    options.rejoin = context.flag("rejoin");
    return std::make_unique<QuilloApplication>(context,
        QtPlatform::Options::fromArguments(QCoreApplication::arguments()), std::move(options));
}

} // namespace quillo
