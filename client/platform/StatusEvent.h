#pragma once
// StatusEvent: a status report of a device, connection or stream, identified by its code
// ("Camera.Unmuted", "NetConnection.Connect.Success", "NetStream.Play.Start", ...).

#include "model/Event.h"
#include "model/Value.h"

#include <string>

namespace quillo {

class StatusEvent final : public Event {
public:
    static constexpr const char* STATUS = "status"; // cameras and microphones
    static constexpr const char* NET_STATUS = "netStatus"; // connections and streams

    StatusEvent(std::string type, std::string code, std::string level = "status", Record info = {})
        : Event(std::move(type))
        , m_code(std::move(code))
        , m_level(std::move(level))
        , m_info(std::move(info))
    {
    }

    const std::string& code() const { return m_code; }
    const std::string& level() const { return m_level; } // "status" or "error"
    // The whole info object of a net status, when the peer sent one (code, level, description, …).
    const Record& info() const { return m_info; }

private:
    std::string m_code;
    std::string m_level;
    Record m_info;
};

} // namespace quillo
