/*
 * Forwards Qt's application state to listeners as ACTIVATE and DEACTIVATE events, and keeps the
 * screen awake by holding at most one screensaver inhibition on the session bus. The cookie from
 * the Inhibit call serves both as the record that an inhibition is held and as the ticket that
 * releases it, so repeated calls and the destructor work from it alone.
 */
#include "qt/QtLifecycle.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QSysInfo>

namespace quillo {

namespace {
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// A desktop without a screensaver service must not hold the start-up up.
constexpr int kDBusTimeoutMs = 1000;
} // namespace

QtLifecycle::QtLifecycle(std::map<std::string, std::string> launchParameters, std::string architecture)
    : m_context(std::make_unique<QObject>())
    , m_parameters(std::move(launchParameters))
    , m_architecture(std::move(architecture))
{
    // The QGuiApplication must exist by now; without it the cast gives null and no state events
    // are ever sent.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(
            application, &QGuiApplication::applicationStateChanged, m_context.get(), [this](Qt::ApplicationState state) {
                bool active = state == Qt::ApplicationActive;
                // Inactive, Hidden and Suspended all count as not active, so a move from Inactive
                // to Hidden sends nothing.
                if (active == m_active)
                    return;
                m_active = active;
                dispatchEvent(Event(active ? ACTIVATE : DEACTIVATE));
            });
    }
}

QtLifecycle::~QtLifecycle()
{
    setKeepAwake(false);
}

void QtLifecycle::setKeepAwake(bool keepAwake)
{
    // After a failed Inhibit the cookie is still empty, so the next request to stay awake tries
    // again.
    if (keepAwake == m_inhibitCookie.has_value())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (keepAwake) {
        QDBusMessage inhibit = QDBusMessage::createMethodCall(
            kScreenSaverService, kScreenSaverPath, kScreenSaverService, QStringLiteral("Inhibit"));
        inhibit << QStringLiteral("Quillo") << QStringLiteral("video chat");
        QDBusReply<unsigned> cookie = bus.call(inhibit, QDBus::Block, kDBusTimeoutMs);
        if (cookie.isValid())
            m_inhibitCookie = cookie.value();
    } else {
        QDBusMessage release = QDBusMessage::createMethodCall(
            kScreenSaverService, kScreenSaverPath, kScreenSaverService, QStringLiteral("UnInhibit"));
        release << *m_inhibitCookie;
        // The release needs no answer, so it does not wait as the Inhibit call must for its
        // cookie.
        bus.call(release, QDBus::NoBlock);
        m_inhibitCookie.reset();
    }
}

void QtLifecycle::quit()
{
    QCoreApplication::quit();
}

std::string QtLifecycle::cpuArchitecture() const
{
    if (!m_architecture.empty())
        return m_architecture;
    return architectureName(QSysInfo::currentCpuArchitecture().toStdString());
}

std::string QtLifecycle::architectureName(const std::string& qtArchitecture)
{
    if (qtArchitecture.rfind("arm", 0) == 0)
        return "ARM";
    return qtArchitecture;
}

} // namespace quillo
