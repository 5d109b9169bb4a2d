#pragma once
// Network: the device's interfaces and a notice when the network changes.

#include "model/EventDispatcher.h"

#include <string>
#include <vector>

namespace quillo {

struct NetworkInterfaceInfo {
    std::string name;
    bool active { false };
    std::string hardwareAddress; // "" when the interface has none
};

class Network : public EventDispatcher {
public:
    static constexpr const char* NETWORK_CHANGE = "networkChange";

    virtual bool canEnumerate() const = 0;
    virtual std::vector<NetworkInterfaceInfo> interfaces() const = 0;
};

} // namespace quillo
