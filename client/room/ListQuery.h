#pragma once
// ListQuery: one of the controller's list queries ("getUserList", "getAllUserList"), coalesced.
// At most one is in flight; asks made meanwhile collapse into one that goes out when the reply
// arrives. Every join makes each member report its presence and each report makes every client
// ask again, so without this a room of R members sends about 2R queries per client per join
// and the server cuts clients off for calling too fast.
//
// A reply that never comes (the connection was closed, the server dropped it) must not block
// the lists for good: a query older than kStaleMs, or one on a connection other than the one
// now handed in, no longer holds the next one back.

#include "common/Lifetime.h"
#include "platform/Conference.h"
#include "platform/Timers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillo {

class ListQuery {
public:
    static constexpr double kStaleMs = 10000;
    using ReplyHandler = std::function<void(const Value& reply)>;

    ListQuery(std::string name, Timers& timers, ReplyHandler onReply);
    ~ListQuery();
    ListQuery(const ListQuery&) = delete;
    ListQuery& operator=(const ListQuery&) = delete;

    // Asks on `connection` now, or once the query in flight has been answered.
    void request(const std::shared_ptr<NetConnection>& connection);

    bool inFlight() const { return m_inFlight; }
    bool pending() const { return m_pending; }
    // Queries sent so far.
    std::uint64_t sent() const { return m_serial; }

private:
    void issue(const std::shared_ptr<NetConnection>& connection);
    void settle(std::uint64_t serial, const Value* reply);

    std::string m_name;
    Timers& m_timers;
    ReplyHandler m_onReply;
    std::weak_ptr<NetConnection> m_connection; // the latest one handed in
    std::weak_ptr<NetConnection> m_askedOn; // the one the query in flight went out on
    bool m_inFlight { false };
    bool m_pending { false };
    double m_sentAt { 0 };
    std::uint64_t m_serial { 0 };
    Lifetime m_lifetime; // a reply may come after this query (and the controller owning it) is gone
};

} // namespace quillo
