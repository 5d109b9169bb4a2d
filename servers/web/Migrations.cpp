#include "web/Migrations.h"

namespace quillo::web {

namespace {

// Version 1: accounts, rooms (room 1 seeded), wall, contacts, bans.
// Ids are never reused (AUTOINCREMENT, sequences): a token or a client's list may still name a
// deleted account, room or message, and must not reach a newer one.
// name_fold columns hold the ASCII-lower-cased name for case-insensitive matching that behaves
// the same on both backends.
constexpr const char* kSqliteV1 = R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  name_fold TEXT NOT NULL,
  pass_hash TEXT NOT NULL,
  peer_id TEXT NOT NULL DEFAULT '',
  realname TEXT NOT NULL DEFAULT '',
  tel TEXT NOT NULL DEFAULT '',
  adr TEXT NOT NULL DEFAULT '',
  reserved INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL
);
CREATE INDEX accounts_fold ON accounts (name_fold);
CREATE INDEX accounts_peer ON accounts (peer_id);
CREATE TABLE rooms (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  owner_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  roomname TEXT NOT NULL UNIQUE,
  name_fold TEXT NOT NULL,
  type TEXT NOT NULL,
  privacy TEXT NOT NULL,
  description TEXT NOT NULL,
  created INTEGER NOT NULL
);
CREATE INDEX rooms_owner ON rooms (owner_id);
CREATE TABLE wall (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  room_id INTEGER NOT NULL REFERENCES rooms (id) ON DELETE CASCADE,
  parent_id INTEGER REFERENCES wall (id) ON DELETE CASCADE,
  author_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  body TEXT NOT NULL,
  created INTEGER NOT NULL
);
CREATE INDEX wall_room ON wall (room_id, parent_id, id);
CREATE INDEX wall_parent ON wall (parent_id, id);
CREATE INDEX wall_author ON wall (author_id);
CREATE TABLE contacts (
  owner_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  friend_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  created INTEGER NOT NULL,
  PRIMARY KEY (owner_id, friend_id)
);
CREATE INDEX contacts_friend ON contacts (friend_id);
CREATE TABLE bans (
  banner_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  banned_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  banned_peer TEXT NOT NULL,
  created INTEGER NOT NULL,
  PRIMARY KEY (banner_id, banned_id)
);
CREATE INDEX bans_banned ON bans (banned_id);
CREATE INDEX bans_peer ON bans (banned_peer);
INSERT INTO accounts (id, name, name_fold, pass_hash, reserved, created) VALUES (1, 'quillo', 'quillo', '!', 1, 0);
INSERT INTO rooms (id, owner_id, roomname, name_fold, type, privacy, description, created)
  VALUES (1, 1, 'Lobby', 'lobby', '0', '0', 'Everyone starts here', 0);
)sql";

constexpr const char* kPostgresV1 = R"sql(
CREATE FUNCTION instr(haystack text, needle text) RETURNS integer
  LANGUAGE sql IMMUTABLE STRICT AS 'SELECT strpos(haystack, needle)';
CREATE TABLE accounts (
  id BIGSERIAL PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  name_fold TEXT NOT NULL,
  pass_hash TEXT NOT NULL,
  peer_id TEXT NOT NULL DEFAULT '',
  realname TEXT NOT NULL DEFAULT '',
  tel TEXT NOT NULL DEFAULT '',
  adr TEXT NOT NULL DEFAULT '',
  reserved INTEGER NOT NULL DEFAULT 0,
  created BIGINT NOT NULL
);
CREATE INDEX accounts_fold ON accounts (name_fold);
CREATE INDEX accounts_peer ON accounts (peer_id);
CREATE TABLE rooms (
  id BIGSERIAL PRIMARY KEY,
  owner_id BIGINT NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  roomname TEXT NOT NULL UNIQUE,
  name_fold TEXT NOT NULL,
  type TEXT NOT NULL,
  privacy TEXT NOT NULL,
  description TEXT NOT NULL,
  created BIGINT NOT NULL
);
CREATE INDEX rooms_owner ON rooms (owner_id);
CREATE TABLE wall (
  id BIGSERIAL PRIMARY KEY,
  room_id BIGINT NOT NULL REFERENCES rooms (id) ON DELETE CASCADE,
  parent_id BIGINT REFERENCES wall (id) ON DELETE CASCADE,
  author_id BIGINT NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  body TEXT NOT NULL,
  created BIGINT NOT NULL
);
CREATE INDEX wall_room ON wall (room_id, parent_id, id);
CREATE INDEX wall_parent ON wall (parent_id, id);
CREATE INDEX wall_author ON wall (author_id);
CREATE TABLE contacts (
  owner_id BIGINT NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  friend_id BIGINT NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  created BIGINT NOT NULL,
  PRIMARY KEY (owner_id, friend_id)
);
CREATE INDEX contacts_friend ON contacts (friend_id);
CREATE TABLE bans (
  banner_id BIGINT NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  banned_id BIGINT NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  banned_peer TEXT NOT NULL,
  created BIGINT NOT NULL,
  PRIMARY KEY (banner_id, banned_id)
);
CREATE INDEX bans_banned ON bans (banned_id);
CREATE INDEX bans_peer ON bans (banned_peer);
INSERT INTO accounts (id, name, name_fold, pass_hash, reserved, created) VALUES (1, 'quillo', 'quillo', '!', 1, 0);
INSERT INTO rooms (id, owner_id, roomname, name_fold, type, privacy, description, created)
  VALUES (1, 1, 'Lobby', 'lobby', '0', '0', 'Everyone starts here', 0);
SELECT setval('accounts_id_seq', (SELECT max(id) FROM accounts));
SELECT setval('rooms_id_seq', (SELECT max(id) FROM rooms));
)sql";

// Version 2: the accounts deleted lately, in order, so that the conference servers can end the
// connections their tokens still hold (rows older than a token's lifetime are pruned).
constexpr const char* kSqliteV2 = R"sql(
CREATE TABLE revoked_accounts (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL,
  revoked INTEGER NOT NULL
);
CREATE INDEX revoked_accounts_time ON revoked_accounts (revoked);
)sql";

constexpr const char* kPostgresV2 = R"sql(
CREATE TABLE revoked_accounts (
  seq BIGSERIAL PRIMARY KEY,
  account_id BIGINT NOT NULL,
  revoked BIGINT NOT NULL
);
CREATE INDEX revoked_accounts_time ON revoked_accounts (revoked);
)sql";

constexpr const char* kSqlite[] = { kSqliteV1, kSqliteV2 };
constexpr const char* kPostgres[] = { kPostgresV1, kPostgresV2 };

} // namespace

std::span<const char* const> sqliteMigrations() { return kSqlite; }
std::span<const char* const> postgresMigrations() { return kPostgres; }

} // namespace quillo::web
