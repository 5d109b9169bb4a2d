#include "shell/ConferenceCallbacks.h"

namespace quillo {

const std::array<std::string_view, 20>& ConferenceCallbacks::names()
{
    static const std::array<std::string_view, 20> all {
        "receivePublicMsg",
        "receivePrivateMsg",
        "removeuser",
        "changeProfil",
        "changeProfilGlobal",
        "receivePrivate_request_call",
        "receivePrivate_call_acsepted",
        "receivePrivate_call_not_acsepted",
        "receivePrivate_call_start",
        "receivePrivate_call_stop",
        "receive_call_stoped",
        "receiveCamera_closed",
        "receiveCamera_started",
        "receiveCamera_off",
        "receiveCamera_on",
        "receive_update_partner",
        "receive_banneduser",
        "loadPresentationData",
        "removePresentation",
        "gotoPresentationPage",
    };
    return all;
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
    std::weak_ptr<bool> alive = m_alive;
    for (std::string_view name : names()) {
        client->setHandler(std::string(name), [this, alive, name = std::string(name)](const List& args) {
            if (!alive.expired())
                dispatchEvent(ConferenceCallbackEvent(name, args));
        });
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
