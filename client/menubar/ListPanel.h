#pragma once
// ListPanel: one of the menu bar's full-screen panels, built on its layout. What every panel
// shares lives here: the layout's root (placed at 0, 0 on top of the stage), lookups that
// tolerate a missing control, buttons connected at most once, the status line, and taking the
// panel on and off the stage.
//
// A panel may be asked for controls it does not have: a panel left open or still waiting for its
// reply is reused by whichever opener or reply comes next, whatever its layout. Every lookup
// therefore answers null instead of throwing, and every helper does nothing without its control.
//
// The rows live in touch lists that the menu bar puts into the panel (listHost()); the bar keeps
// the lists and drops them, the panel only holds them while it shows.

#include "display/Container.h"
#include "model/EventDispatcher.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace quillo {

class Stage;
class TextField;

class ListPanel {
public:
    explicit ListPanel(std::string layoutName);
    virtual ~ListPanel();
    ListPanel(const ListPanel&) = delete;
    ListPanel& operator=(const ListPanel&) = delete;

    const std::string& layoutName() const { return m_layoutName; }
    Container& root() { return *m_root; }
    const Container& root() const { return *m_root; }
    // Where the bar puts the panel's list.
    Container& listHost() { return *m_root; }

    // The named control as T, or null (absent, or of another kind).
    template <typename T = DisplayObject> std::shared_ptr<T> control(std::string_view name) const
    {
        return std::dynamic_pointer_cast<T>(m_root->find(name));
    }
    void setShown(std::string_view name, bool shown) const;
    bool isShown(std::string_view name) const;
    // Text of a text field or input; "" without one.
    std::string text(std::string_view name) const;
    void setText(std::string_view name, std::string text) const;

    // The panel's title (title_txt).
    void setTitle(std::string text) const { setText("title_txt", std::move(text)); }
    // The line shown in place of an empty list, `top` down the panel and `width` wide, above
    // the list; "" takes it away.
    void setEmptyNote(std::string text, double top, double width);
    // A button that acts on a chosen row looks faded until a row is chosen (it still answers a
    // tap, with the panel's hint).
    void setWaiting(std::string_view name, bool waiting) const;

    // The one-line status text ContactUserName.
    std::string status() const { return text("ContactUserName"); }
    void setStatus(std::string text) const { setText("ContactUserName", std::move(text)); }

    // Runs `action` on every click of the named control. A control that is connected already
    // keeps its first action: connecting again changes nothing.
    void onClick(std::string_view name, std::function<void()> action);
    bool isConnected(std::string_view name) const { return m_connected.count(std::string(name)) > 0; }
    // Keeps a listener for as long as the panel lives.
    void keep(Subscription subscription) { m_own += std::move(subscription); }

    // Puts the panel on top of the stage at (0, 0); again brings it to the top.
    void putOnTop(Stage& stage);
    bool onStage() const;
    void takeOff();

private:
    std::string m_layoutName;
    std::shared_ptr<Container> m_root;
    std::set<std::string> m_connected;
    Subscriptions m_own;
};

} // namespace quillo
