#include "shell/RoomConnection.h"

#include "model/QuilloEvent.h"

namespace quillo {

RoomConnection::RoomConnection(Conference& conference, Timers& timers)
    : m_conference(conference)
    , m_updateTimer(timers, 0, 0)
{
    // Bound once; each jump only starts the timer again.
    m_tick = m_updateTimer.addEventListener(Timer::TIMER, [this](const Event&) {
        m_updateTimer.stop();
        if (m_jumpTick)
            m_jumpTick();
    });
}

RoomConnection::~RoomConnection()
{
    abandon();
}

void RoomConnection::drop(std::unique_ptr<Join>& join)
{
    if (!join)
        return;
    join->subscriptions.clear(); // first deaf, then closed: its closure is not reported
    if (const auto& connection = join->join->connection())
        connection->close();
    join.reset();
}

void RoomConnection::connect(UserPtr user, const RoomRecord& room, const std::string& rtmpUrl, Attempt attempt)
{
    drop(m_pending);
    auto join = std::make_unique<Join>();
    join->attempt = attempt;
    Join* raw = join.get();
    // Subscribed before the connect: a connection may report at once.
    m_pending = std::move(join);
    raw->join = std::make_unique<QuilloRoomJoin>(m_conference, std::move(user), room, rtmpUrl);
    raw->subscriptions
        += raw->join->on<QuilloEvent>(QuilloEvent::SERVERCON_COMPLETE, [this, raw](const QuilloEvent&) { completed(raw); });
    raw->subscriptions += raw->join->on<QuilloEvent>(
        QuilloEvent::NO_NET_CONNECTION, [this, raw](const QuilloEvent& event) { canceled(raw, event.data()); });
}

void RoomConnection::completed(Join* join)
{
    if (m_pending.get() != join)
        return;
    // Any connection still held goes before the new one is kept.
    closeConnection();
    m_current = std::move(m_pending);
    m_connection = m_current->join->connection();
    m_callbacks.bind(m_connection);
    if (onComplete)
        onComplete(m_current->attempt);
}

void RoomConnection::canceled(Join* join, const Value& payload)
{
    if (m_pending.get() != join && m_current.get() != join)
        return;
    const Record& info = payload.asRecord();
    std::string code = info["coninfo"].toText();
    std::string description = info["description"].toText();
    // The join is reporting right now: it is set aside, not destroyed, and heard no more.
    if (m_pending.get() == join) {
        m_spent = std::move(m_pending);
    } else {
        m_callbacks.unbind();
        m_connection.reset();
        m_spent = std::move(m_current);
    }
    m_spent->subscriptions.clear();
    if (onCanceled)
        onCanceled(code, description);
}

void RoomConnection::scheduleJump(std::function<void()> tick)
{
    m_jumpTick = std::move(tick);
    m_updateTimer.start();
}

void RoomConnection::closeConnection()
{
    m_callbacks.unbind();
    m_connection.reset();
    drop(m_current);
}

void RoomConnection::abandon()
{
    m_updateTimer.stop();
    m_jumpTick = nullptr;
    drop(m_pending);
    closeConnection();
}

} // namespace quillo
