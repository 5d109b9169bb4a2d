// The service's endpoints: path under the public base, the configuration-document attribute
// that announces it, and how it is served.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quillo::web {

enum class Endpoint : std::size_t {
    ConfigDocument,
    Health,
    Metrics,
    LoadRoom,
    Login,
    Register,
    Rooms,
    RoomDirectory,
    CreateRoom,
    UpdateRoom,
    DeleteRoom,
    DeleteAllRooms,
    RoomVideo,
    SearchUsers,
    Profile,
    ChangeProfile,
    AddContact,
    DeleteContact,
    Contacts,
    DeleteAccount,
    DeleteAllContacts,
    AddWall,
    DeleteWall,
    LoadWall,
    AddBan,
    DeleteBan,
    LoadBans,
    CheckBans,
    Translate,
    ConferenceAdmit,
    RevokedAccounts,
    RoomChanges,
    Count
};

enum class Access {
    Open, // no token: the configuration document, the room record, health, metrics
    Token, // a valid token whose user is the request's acting user
    Credentials, // login and registration: rate limited, answer with a token
};

struct EndpointInfo {
    Endpoint id;
    std::string_view path; // under the public base, no leading '/'
    std::string_view attribute; // configuration-document attribute, empty when not announced
    std::string_view label; // for metrics and logs
    bool get; // GET (documents) or POST (form requests)
    Access access;
    bool hashes; // runs Argon2id, so it goes to the hashing pool
};

inline constexpr std::array<EndpointInfo, static_cast<std::size_t>(Endpoint::Count)> kEndpoints { {
    { Endpoint::ConfigDocument, "xml/data.xml", "", "config", true, Access::Open, false },
    { Endpoint::Health, "health", "", "health", true, Access::Open, false },
    { Endpoint::Metrics, "metrics", "", "metrics", true, Access::Open, false },
    { Endpoint::LoadRoom, "connections/loadroom.php", "", "loadroom", false, Access::Open, false },
    { Endpoint::Login, "api/login", "logURL", "login", false, Access::Credentials, true },
    { Endpoint::Register, "api/register", "addDatabaseURL", "register", false, Access::Credentials, true },
    { Endpoint::Rooms, "api/rooms", "loadAllRoomsURL", "rooms", false, Access::Token, false },
    { Endpoint::RoomDirectory, "api/rooms/directory", "roomsURL", "rooms_directory", false, Access::Token, false },
    { Endpoint::CreateRoom, "api/rooms/create", "addRoomURL", "room_create", false, Access::Token, false },
    { Endpoint::UpdateRoom, "api/rooms/update", "updateRoomURL", "room_update", false, Access::Token, false },
    { Endpoint::DeleteRoom, "api/rooms/delete", "deleteRoomURL", "room_delete", false, Access::Token, false },
    { Endpoint::DeleteAllRooms, "api/rooms/delete-all", "deleteAllRoomURL", "room_delete_all", false, Access::Token, false },
    { Endpoint::RoomVideo, "api/rooms/video", "roomVideoURL", "room_video", false, Access::Token, false },
    { Endpoint::SearchUsers, "api/users/search", "searchURL", "user_search", false, Access::Token, false },
    { Endpoint::Profile, "api/profile", "searchProfileURL", "profile", false, Access::Token, false },
    { Endpoint::ChangeProfile, "api/profile/change", "changeDatabaseURL", "profile_change", false, Access::Token, true },
    { Endpoint::AddContact, "api/contacts/add", "addFriendDatabaseURL", "contact_add", false, Access::Token, false },
    { Endpoint::DeleteContact, "api/contacts/delete", "deleteFriendDatabaseURL", "contact_delete", false, Access::Token, false },
    { Endpoint::Contacts, "api/contacts", "contactsURL", "contacts", false, Access::Token, false },
    { Endpoint::DeleteAccount, "api/account/delete", "deleteUserDatabaseURL", "account_delete", false, Access::Token, false },
    { Endpoint::DeleteAllContacts, "api/contacts/delete-all", "deleteUserFriendDatabaseURL", "contact_delete_all", false,
        Access::Token, false },
    { Endpoint::AddWall, "api/wall/add", "addRoomWallMesaageURL", "wall_add", false, Access::Token, false },
    { Endpoint::DeleteWall, "api/wall/delete", "deleteRoomWallMesaageURL", "wall_delete", false, Access::Token, false },
    { Endpoint::LoadWall, "api/wall", "loadRoomWallMesaageURL", "wall", false, Access::Token, false },
    { Endpoint::AddBan, "api/bans/add", "addBannUserURL", "ban_add", false, Access::Token, false },
    { Endpoint::DeleteBan, "api/bans/delete", "deleteBannUserURL", "ban_delete", false, Access::Token, false },
    { Endpoint::LoadBans, "api/bans", "loadBannUserURL", "bans", false, Access::Token, false },
    { Endpoint::CheckBans, "api/bans/check", "getBannUserURL", "ban_check", false, Access::Token, false },
    { Endpoint::Translate, "api/translate", "translateURL", "translate", false, Access::Token, false },
    // Asked by the conference servers, not announced to clients.
    { Endpoint::ConferenceAdmit, "api/conference/admit", "", "conference_admit", false, Access::Token, false },
    { Endpoint::RevokedAccounts, "api/conference/revoked", "", "conference_revoked", false, Access::Open, false },
    { Endpoint::RoomChanges, "api/conference/room-changes", "", "conference_room_changes", false, Access::Open, false },
} };

inline const EndpointInfo& info(Endpoint endpoint)
{
    return kEndpoints[static_cast<std::size_t>(endpoint)];
}

// The endpoint at `path` (no leading '/', no query), if any.
std::optional<Endpoint> endpointAt(std::string_view path);

} // namespace quillo::web
