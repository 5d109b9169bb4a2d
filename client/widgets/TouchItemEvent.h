#pragma once
// TouchItemEvent: an event about one touch-list row, which it carries in `renderer`. The four
// item event classes are this, typed by their list's row interface; every row raises the press
// and selection types below, which the user and language events add their own to.
// Item events go to one dispatcher only: they do not bubble and cannot be cancelled.

#include "model/Event.h"

#include <memory>
#include <string>
#include <utility>

namespace quillo {

template <typename Row> class TouchItemEvent : public Event {
public:
    static constexpr const char* ITEM_SELECTED = "itemSelected";
    static constexpr const char* ITEM_PRESS = "itemPressed";

    TouchItemEvent(std::string type, std::shared_ptr<Row> renderer)
        : Event(std::move(type))
        , m_renderer(std::move(renderer))
    {
    }

    const std::shared_ptr<Row>& renderer() const { return m_renderer; }

private:
    std::shared_ptr<Row> m_renderer;
};

} // namespace quillo
