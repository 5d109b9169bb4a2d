#pragma once
// ConferenceCallbacks: the calls the conference server makes on the client, bound by name to
// the current connection and raised here as ConferenceCallbackEvents whose type is the call's
// name ("removeuser", "receive_banneduser", …) and whose arguments come as the server sent
// them. The shell subscribes to the names it serves; the names it does not serve
// (receive_call_stoped and the three presentation calls) are still bound, so a server that
// calls them finds them. Calls of any other name are ignored by the connection.
//
//   ConferenceCallbacks callbacks;
//   auto s = callbacks.on<ConferenceCallbackEvent>("removeuser", [&](const ConferenceCallbackEvent& e) {
//       closeCall(e.text(0), e.text(1));
//   });
//   callbacks.bind(connection);   // on every completed connection; replaces the earlier binding

#include "model/Event.h"
#include "model/EventDispatcher.h"
#include "common/Lifetime.h"
#include "model/Value.h"
#include "platform/Conference.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace quillo {

class ConferenceCallbackEvent final : public Event {
public:
    ConferenceCallbackEvent(std::string name, List args)
        : Event(std::move(name))
        , m_args(std::move(args))
    {
    }

    const List& args() const { return m_args; }
    // Argument i, or nothing when the server sent fewer.
    const Value& arg(std::size_t i) const { return i < m_args.size() ? m_args[i] : nothing(); }
    // Argument i as a text ("" when missing), the way names and ids are read.
    std::string text(std::size_t i) const { return arg(i).toText(); }

private:
    List m_args;
};

class ConferenceCallbacks final : public EventDispatcher {
public:
    static const std::array<std::string_view, 20>& names();

    ConferenceCallbacks() = default;
    ~ConferenceCallbacks() override;

    // Gives `connection` a client with every callback and takes the earlier connection's away.
    void bind(const std::shared_ptr<NetConnection>& connection);
    void unbind();
    std::shared_ptr<NetConnection> boundConnection() const { return m_bound.lock(); }

private:
    std::weak_ptr<NetConnection> m_bound;
    std::weak_ptr<ConnectionClient> m_client;
    Lifetime m_lifetime;
};

} // namespace quillo
