#pragma once
// Lifetime: how an object lets work that may outlive it find out whether it is still there —
// a reply arriving after a screen closed, a listener that destroys the dispatcher it listens
// to, a task posted to the event loop. The object holds a Lifetime as a member; what may run
// later takes a watch (or wraps itself with guard()) and checks it before touching the object.
//
//   class Screen {
//       Lifetime m_lifetime;                       // ends with the screen
//       void ask() {
//           m_http.get(url, m_lifetime.guard([this](Reply r) { show(r); }));  // dropped once gone
//       }
//       void raise() {
//           auto watch = m_lifetime.watch();
//           dispatchEvent(done);                   // a handler may destroy this screen
//           if (watch.alive()) m_spinner.hide();
//       }
//   };
//
// The client and the servers use it alike (a timer's or a socket's completion handler on an
// I/O loop). A watch may be checked on any thread, but it only says whether the owner has
// ended: work that runs on another thread than the owner's must still reach the owner through
// the owner's own loop, where the owner cannot end in between.

#include <memory>
#include <utility>

namespace quillo {

class Lifetime {
public:
    class Watch {
    public:
        Watch() = default;
        bool alive() const { return !m_token.expired(); }
        explicit operator bool() const { return alive(); }

    private:
        friend class Lifetime;
        explicit Watch(std::weak_ptr<const int> token)
            : m_token(std::move(token))
        {
        }
        std::weak_ptr<const int> m_token;
    };

    Lifetime() = default;
    // A copied or moved-from owner is a new object with a lifetime of its own.
    Lifetime(const Lifetime&)
        : Lifetime()
    {
    }
    Lifetime& operator=(const Lifetime&) { return *this; }

    Watch watch() const { return Watch(m_token); }

    // `f`, run only while the owner lives; afterwards calls do nothing.
    template <typename F> auto guard(F f) const
    {
        return [watch = watch(), f = std::move(f)](auto&&... args) {
            if (watch.alive())
                f(std::forward<decltype(args)>(args)...);
        };
    }

    // Ends the lifetime before the owner goes (its destructor's first step, or a close()):
    // every watch reports gone from here on.
    void end() { m_token.reset(); }

private:
    std::shared_ptr<const int> m_token { std::make_shared<const int>(0) };
};

} // namespace quillo
