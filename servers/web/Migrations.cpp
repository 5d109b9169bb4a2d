#include "web/Migrations.h"

#include <algorithm>
#include <string_view>

namespace quillo::web {

namespace {

// Version 1: accounts, rooms (room 1 seeded), wall, contacts, bans.
// Ids are never reused (AUTOINCREMENT, sequences): a token or a client's list may still name a
// deleted account, room or message, and must not reach a newer one.
// name_fold columns hold the ASCII-lower-cased name for case-insensitive matching that behaves
// the same on both backends.
// Version 2: the accounts deleted lately, in order, so that the conference servers can end the
// connections their tokens still hold (rows older than a token's lifetime are pruned).
// Version 3: accounts.name_key, the key user names are unique by (names that look alike across
// scripts share it). It is computed in code, not SQL: Storage fills it for rows that have none.
// Version 4: rooms.video (whether every member may watch every member's camera, off unless the
// owner switches it on) and room_changes, the switches in order, so that the conference servers
// end the plays of a room switched off (rows older than a day are pruned).
constexpr SchemaStatement kSchema[] = {
    { 1,
        "CREATE FUNCTION instr(haystack text, needle text) RETURNS integer\n"
        "  LANGUAGE sql IMMUTABLE STRICT AS 'SELECT strpos(haystack, needle)'",
        Dialect::Postgres },
    { 1,
        "CREATE TABLE accounts (\n"
        "  id {key},\n"
        "  name TEXT NOT NULL UNIQUE,\n"
        "  name_fold TEXT NOT NULL,\n"
        "  pass_hash TEXT NOT NULL,\n"
        "  peer_id TEXT NOT NULL DEFAULT '',\n"
        "  realname TEXT NOT NULL DEFAULT '',\n"
        "  tel TEXT NOT NULL DEFAULT '',\n"
        "  adr TEXT NOT NULL DEFAULT '',\n"
        "  reserved INTEGER NOT NULL DEFAULT 0,\n"
        "  created {int64} NOT NULL\n"
        ")" },
    { 1, "CREATE INDEX accounts_fold ON accounts (name_fold)" },
    { 1, "CREATE INDEX accounts_peer ON accounts (peer_id)" },
    { 1,
        "CREATE TABLE rooms (\n"
        "  id {key},\n"
        "  owner_id {int64} NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,\n"
        "  roomname TEXT NOT NULL UNIQUE,\n"
        "  name_fold TEXT NOT NULL,\n"
        "  type TEXT NOT NULL,\n"
        "  privacy TEXT NOT NULL,\n"
        "  description TEXT NOT NULL,\n"
        "  created {int64} NOT NULL\n"
        ")" },
    { 1, "CREATE INDEX rooms_owner ON rooms (owner_id)" },
    { 1,
        "CREATE TABLE wall (\n"
        "  id {key},\n"
        "  room_id {int64} NOT NULL REFERENCES rooms (id) ON DELETE CASCADE,\n"
        "  parent_id {int64} REFERENCES wall (id) ON DELETE CASCADE,\n"
        "  author_id {int64} NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,\n"
        "  body TEXT NOT NULL,\n"
        "  created {int64} NOT NULL\n"
        ")" },
    { 1, "CREATE INDEX wall_room ON wall (room_id, parent_id, id)" },
    { 1, "CREATE INDEX wall_parent ON wall (parent_id, id)" },
    { 1, "CREATE INDEX wall_author ON wall (author_id)" },
    { 1,
        "CREATE TABLE contacts (\n"
        "  owner_id {int64} NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,\n"
        "  friend_id {int64} NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,\n"
        "  created {int64} NOT NULL,\n"
        "  PRIMARY KEY (owner_id, friend_id)\n"
        ")" },
    { 1, "CREATE INDEX contacts_friend ON contacts (friend_id)" },
    { 1,
        "CREATE TABLE bans (\n"
        "  banner_id {int64} NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,\n"
        "  banned_id {int64} NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,\n"
        "  banned_peer TEXT NOT NULL,\n"
        "  created {int64} NOT NULL,\n"
        "  PRIMARY KEY (banner_id, banned_id)\n"
        ")" },
    { 1, "CREATE INDEX bans_banned ON bans (banned_id)" },
    { 1, "CREATE INDEX bans_peer ON bans (banned_peer)" },
    { 1, "INSERT INTO accounts (id, name, name_fold, pass_hash, reserved, created) VALUES (1, 'quillo', 'quillo', '!', 1, 0)" },
    { 1,
        "INSERT INTO rooms (id, owner_id, roomname, name_fold, type, privacy, description, created)\n"
        "  VALUES (1, 1, 'Lobby', 'lobby', '0', '0', 'Everyone starts here', 0)" },
    // The rows above carry their ids; the sequences go on after them.
    { 1, "SELECT setval('accounts_id_seq', (SELECT max(id) FROM accounts))", Dialect::Postgres },
    { 1, "SELECT setval('rooms_id_seq', (SELECT max(id) FROM rooms))", Dialect::Postgres },

    { 2,
        "CREATE TABLE revoked_accounts (\n"
        "  seq {key},\n"
        "  account_id {int64} NOT NULL,\n"
        "  revoked {int64} NOT NULL\n"
        ")" },
    { 2, "CREATE INDEX revoked_accounts_time ON revoked_accounts (revoked)" },

    { 3, "ALTER TABLE accounts ADD COLUMN name_key TEXT NOT NULL DEFAULT ''" },
    { 3, "CREATE INDEX accounts_key ON accounts (name_key)" },

    { 4, "ALTER TABLE rooms ADD COLUMN video INTEGER NOT NULL DEFAULT 0" },
    { 4,
        "CREATE TABLE room_changes (\n"
        "  seq {key},\n"
        "  room_id {int64} NOT NULL,\n"
        "  video INTEGER NOT NULL,\n"
        "  changed {int64} NOT NULL\n"
        ")" },
    { 4, "CREATE INDEX room_changes_time ON room_changes (changed)" },
};

void replaceAll(std::string& text, std::string_view placeholder, std::string_view spelling)
{
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + spelling.size()))
        text.replace(at, placeholder.size(), spelling);
}

} // namespace

int latestSchemaVersion()
{
    return std::ranges::max(kSchema, {}, &SchemaStatement::version).version;
}

std::vector<std::string> schemaStatements(Dialect dialect, int version)
{
    const bool sqlite = dialect == Dialect::Sqlite;
    std::vector<std::string> statements;
    for (const SchemaStatement& statement : kSchema) {
        if (statement.version != version || (statement.only && *statement.only != dialect))
            continue;
        std::string text = statement.sql;
        replaceAll(text, "{key}", sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGSERIAL PRIMARY KEY");
        replaceAll(text, "{int64}", sqlite ? "INTEGER" : "BIGINT");
        statements.push_back(std::move(text));
    }
    return statements;
}

} // namespace quillo::web
