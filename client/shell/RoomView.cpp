#include "shell/RoomView.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace quillo {

namespace {

void takeOff(const std::shared_ptr<DisplayObject>& object)
{
    if (object)
        object->removeFromParent();
}

constexpr std::uint32_t kGroundColour = 0x0b2239; // the dark blue of the bar's and the windows' bands

} // namespace

RoomView::RoomView(Stage& stage, Trace trace)
    : m_stage(stage)
    , m_trace(std::move(trace))
    , m_ground(std::make_shared<Shape>())
{
    m_ground->setName("room_ground");
    m_ground->setMouseEnabled(false);
    m_stage.addChildAt(m_ground, 0);
    fitGround(m_stage.stageWidth(), m_stage.stageHeight());
}

RoomView::~RoomView()
{
    takeOff(m_menuBar);
    takeOff(m_chatBoard);
    for (const auto& shown : m_shown)
        takeOff(shown.lock());
    takeOff(m_ground);
}

void RoomView::fitGround(double width, double height)
{
    Graphics& g = m_ground->graphics();
    g.clear();
    g.beginFill(kGroundColour);
    g.drawRect(0, 0, std::max(0.0, width), std::max(0.0, height));
}

const char* RoomView::partName(RoomPart which)
{
    switch (which) {
    case RoomPart::ChatBoard:
        return "chatboard";
    case RoomPart::Controller:
        return "usercontroller";
    case RoomPart::MenuBar:
        return "menubar";
    }
    return "";
}

EventDispatcher* RoomView::part(RoomPart which) const
{
    return held(which).get();
}

std::shared_ptr<EventDispatcher> RoomView::held(RoomPart which) const
{
    switch (which) {
    case RoomPart::ChatBoard:
        return m_chatBoard;
    case RoomPart::Controller:
        return m_controller;
    case RoomPart::MenuBar:
        return m_menuBar;
    }
    return nullptr;
}

Subscriptions& RoomView::bag(RoomPart which)
{
    switch (which) {
    case RoomPart::ChatBoard:
        return m_chatBoardSubscriptions;
    case RoomPart::Controller:
        return m_controllerSubscriptions;
    case RoomPart::MenuBar:
        break;
    }
    return m_menuBarSubscriptions;
}

void RoomView::send(RoomPart to, const char* type, const Value& payload)
{
    // Held for the delivery: the target may end the view while it acts.
    std::shared_ptr<EventDispatcher> target = held(to);
    if (!target)
        return;
    QuilloEvent event(type, payload);
    if (m_trace)
        m_trace(std::string(partName(to)) + "<" + type, event);
    target->dispatchEvent(event);
}

void RoomView::listen(RoomPart from, const char* type, std::function<void(const Value& payload)> handler)
{
    EventDispatcher* source = part(from);
    if (!source)
        return;
    std::string route = std::string(partName(from)) + ">" + type;
    bag(from) += source->on<QuilloEvent>(type, [this, route, handler = std::move(handler)](const QuilloEvent& event) {
        if (m_trace)
            m_trace(route, event);
        handler(event.data());
    });
}

void RoomView::show(const Value& item)
{
    auto object = item.as<DisplayObject>();
    if (!object)
        return;
    // In front of the room and its banner (the incoming-call window must not lie under it),
    // but not of what others put on top of it since: an open panel of the menu bar, the ban
    // notice, the connect window. A video window that arrives while the user works in a panel
    // must not cover the panel's controls.
    std::size_t index = m_stage.numChildren();
    int bar = m_menuBar ? m_stage.childIndex(*m_menuBar) : -1;
    const std::shared_ptr<DisplayObject> banner = m_banner.lock();
    for (std::size_t i = bar < 0 ? index : static_cast<std::size_t>(bar) + 1; i < m_stage.numChildren(); ++i) {
        const auto& child = m_stage.childAt(i);
        bool ours = child == object || (banner && child == banner)
            || std::any_of(
                m_shown.begin(), m_shown.end(), [&](const std::weak_ptr<DisplayObject>& shown) { return shown.lock() == child; });
        if (!ours) {
            index = i;
            break;
        }
    }
    if (object->parent() == &m_stage && static_cast<std::size_t>(m_stage.childIndex(*object)) < index)
        --index; // taking it out first moves the slot down by one
    m_stage.addChildAt(object, index);
    std::erase_if(m_shown, [](const std::weak_ptr<DisplayObject>& shown) { return shown.expired(); });
    m_shown.push_back(object);
}

void RoomView::hide(const Value& item)
{
    auto object = item.as<DisplayObject>();
    if (object && object->parent() == &m_stage)
        m_stage.removeChild(*object);
}

void RoomView::takeAway()
{
    takeOff(m_menuBar);
    send(RoomPart::Controller, QuilloEvent::REMOVE_VIDEOWINDOWS, Record {});
    takeOff(m_chatBoard);
    for (const auto& shown : m_shown)
        takeOff(shown.lock());
    m_shown.clear();
    takeOff(m_ground);
}

} // namespace quillo
