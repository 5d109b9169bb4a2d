#pragma once
// RoomView: the room's three components — chat board, participants controller, menu bar —
// each with its own bag of the shell's subscriptions, and the items the controller asked the
// shell to show. Events to a component are new events, traced, and skipped when the component
// is absent; events from a component reach the shell's handler through listen().
//
// takeAway() is the teardown, in its order: the menu bar off the stage, REMOVE_VIDEOWINDOWS to
// the controller (its REMOVE_FROM_STAGE answers are still heard), the chat board off the
// stage, then whatever the controller put on the stage, and the ground last; the components
// and their subscriptions go with the view.
//
// The view lies on its ground: a plain backdrop of the whole screen under every part, so what
// the parts leave between them (beside the banner; under the video row where the chat pane is
// down to its least width and the row stays short of the bar) is the room's colour, not bare.

#include "display/Container.h"
#include "display/Shape.h"
#include "display/Stage.h"
#include "menubar/MenuBar.h"
#include "model/EventDispatcher.h"
#include "model/QuilloEvent.h"
#include "room/UserController.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace quillo {

enum class RoomPart { ChatBoard, Controller, MenuBar };

class RoomView {
public:
    using Trace = std::function<void(std::string_view route, const QuilloEvent& event)>;

    RoomView(Stage& stage, Trace trace);
    ~RoomView();
    RoomView(const RoomView&) = delete;
    RoomView& operator=(const RoomView&) = delete;

    void setChatBoard(std::shared_ptr<Container> board) { m_chatBoard = std::move(board); }
    void setController(std::shared_ptr<UserController> controller) { m_controller = std::move(controller); }
    void setMenuBar(std::shared_ptr<MenuBar> bar) { m_menuBar = std::move(bar); }

    const std::shared_ptr<Container>& chatBoard() const { return m_chatBoard; }
    const std::shared_ptr<UserController>& controller() const { return m_controller; }
    const std::shared_ptr<MenuBar>& menuBar() const { return m_menuBar; }
    EventDispatcher* part(RoomPart which) const;
    static const char* partName(RoomPart which);

    // A new event of `type` to the part, if it exists.
    void send(RoomPart to, const char* type, const Value& payload);
    // The shell's handler for `type` raised by the part; lasts as long as the view.
    void listen(RoomPart from, const char* type, std::function<void(const Value& payload)> handler);

    // The advertising banner where it lies on the stage: part of the room, so what the room
    // shows goes in front of it.
    void setBanner(const std::shared_ptr<DisplayObject>& banner) { m_banner = banner; }

    // ADD_TO_STAGE / REMOVE_FROM_STAGE: in front of the room (its banner included); taken away
    // if shown.
    void show(const Value& item);
    void hide(const Value& item);

    // The ground's size: the whole screen.
    void fitGround(double width, double height);

    void takeAway();

private:
    Subscriptions& bag(RoomPart which);
    std::shared_ptr<EventDispatcher> held(RoomPart which) const;

    Stage& m_stage;
    Trace m_trace;
    std::shared_ptr<Shape> m_ground;
    std::shared_ptr<Container> m_chatBoard;
    std::shared_ptr<UserController> m_controller;
    std::shared_ptr<MenuBar> m_menuBar;
    Subscriptions m_chatBoardSubscriptions;
    Subscriptions m_controllerSubscriptions;
    Subscriptions m_menuBarSubscriptions;
    std::vector<std::weak_ptr<DisplayObject>> m_shown;
    std::weak_ptr<DisplayObject> m_banner;
};

} // namespace quillo
