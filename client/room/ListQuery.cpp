#include "room/ListQuery.h"

namespace quillo {

ListQuery::ListQuery(std::string name, Timers& timers, ReplyHandler onReply)
    : m_name(std::move(name))
    , m_timers(timers)
    , m_onReply(std::move(onReply))
{
}

ListQuery::~ListQuery()
{
    m_lifetime.end();
}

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
    Responder responder;
    responder.result = m_lifetime.guard([this, serial](const Value& reply) { settle(serial, &reply); });
    responder.status = m_lifetime.guard([this, serial](const Value&) { settle(serial, nullptr); });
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
    const Lifetime::Watch alive = m_lifetime.watch();
    if (reply)
        m_onReply(*reply); // may ask again (then the query goes out at once) or end the owner
    if (!alive)
        return;
    if (again && !m_inFlight)
        if (auto connection = m_connection.lock())
            issue(connection);
}

} // namespace quillo
