#include "shell/PresenceReport.h"

namespace quillo {

const char* presenceCallName(PresenceCall call)
{
    return call == PresenceCall::ChangeProfil ? "changeProfil" : "changeProfilGlobal";
}

List presenceArguments(const QuilloUser& user)
{
    return List { user.username, user.videoActive, user.role, user.onlineStatus, user.streamrotation };
}

void reportPresence(NetConnection* connection, const QuilloUser& user, PresenceCall call)
{
    if (!connection || !connection->connected())
        return;
    connection->call(presenceCallName(call), std::nullopt, presenceArguments(user));
}

} // namespace quillo
