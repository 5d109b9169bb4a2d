#pragma once
// Event: what an EventDispatcher delivers. QuilloEvent carries the components' messages;
// the display tree and the widgets derive their own kinds (pointer, key, list item events).

#include <string>
#include <utility>

namespace quillo {

class Event {
public:
    explicit Event(std::string type)
        : m_type(std::move(type))
    {
    }
    virtual ~Event() = default;
    Event(const Event&) = default;
    Event& operator=(const Event&) = default;

    const std::string& type() const { return m_type; }

private:
    std::string m_type;
};

} // namespace quillo
