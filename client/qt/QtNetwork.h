#pragma once
// QtNetwork: the device's interfaces from QNetworkInterface, and a network-change notice.
// The notice comes from QNetworkInformation where a backend loads; elsewhere (containers,
// desktops without NetworkManager) the interface list is polled every kPollMs and a change in
// the set of active interfaces is reported.

#include "platform/Network.h"

#include <memory>
#include <set>
#include <string>

class QObject;
class QTimer;

namespace quillo {

class QtNetwork final : public Network {
public:
    static constexpr int kPollMs = 3000;

    QtNetwork();
    ~QtNetwork() override;

    bool canEnumerate() const override { return true; }
    // An interface without a hardware address (or with an all-zero one, like loopback) has "".
    std::vector<NetworkInterfaceInfo> interfaces() const override;

    // Whether the notice comes from a QNetworkInformation backend (false: polling).
    bool usesBackend() const { return m_usesBackend; }

private:
    std::set<std::string> activeInterfaces() const;
    void poll();

    std::unique_ptr<QObject> m_context; // owns the connections and the poll timer
    QTimer* m_pollTimer { nullptr };
    std::set<std::string> m_lastActive;
    bool m_usesBackend { false };
};

} // namespace quillo
