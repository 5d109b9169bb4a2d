#pragma once
// Presence reports: the own user's current values told to the conference server.
//
// "changeProfil" and "changeProfilGlobal" carry the same five values — own name, videoActive,
// role, onlineStatus, streamrotation — read at the moment of the report, so a changed camera
// permission or layout reaches the others with the next one. The server calls the callback of
// the same name back on the clients; "changeProfilGlobal" reaches every room, and the shell
// refreshes its participant lists right after making one. Without an open connection the
// report is dropped.

#include "model/QuilloUser.h"
#include "platform/Conference.h"

#include <memory>

namespace quillo {

enum class PresenceCall { ChangeProfil, ChangeProfilGlobal };

const char* presenceCallName(PresenceCall call);
List presenceArguments(const QuilloUser& user);
void reportPresence(NetConnection* connection, const QuilloUser& user, PresenceCall call);

} // namespace quillo
