#pragma once
// The room record (the shell's activeRoom): an untyped record with the fields id, type,
// privacy, owner, roomname, description, totalRoomUser and PeerID, holding texts as they
// arrive in form-encoded replies (the start-up id may be the number 1).

#include "model/Value.h"

namespace quillo {

using RoomRecord = Record;

// Rooms of type 0 get the room view. The type is compared as a number, so the text "0"
// matches; a record whose type was never set does not.
inline bool hasRoomView(const RoomRecord& room)
{
    return room["type"].toNumber() == 0;
}

} // namespace quillo
