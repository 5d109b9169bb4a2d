// The program: the Qt platform services and the application shell on the window's stage.
//
//   --service URL        the service base address (default http://127.0.0.1:8080/)
//   --ad-unit ID, --ad-unit-2 ID   the advertising banner's two unit identifiers
//   --roomid N           the room to enter (default 1)
//   --settings-dir DIR   keep the settings stores in DIR instead of the user's settings
//   --camera synthetic, --microphone synthetic   stand-in devices
#include "app/Application.h"

#include "qt/QtPlatform.h"
#include "shell/QuilloApp.h"

#include <QCoreApplication>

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
    }

private:
    QtPlatform m_platform;
    QuilloApp m_app;
};

} // namespace

std::unique_ptr<Object> makeApplication(AppContext& context)
{
    QuilloApp::Options options;
    if (auto service = context.option("service"))
        options.serviceBase = *service;
    options.adUnitId = context.option("ad-unit").value_or("");
    options.secondAdUnitId = context.option("ad-unit-2").value_or("");
    return std::make_unique<QuilloApplication>(context,
        QtPlatform::Options::fromArguments(QCoreApplication::arguments()), std::move(options));
}

} // namespace quillo
