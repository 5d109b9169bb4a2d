/*
 * Records what the client does with its connections and streams, and lets a test play the server.
 * A connection stays pending after connect() until fireStatus() or close() settles it, and its
 * calls are kept only while it is open. Statuses fired by the test are dispatched at once, whereas
 * the closure that follows close() goes through the clock.
 */
#include "support/client/FakeConference.h"

namespace quillo::test {

void FakeNetStream::publish(const std::string& name, const std::string& type)
{
    m_published = name;
    m_publishType = type;
}

void FakeNetStream::fireStatus(const std::string& code, const std::string& level)
{
    dispatchEvent(StatusEvent(StatusEvent::NET_STATUS, code, level, Record { { "code", code }, { "level", level } }));
}

void FakeNetConnection::connect(const std::string& url, const List& params)
{
    ++m_connects;
    m_pending = true;
    m_uri = url;
    m_params = params;
}

void FakeNetConnection::call(const std::string& name, std::optional<Responder> responder, const List& args)
{
    // A call made before success or after closure is only counted: its responder is discarded, so
    // it hears neither a result nor an error.
    if (!m_connected) {
        ++m_dropped;
        return;
    }
    m_calls.push_back({ name, std::move(responder), args });
}

void FakeNetConnection::close()
{
    m_closedByClient = true;
    // An open connection and a connect still under way both report their closure.
    if (!m_connected && !m_pending)
        return;
    // Both flags fall before the report is queued, so connected() is false at once and a second
    // close() queues nothing.
    m_connected = false;
    m_pending = false;
    // The closure is reported later, from the event loop, as a real connection does.
    std::weak_ptr<FakeNetConnection> weak = shared_from_this();
    // The weak pointer means a connection that is gone by the clock's next turn simply drops its
    // report.
    m_clock.post([weak] {
        if (auto self = weak.lock())
            self->dispatchEvent(StatusEvent(StatusEvent::NET_STATUS, "NetConnection.Connect.Closed", "status",
                Record { { "code", "NetConnection.Connect.Closed" }, { "level", "status" } }));
    });
}

std::shared_ptr<NetStream> FakeNetConnection::createStream()
{
    auto stream = std::make_shared<FakeNetStream>();
    // Kept here as well, so a test can inspect a stream after the client has released it.
    m_streams.push_back(stream);
    return stream;
}

std::vector<FakeNetConnection::Call> FakeNetConnection::callsNamed(const std::string& name) const
{
    std::vector<Call> found;
    for (const auto& call : m_calls) {
        if (call.name == name)
            found.push_back(call);
    }
    return found;
}

void FakeNetConnection::fireStatus(const std::string& code, const std::string& level, const std::string& description)
{
    // Settled before the dispatch, so a handler already sees the new connected(). Any other code
    // leaves it false.
    m_connected = code == "NetConnection.Connect.Success";
    m_pending = false;
    Record info { { "code", code }, { "level", level } };
    if (!description.empty())
        info.set("description", description);
    dispatchEvent(StatusEvent(StatusEvent::NET_STATUS, code, level, info));
}

bool FakeNetConnection::invokeClient(const std::string& name, const List& args)
{
    return m_client && m_client->invoke(name, args);
}

std::shared_ptr<NetConnection> FakeConference::createConnection()
{
    auto connection = std::make_shared<FakeNetConnection>(m_clock);
    m_connections.push_back(connection);
    return connection;
}

} // namespace quillo::test
