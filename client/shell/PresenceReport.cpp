/*
 * Makes the presence call from a user's current values; no state is kept between reports.
 */
#include "shell/PresenceReport.h"

#include "common/ConferenceNames.h"

namespace quillo {

const char* presenceCallName(PresenceCall call)
{
    // Both names are literals: data() ends with the terminating zero.
    return call == PresenceCall::ChangeProfil ? conference::call::changeProfil.data()
                                              : conference::call::changeProfilGlobal.data();
}

List presenceArguments(const QuilloUser& user)
{
    // The values are sent by position, without names, so their order is part of the protocol and
    // must stay as it is.
    return List { user.username, user.videoActive, user.role, user.onlineStatus, user.streamrotation };
}

void reportPresence(NetConnection* connection, const QuilloUser& user, PresenceCall call)
{
    if (!connection || !connection->connected())
        return;
    // No reply handler is passed: a report is sent without waiting for an answer.
    connection->call(presenceCallName(call), std::nullopt, presenceArguments(user));
}

} // namespace quillo
