/*
 * Puts one handler per callback name on a connection and raises each call as an event on this
 * dispatcher. Subscribers stay with the dispatcher, so binding another connection leaves them in
 * place.
 */
#include "shell/ConferenceCallbacks.h"

#include "common/ConferenceNames.h"

namespace quillo {

const std::array<std::string_view, 20>& ConferenceCallbacks::names()
{
    return conference::kCallbacks;
}

ConferenceCallbacks::~ConferenceCallbacks()
{
    unbind();
}

void ConferenceCallbacks::bind(const std::shared_ptr<NetConnection>& connection)
{
    unbind();
    if (!connection)
        return;
    auto client = std::make_shared<ConnectionClient>();
    for (std::string_view name : names()) {
        // The connection can keep the client longer than this object lives, so the handler
        // capturing this is guarded by m_lifetime. The name is copied into it.
        client->setHandler(std::string(name), m_lifetime.guard([this, name = std::string(name)](const List& args) {
            dispatchEvent(ConferenceCallbackEvent(name, args));
        }));
    }
    connection->setClient(client);
    m_bound = connection;
    m_client = client;
}

void ConferenceCallbacks::unbind()
{
    auto connection = m_bound.lock();
    // Only our own client is taken away; someone may have set another since.
    if (connection && connection->client() == m_client.lock())
        connection->setClient(nullptr);
    m_bound.reset();
    m_client.reset();
}

} // namespace quillo
