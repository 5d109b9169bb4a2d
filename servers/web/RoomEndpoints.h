// Rooms: the room record a client loads before it connects, the room lists, and the owner's
// own rooms (create, update, delete).
#pragma once

#include "web/Request.h"

namespace quillo::web {

class RoomEndpoints : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    Reply loadRoom(Request& request);
    // Every room, the actor's own (`owner`) or those matching `searchword`.
    Reply rooms(Request& request);
    Reply createRoom(Request& request);
    Reply updateRoom(Request& request);
    Reply deleteRoom(Request& request);
    Reply deleteAllRooms(Request& request);
    // The owner switches the room's video on or off.
    Reply roomVideo(Request& request);
};

} // namespace quillo::web
