#include "room/ListQuery.h"

namespace quillo {

ListQuery::ListQuery(std::string name, Timers& timers, ReplyHandler onReply)
    : m_name(std::move(name))
    , m_timers(timers)
    , m_onReply(std::move(onReply))
{
}

ListQuery::~ListQuery() = default;

void ListQuery::request(const std::shared_ptr<NetConnection>& connection)
{
    if (!connection)
        return;
    m_connection = connection;
    bool blocked = m_inFlight && m_askedOn.lock() == connection && m_timers.now() - m_sentAt < kStaleMs;
    if (blocked) {
        m_pending = true;
        return;
    }
    issue(connection);
}

void ListQuery::issue(const std::shared_ptr<NetConnection>& connection)
{
    m_inFlight = true;
    m_pending = false;
    m_askedOn = connection;
    m_sentAt = m_timers.now();
    std::uint64_t serial = ++m_serial;
    // The reply may come after this query (and the controller owning it) is gone.
    std::weak_ptr<bool> alive = m_alive;
    Responder responder;
    responder.result = [this, alive, serial](const Value& reply) {
        if (alive.lock())
            settle(serial, &reply);
    };
    responder.status = [this, alive, serial](const Value&) {
        if (alive.lock())
            settle(serial, nullptr);
    };
    connection->call(m_name, std::move(responder), {});
}

void ListQuery::settle(std::uint64_t serial, const Value* reply)
{
    // Only the latest query counts: an older one was given up as lost, its data is older.
    if (serial != m_serial || !m_inFlight)
        return;
    m_inFlight = false;
    bool again = m_pending;
    m_pending = false;
    std::weak_ptr<bool> alive = m_alive;
    if (reply)
        m_onReply(*reply); // may ask again (then the query goes out at once) or end the owner
    if (!alive.lock())
        return;
    if (again && !m_inFlight)
        if (auto connection = m_connection.lock())
            issue(connection);
}

} // namespace quillo
