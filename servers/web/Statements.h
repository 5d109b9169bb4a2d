// Every SQL statement the service runs, prepared once per connection. Parameters are $1, $2, …
// (the SQLite backend reads them as ?1, ?2, …). A statement that the two dialects spell
// differently carries a second text for PostgreSQL.
#pragma once

#include <array>
#include <cstddef>

namespace quillo::web {

enum class Stmt : std::size_t {
    AccountByName,
    AccountById,
    InsertAccount,
    SetPeerId,
    UpdateProfile,
    UpdatePassword,
    DeleteAccount,
    SearchUsers,

    RoomById,
    AllRooms,
    RoomsOfOwner,
    SearchRooms,
    LockAccount,
    CountRoomsOfOwner,
    RoomNameExists,
    InsertRoom,
    UpdateRoom,
    DeleteRoom,
    DeleteRoomsOfOwner,
    SetRoomVideo,
    InsertRoomChange,
    PruneRoomChanges,
    RoomChangesAfter,
    LastRoomChange,

    Postings,
    Comments,
    WallMessage,
    InsertWallMessage,
    DeleteWallMessage,

    Contacts,
    InsertContact,
    DeleteContact,
    DeleteContactsOfOwner,

    InsertBan,
    DeleteBan,
    BansBy,
    BansConcerningPeer,
    BanOfRoomOwner,
    BanRelationsOf,

    InsertRevocation,
    PruneRevocations,
    RevokedAfter,
    LastRevocation,

    AccountFoldExists,
    RoomFoldExists,
    LockName,
    AccountKeyExists,
    AccountsWithoutKey,
    SetAccountKey,
    AccountsSharingKeys,

    Ping,
    Count
};

struct StatementText {
    const char* sql;
    const char* postgres { nullptr }; // when the PostgreSQL spelling differs
};

// Columns of an account row, in this order, for AccountByName and AccountById.
// id, name, pass_hash, peer_id, realname, tel, adr, reserved
#define QUILLO_ACCOUNT_COLUMNS "id, name, pass_hash, peer_id, realname, tel, adr, reserved"
// id, type, privacy, owner name, description, roomname, video
#define QUILLO_ROOM_COLUMNS "r.id, r.type, r.privacy, o.name, r.description, r.roomname, r.video"
// id, author, room id, room name, room owner, text, created, parent id, comment count
#define QUILLO_WALL_COLUMNS "w.id, a.name, w.room_id, r.roomname, o.name, w.body, w.created, w.parent_id"

inline constexpr std::array<StatementText, static_cast<std::size_t>(Stmt::Count)> kStatements { {
    { "SELECT " QUILLO_ACCOUNT_COLUMNS " FROM accounts WHERE name = $1" },
    { "SELECT " QUILLO_ACCOUNT_COLUMNS " FROM accounts WHERE id = $1" },
    { "INSERT INTO accounts (name, name_fold, pass_hash, peer_id, realname, tel, adr, created, name_key) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT (name) DO NOTHING RETURNING id" },
    { "UPDATE accounts SET peer_id = $2 WHERE id = $1" },
    { "UPDATE accounts SET realname = $2, tel = $3, adr = $4 WHERE id = $1 AND reserved = 0" },
    { "UPDATE accounts SET pass_hash = $2 WHERE id = $1 AND reserved = 0" },
    { "DELETE FROM accounts WHERE id = $1 AND reserved = 0" },
    { "SELECT name, realname, adr, peer_id FROM accounts WHERE reserved = 0 AND instr(name_fold, $1) > 0 "
      "ORDER BY name_fold, id LIMIT $2" },

    { "SELECT " QUILLO_ROOM_COLUMNS " FROM rooms r JOIN accounts o ON o.id = r.owner_id WHERE r.id = $1" },
    { "SELECT " QUILLO_ROOM_COLUMNS " FROM rooms r JOIN accounts o ON o.id = r.owner_id ORDER BY r.id LIMIT $1" },
    { "SELECT " QUILLO_ROOM_COLUMNS " FROM rooms r JOIN accounts o ON o.id = r.owner_id WHERE r.owner_id = $1 "
      "ORDER BY r.id LIMIT $2" },
    { "SELECT " QUILLO_ROOM_COLUMNS " FROM rooms r JOIN accounts o ON o.id = r.owner_id "
      "WHERE instr(r.name_fold, $1) > 0 ORDER BY r.id LIMIT $2" },
    // SQLite's BEGIN IMMEDIATE already holds the one write lock; PostgreSQL locks the owner's row
    // so that two creations by one owner cannot both pass the quota check.
    { "SELECT id FROM accounts WHERE id = $1", "SELECT id FROM accounts WHERE id = $1 FOR UPDATE" },
    { "SELECT count(*) FROM rooms WHERE owner_id = $1" },
    { "SELECT id FROM rooms WHERE roomname = $1" },
    { "INSERT INTO rooms (owner_id, roomname, name_fold, type, privacy, description, created) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id" },
    { "UPDATE rooms SET type = $3, privacy = $4, description = $5 WHERE owner_id = $1 AND roomname = $2" },
    { "DELETE FROM rooms WHERE owner_id = $1 AND roomname = $2 AND id <> 1" },
    { "DELETE FROM rooms WHERE owner_id = $1 AND id <> 1" },
    // Only a real change is recorded (no row changes when the room already is so).
    { "UPDATE rooms SET video = $2 WHERE id = $1 AND video <> $2" },
    { "INSERT INTO room_changes (room_id, video, changed) VALUES ($1, $2, $3)" },
    { "DELETE FROM room_changes WHERE changed < $1" },
    { "SELECT seq, room_id, video FROM room_changes WHERE seq > $1 ORDER BY seq LIMIT $2" },
    { "SELECT coalesce(max(seq), 0) FROM room_changes" },

    { "SELECT " QUILLO_WALL_COLUMNS ", (SELECT count(*) FROM wall c WHERE c.parent_id = w.id) "
      "FROM wall w JOIN rooms r ON r.id = w.room_id JOIN accounts o ON o.id = r.owner_id "
      "JOIN accounts a ON a.id = w.author_id "
      "WHERE w.room_id = $1 AND w.parent_id IS NULL ORDER BY w.id DESC LIMIT $2" },
    { "SELECT " QUILLO_WALL_COLUMNS ", 0 "
      "FROM wall w JOIN rooms r ON r.id = w.room_id JOIN accounts o ON o.id = r.owner_id "
      "JOIN accounts a ON a.id = w.author_id "
      "WHERE w.parent_id = $1 AND w.room_id = $2 ORDER BY w.id LIMIT $3" },
    // id, room id, parent id, author id, room owner id
    { "SELECT w.id, w.room_id, w.parent_id, w.author_id, r.owner_id FROM wall w JOIN rooms r ON r.id = w.room_id "
      "WHERE w.id = $1" },
    { "INSERT INTO wall (room_id, parent_id, author_id, body, created) VALUES ($1, $2, $3, $4, $5) RETURNING id" },
    // Comments go with their posting (ON DELETE CASCADE on parent_id).
    { "DELETE FROM wall WHERE id = $1" },

    { "SELECT f.name, f.peer_id FROM contacts c JOIN accounts f ON f.id = c.friend_id WHERE c.owner_id = $1 "
      "ORDER BY f.name_fold, f.id LIMIT $2" },
    { "INSERT INTO contacts (owner_id, friend_id, created) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING" },
    { "DELETE FROM contacts WHERE owner_id = $1 AND friend_id IN (SELECT id FROM accounts WHERE name = $2)" },
    { "DELETE FROM contacts WHERE owner_id = $1" },

    { "INSERT INTO bans (banner_id, banned_id, banned_peer, created) VALUES ($1, $2, $3, $4) ON CONFLICT DO NOTHING" },
    { "DELETE FROM bans WHERE banner_id = $1 AND banned_id IN (SELECT id FROM accounts WHERE name = $2)" },
    { "SELECT d.name, b.banned_peer FROM bans b JOIN accounts d ON d.id = b.banned_id WHERE b.banner_id = $1 "
      "ORDER BY b.created, d.name_fold, d.id LIMIT $2" },
    // A relation concerns a device when it names the device as the banned one's, or when the
    // device was last used by the banner or the banned user to log in.
    { "SELECT d.name, s.name FROM bans b JOIN accounts d ON d.id = b.banned_id JOIN accounts s ON s.id = b.banner_id "
      "WHERE b.banned_peer = $1 OR d.peer_id = $1 OR s.peer_id = $1 ORDER BY b.created, b.banner_id, b.banned_id LIMIT $2" },
    // Whether the owner of room $1 banned account $2.
    { "SELECT count(*) FROM bans b JOIN rooms r ON r.owner_id = b.banner_id WHERE r.id = $1 AND b.banned_id = $2" },
    // The accounts that $1 banned or that banned $1, either way.
    { "SELECT banned_id FROM bans WHERE banner_id = $1 UNION SELECT banner_id FROM bans WHERE banned_id = $1 LIMIT $2" },

    { "INSERT INTO revoked_accounts (account_id, revoked) VALUES ($1, $2)" },
    { "DELETE FROM revoked_accounts WHERE revoked < $1" },
    { "SELECT seq, account_id FROM revoked_accounts WHERE seq > $1 ORDER BY seq LIMIT $2" },
    { "SELECT coalesce(max(seq), 0) FROM revoked_accounts" },

    { "SELECT id FROM accounts WHERE name_fold = $1" },
    { "SELECT id FROM rooms WHERE name_fold = $1" },
    // Names of kind $1 (1 accounts, 2 rooms) that fold to $2 are taken one transaction at a time,
    // so that a check for a name's folded twins and the insert after it cannot interleave with
    // another node's. SQLite's BEGIN IMMEDIATE already holds the one write lock.
    { "SELECT $1, $2", "SELECT pg_advisory_xact_lock($1, hashtext($2))" },
    { "SELECT id FROM accounts WHERE name_key = $1" },
    { "SELECT id, name FROM accounts WHERE name_key = '' ORDER BY id LIMIT $1" },
    { "UPDATE accounts SET name_key = $2 WHERE id = $1" },
    // Names that look alike but were registered before their keys were kept: reported, all kept.
    { "SELECT name_key, name FROM accounts WHERE name_key IN "
      "(SELECT name_key FROM accounts GROUP BY name_key HAVING count(*) > 1) ORDER BY name_key, id" },

    { "SELECT 1" },
} };

#undef QUILLO_ACCOUNT_COLUMNS
#undef QUILLO_ROOM_COLUMNS
#undef QUILLO_WALL_COLUMNS

} // namespace quillo::web
