/*
 * Lists the network interfaces and sends NETWORK_CHANGE when connectivity changes. The constructor
 * picks one of two sources for good: the reachability signal of a QNetworkInformation backend, or
 * a timer that compares the set of active interface names with the last one seen. Both hang on
 * m_context, so destroying it ends them.
 */
#include "qt/QtNetwork.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QObject>
#include <QTimer>

namespace quillo {

namespace {

std::string hardwareAddressOf(const QNetworkInterface& interface)
{
    QString address = interface.hardwareAddress();
    // Starting from true makes an empty address count as all zero, so both "" and
    // "00:00:00:00:00:00" come out as "".
    bool allZero = true;
    for (QChar c : address) {
        if (c != QLatin1Char('0') && c != QLatin1Char(':') && c != QLatin1Char('-'))
            allZero = false;
    }
    return allZero ? std::string() : address.toStdString();
}

bool isActive(const QNetworkInterface& interface)
{
    auto flags = interface.flags();
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
}

} // namespace

QtNetwork::QtNetwork()
    : m_context(std::make_unique<QObject>())
{
    if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
        m_usesBackend = true;
        auto* information = QNetworkInformation::instance();
        // Only real transitions count: a backend settling its first state is no change.
        auto last = std::make_shared<QNetworkInformation::Reachability>(information->reachability());
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, m_context.get(),
            [this, last](QNetworkInformation::Reachability now) {
                // Going from Unknown to Online only records the state, while Online to
                // Disconnected sends the event.
                bool wasKnown = *last != QNetworkInformation::Reachability::Unknown;
                bool changed = now != *last;
                *last = now;
                if (wasKnown && changed)
                    dispatchEvent(Event(NETWORK_CHANGE));
            });
        return;
    }
    // Taken before the timer starts, so the first poll reports only what changed since
    // construction.
    m_lastActive = activeInterfaces();
    m_pollTimer = new QTimer(m_context.get());
    QObject::connect(m_pollTimer, &QTimer::timeout, m_context.get(), [this] { poll(); });
    m_pollTimer->start(kPollMs);
}

QtNetwork::~QtNetwork() = default;

std::vector<NetworkInterfaceInfo> QtNetwork::interfaces() const
{
    std::vector<NetworkInterfaceInfo> result;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        result.push_back({ interface.name().toStdString(), isActive(interface), hardwareAddressOf(interface) });
    return result;
}

std::set<std::string> QtNetwork::activeInterfaces() const
{
    std::set<std::string> active;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (isActive(interface))
            active.insert(interface.name().toStdString());
    }
    return active;
}

void QtNetwork::poll()
{
    std::set<std::string> now = activeInterfaces();
    // Sets compare by name whatever the listing order, so replacing one active interface by
    // another counts as a change even though their number stays the same.
    if (now == m_lastActive)
        return;
    m_lastActive = std::move(now);
    dispatchEvent(Event(NETWORK_CHANGE));
}

} // namespace quillo
