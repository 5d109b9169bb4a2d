#pragma once
// EventDispatcher: synchronous, in-order delivery of events to listeners by type.
//
// The rules every component relies on:
//  - addEventListener() returns a Subscription; the listener stays registered while the
//    subscription lives. The subscription is safe to destroy after the dispatcher has died.
//  - dispatchEvent() runs the listeners of the event's type in subscription order and returns
//    only after all have run. Dispatches may nest (a listener may dispatch again).
//  - A listener added during a dispatch is not called by that dispatch (nor by any dispatch of
//    the same type that was already running); later dispatches call it.
//  - A listener removed during a dispatch is not called afterwards, not even by the dispatch
//    that is running.
//  - A dispatcher destroyed during its own dispatch calls no further listener, and the running
//    dispatch unwinds safely.
//  - Dispatching a type nobody listens to does nothing.
//  - Events do not bubble here; the display tree builds bubbling on top.
//
// A component destroyed during its own dispatch (a listener took the room down while the
// component raised) stops, as its dispatcher does: it is not kept alive to finish what it was
// doing. It takes a Lifetime watch (common/Lifetime.h) before the raise and, when the raise
// returns, goes on only if it is still there — otherwise it touches nothing of itself, raises
// nothing more and returns. A component's raise therefore says whether the component lives
// ([[nodiscard]] bool raise(…)), and a sequence of raises reads
// `if (!raise(A) || !raise(B)) return;`. The participants controller and the chat board follow
// this, and so does every new component.

#include "model/Event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

class EventDispatcher;

class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    // Removes the listener now; does nothing if it is already gone.
    void reset();
    bool active() const;

private:
    friend class EventDispatcher;
    struct Table;
    Subscription(std::weak_ptr<void> table, std::uint64_t id)
        : m_table(std::move(table))
        , m_id(id)
    {
    }

    std::weak_ptr<void> m_table;
    std::uint64_t m_id { 0 };
};

// A bag of subscriptions that end together (a component's own listeners).
class Subscriptions {
public:
    void add(Subscription subscription) { m_list.push_back(std::move(subscription)); }
    Subscriptions& operator+=(Subscription subscription)
    {
        add(std::move(subscription));
        return *this;
    }
    void clear() { m_list.clear(); }
    std::size_t size() const { return m_list.size(); }

private:
    std::vector<Subscription> m_list;
};

class EventDispatcher {
public:
    using Handler = std::function<void(const Event&)>;

    EventDispatcher() = default;
    virtual ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    Subscription addEventListener(std::string type, Handler handler);

    // Typed listener: called only for events of class E (checked with dynamic_cast).
    template <typename E, typename F> Subscription on(std::string type, F handler)
    {
        return addEventListener(std::move(type), [handler = std::move(handler)](const Event& event) {
            if (auto* typed = dynamic_cast<const E*>(&event))
                handler(*typed);
        });
    }

    void dispatchEvent(const Event& event);
    bool hasEventListener(std::string_view type) const;

private:
    struct Table;
    friend class Subscription;
    std::shared_ptr<Table> m_table;
};

} // namespace quillo
