/*
 * Turns requests about accounts, rooms, wall messages, contacts and bans into prepared statements,
 * and turns the rows that come back into the structs of Storage.h. Reads borrow a reader
 * connection for one statement; changes go through write(), which wraps a lambda in a transaction,
 * retries lock conflicts and raises the generation counter after the commit. Checks that decide a
 * change, such as the room quota or a free name, run inside that same lambda, so they see the
 * state the change is applied to. Room and wall lists exist as visitor walks over borrowed row
 * views, and the vector versions are built on those by copying each view. The helpers at the top
 * read columns by position, so they depend on the column order in Statements.h.
 */
#include "web/Storage.h"

#include <charconv>

#include <spdlog/spdlog.h>

namespace quillo::web {

namespace {

// The kinds of name that Stmt::LockName takes one writer at a time.
constexpr std::int64_t kAccountNames = 1;
// Differs from the account kind so that an account and a room whose names give the same text do
// not wait for each other's lock on PostgreSQL.
constexpr std::int64_t kRoomNames = 2;

// NULL and text that does not start with a number both give 0, because from_chars leaves `value`
// untouched on failure and throws nothing. A caller that must tell NULL from 0 tests the optional
// itself, as addWallMessage() does for the parent id.
std::int64_t toInt(const std::optional<std::string>& text)
{
    std::int64_t value = 0;
    if (text)
        std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

// Moves the text out of the cell instead of copying it, so the cell no longer holds it afterwards.
// NULL becomes an empty string.
std::string toText(std::optional<std::string>& text)
{
    return text ? std::move(*text) : std::string();
}

// Gives a LIMIT the same signed 64-bit type as the ids bound beside it.
auto limitOf(std::size_t limit)
{
    return static_cast<std::int64_t>(limit);
}

// The indexes follow the account column list in Statements.h, so a column added or moved there
// must be matched here. The texts are moved out, which leaves the row spent.
Account toAccount(SqlRow& row)
{
    return Account { toInt(row[0]), toText(row[1]), toText(row[2]), toText(row[3]), toText(row[4]), toText(row[5]),
        toText(row[6]), toInt(row[7]) != 0 };
}

// Room rows: id, type, privacy, owner name, description, roomname, video.
RoomView roomView(const SqlRowView& row)
{
    // The views point at the row's own text and nothing is copied, so the result must not outlive
    // the visit of this row.
    return RoomView { row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5), row.integer(6) != 0 };
}

// Copies the texts, which makes the room safe to keep after the visitor has returned.
Room toRoom(const RoomView& room)
{
    return Room { room.id, std::string(room.type), std::string(room.privacy), std::string(room.owner),
        std::string(room.description), std::string(room.roomname), room.video };
}

// Wall rows: id, author, room id, room name, room owner, text, created, parent id, comment count.
WallMessageView messageView(const SqlRowView& row)
{
    // The parent id is only tested for NULL: a message with a parent is a comment. The last column
    // is a counted subquery for postings and a constant 0 for comments, so both statements fit
    // this one reader.
    return WallMessageView { row.integer(0), row.text(1), row.integer(2), row.text(3), row.text(4), row.text(5), row.integer(6),
        !row.isNull(7), row.integer(8) };
}

// Copies the texts for callers that keep the message beyond the visit.
WallMessage toMessage(const WallMessageView& message)
{
    return WallMessage { message.id, std::string(message.author), message.roomId, std::string(message.roomname),
        std::string(message.roomowner), std::string(message.text), message.created, message.comment, message.totalComments };
}

// Works only with statements that select the room columns, since each row is read by position
// through roomView().
void eachRoom(DatabaseConnection& connection, Stmt statement, std::initializer_list<SqlValue> parameters, Visitor<RoomView> visit)
{
    connection.each(statement, parameters, [&visit](const SqlRowView& row) { visit(roomView(row)); });
}

// The counterpart for walls: the statement must select the wall columns followed by a comment
// count.
void eachMessage(
    DatabaseConnection& connection, Stmt statement, std::initializer_list<SqlValue> parameters, Visitor<WallMessageView> visit)
{
    connection.each(statement, parameters, [&visit](const SqlRowView& row) { visit(messageView(row)); });
}

// Resolves a name on the caller's connection, so inside write() the lookup belongs to the same
// transaction as the insert that uses the id. A reserved account is reported as if it did not
// exist.
std::optional<std::int64_t> otherAccountId(DatabaseConnection& connection, std::string_view name)
{
    auto found = connection.run(Stmt::AccountByName, { name });
    if (found.rows.empty())
        return std::nullopt;
    auto account = toAccount(found.rows.front());
    if (account.reserved)
        return std::nullopt;
    return account.id;
}

} // namespace

// Brings the look-alike keys up to date before the object can be used, so the accounts table must
// already exist. A database error in that step leaves the constructor as an exception.
Storage::Storage(std::unique_ptr<Database> database)
    : m_database(std::move(database))
{
    for (const auto& names : keyOlderNames()) {
        std::string list;
        for (const std::string& name : names)
            list += (list.empty() ? "" : ", ") + name;
        spdlog::warn("accounts whose names look alike (registered before such names were refused; all kept): {}", list);
    }
}

// Runs `work` in one write transaction; a lock conflict that outlasted the busy timeout, or a
// PostgreSQL serialization failure, is retried a few times before it surfaces.
template <class Work> auto Storage::write(Work&& work)
{
    // Attempts 0 to 3 may run, so `work` is executed at most four times, each time from its start
    // in a new transaction. The loop adds no pause of its own between attempts.
    for (int attempt = 0;; ++attempt) {
        auto connection = m_database->acquire();
        try {
            // Inside the try block, so that a lock conflict while opening the transaction is
            // retried like one met later.
            connection->begin(TransactionKind::Write);
            auto result = work(*connection);
            connection->commit();
            // Raised after the commit, so a cache that sees the new number can already read the
            // new data. It also rises when `work` found nothing to change, which at worst costs a
            // cache a needless refresh.
            m_generation.fetch_add(1, std::memory_order_acq_rel);
            return result;
        } catch (const DatabaseError& error) {
            // The rollback comes before both outcomes, the retry and the rethrow, so the
            // transaction is ended before the connection is given up.
            connection->rollback();
            if (error.kind() != DatabaseError::Kind::Busy || attempt >= 3)
                throw;
        } catch (...) {
            connection->rollback();
            throw;
        }
    }
}

bool Storage::ping()
{
    try {
        // The connection is obtained inside the try block too, so a DatabaseError while getting it
        // counts as a failed ping. Other exceptions pass through.
        return !m_database->reader()->run(Stmt::Ping, {}).rows.empty();
    } catch (const DatabaseError&) {
        return false;
    }
}

std::vector<std::vector<std::string>> Storage::keyOlderNames()
{
    // Each stored key takes its account out of the "no key yet" query, so the same query yields
    // the next batch without an offset. With 1200 such accounts the reads return 500, 500, 200 and
    // then 0 rows, which ends the loop.
    for (;;) {
        auto batch = m_database->reader()->run(Stmt::AccountsWithoutKey, { std::int64_t { 500 } });
        if (batch.rows.empty())
            break;
        write([&](DatabaseConnection& connection) {
            for (auto& row : batch.rows) {
                const std::int64_t id = toInt(row[0]);
                std::string key = nameKey(toText(row[1]));
                if (key.empty())
                    key = "#" + std::to_string(id); // never '' again, or this would not end
                connection.run(Stmt::SetAccountKey, { id, std::string_view(key) });
            }
            // write() stores what the lambda returns, so it needs some value even where nobody
            // uses it.
            return 0;
        });
    }
    std::vector<std::vector<std::string>> groups;
    std::string key;
    for (auto& row : m_database->reader()->run(Stmt::AccountsSharingKeys, {}).rows) {
        std::string rowKey = toText(row[0]);
        // The rows arrive sorted by key, so comparing with the previous key is enough to find
        // where a group starts. Rows with keys k1, k1, k2, k2 give two groups of two names.
        if (groups.empty() || rowKey != key) {
            key = std::move(rowKey);
            groups.emplace_back();
        }
        groups.back().push_back(toText(row[1]));
    }
    return groups;
}

std::optional<Account> Storage::accountByName(std::string_view name)
{
    auto result = m_database->reader()->run(Stmt::AccountByName, { name });
    if (result.rows.empty())
        return std::nullopt;
    return toAccount(result.rows.front());
}

std::optional<Account> Storage::accountById(std::int64_t id)
{
    auto result = m_database->reader()->run(Stmt::AccountById, { id });
    if (result.rows.empty())
        return std::nullopt;
    return toAccount(result.rows.front());
}

// The order inside the transaction matters: lock the key, look for twins, then insert. Checking
// before the lock would let two nodes both find the name free on PostgreSQL.
std::optional<std::int64_t> Storage::createAccount(const NewAccount& account, std::int64_t now)
{
    const std::string fold = foldName(account.name);
    const std::string key = nameKey(account.name);
    try {
        return write([&](DatabaseConnection& connection) -> std::optional<std::int64_t> {
            // Names that fold to one form are one name ("ALICE" beside "alice"), and so are names
            // that look alike ("anna" beside "аnna" with a Cyrillic а); the key is the coarser.
            connection.run(Stmt::LockName, { kAccountNames, std::string_view(key) });
            // Both forms are checked because either match alone is enough to refuse the name.
            if (!connection.run(Stmt::AccountFoldExists, { std::string_view(fold) }).rows.empty()
                || !connection.run(Stmt::AccountKeyExists, { std::string_view(key) }).rows.empty())
                return std::nullopt;
            auto result = connection.run(Stmt::InsertAccount,
                { account.name, std::string_view(fold), account.passHash, account.peerId, account.realname, account.tel,
                    account.adr, now, std::string_view(key) });
            // The insert skips an exact duplicate name instead of failing, and then returns no id.
            if (result.rows.empty())
                return std::nullopt;
            return toInt(result.rows.front()[0]);
        });
    } catch (const DatabaseError& error) {
        // A unique rule that fires in spite of the checks is reported as a taken name as well.
        // Busy errors arrive here only after write() has used up its retries, and they are passed
        // on.
        if (error.kind() == DatabaseError::Kind::Constraint)
            return std::nullopt;
        throw;
    }
}

void Storage::setPeerId(std::int64_t accountId, std::string_view peerId)
{
    // The change count is returned only because write() needs a value. An unknown id changes no
    // row and is not reported.
    write([&](DatabaseConnection& connection) { return connection.run(Stmt::SetPeerId, { accountId, peerId }).changes; });
}

bool Storage::updateProfile(std::int64_t accountId, std::optional<std::string_view> passHash, std::string_view realname,
    std::string_view tel, std::string_view adr)
{
    return write([&](DatabaseConnection& connection) {
        // The statement skips reserved accounts, so `changed` is false for them and for unknown
        // ids, and the password is then left alone. Both updates share one transaction, so a new
        // profile is never stored without its new password.
        bool changed = connection.run(Stmt::UpdateProfile, { accountId, realname, tel, adr }).changes > 0;
        if (changed && passHash)
            connection.run(Stmt::UpdatePassword, { accountId, *passHash });
        return changed;
    });
}

bool Storage::deleteAccount(std::int64_t accountId, std::int64_t now, std::int64_t keepSince)
{
    return write([&](DatabaseConnection& connection) {
        // No row is deleted for an unknown or reserved account, and then no revocation is recorded
        // either.
        if (connection.run(Stmt::DeleteAccount, { accountId }).changes == 0)
            return false;
        // Pruning runs before the insert, so the new record survives whatever times were passed
        // in. It also keeps the table from ending up empty, which would make lastRevocation() fall
        // back to 0.
        connection.run(Stmt::PruneRevocations, { keepSince });
        connection.run(Stmt::InsertRevocation, { accountId, now });
        return true;
    });
}

std::vector<UserHit> Storage::searchUsers(std::string_view word, std::size_t limit)
{
    // The stored column holds folded names, so the word must be folded the same way to match. The
    // search is for a plain substring, so % and _ have no special meaning.
    const std::string fold = foldName(word);
    auto result = m_database->reader()->run(Stmt::SearchUsers, { std::string_view(fold), limitOf(limit) });
    std::vector<UserHit> hits;
    for (auto& row : result.rows)
        hits.push_back(UserHit { toText(row[0]), toText(row[1]), toText(row[2]), toText(row[3]) });
    return hits;
}

std::optional<Room> Storage::room(std::int64_t id)
{
    std::optional<Room> found;
    // The visitor runs at most once, as the id selects one room; if it does not run, `found` stays
    // empty. The reader lease is a temporary that lasts until the whole statement ends, so it
    // covers the walk.
    eachRoom(*m_database->reader(), Stmt::RoomById, { id }, [&found](const RoomView& room) { found = toRoom(room); });
    return found;
}

// Rooms come in id order, so a limit keeps the lowest ids.
std::vector<Room> Storage::allRooms(std::size_t limit)
{
    std::vector<Room> rooms;
    allRooms(limit, [&rooms](const RoomView& room) { rooms.push_back(toRoom(room)); });
    return rooms;
}

std::vector<Room> Storage::roomsOf(std::int64_t ownerId, std::size_t limit)
{
    std::vector<Room> rooms;
    roomsOf(ownerId, limit, [&rooms](const RoomView& room) { rooms.push_back(toRoom(room)); });
    return rooms;
}

std::vector<Room> Storage::searchRooms(std::string_view word, std::size_t limit)
{
    std::vector<Room> rooms;
    searchRooms(word, limit, [&rooms](const RoomView& room) { rooms.push_back(toRoom(room)); });
    return rooms;
}

// The reader connection stays leased until the last row has been visited, so a slow visitor holds
// it that long.
void Storage::allRooms(std::size_t limit, Visitor<RoomView> visit)
{
    eachRoom(*m_database->reader(), Stmt::AllRooms, { limitOf(limit) }, visit);
}

void Storage::roomsOf(std::int64_t ownerId, std::size_t limit, Visitor<RoomView> visit)
{
    eachRoom(*m_database->reader(), Stmt::RoomsOfOwner, { ownerId, limitOf(limit) }, visit);
}

void Storage::searchRooms(std::string_view word, std::size_t limit, Visitor<RoomView> visit)
{
    const std::string fold = foldName(word);
    eachRoom(*m_database->reader(), Stmt::SearchRooms, { std::string_view(fold), limitOf(limit) }, visit);
}

// Takes the owner's lock before counting and the name's lock before looking for twins, so both
// answers still hold at the insert. The early returns still commit a transaction, one that changed
// nothing.
CreateRoomResult Storage::createRoom(std::int64_t ownerId, const NewRoom& room, std::int64_t now)
{
    const std::string fold = foldName(room.roomname);
    try {
        return write([&](DatabaseConnection& connection) {
            if (connection.run(Stmt::LockAccount, { ownerId }).rows.empty())
                return CreateRoomResult::NoOwner; // deleted since the token was checked
            // Counted after the owner's row is locked. With a limit of 3, an owner of two rooms
            // passes and then has three; a second request that waited for the lock counts 3 and is
            // refused.
            if (toInt(connection.run(Stmt::CountRoomsOfOwner, { ownerId }).rows.front()[0]) >= kMaxRoomsPerOwner)
                return CreateRoomResult::QuotaReached;
            connection.run(Stmt::LockName, { kRoomNames, std::string_view(fold) });
            // Checks the exact name and the folded one. Unlike accounts, rooms have no look-alike
            // key.
            if (!connection.run(Stmt::RoomNameExists, { room.roomname }).rows.empty()
                || !connection.run(Stmt::RoomFoldExists, { std::string_view(fold) }).rows.empty())
                return CreateRoomResult::NameTaken;
            connection.run(Stmt::InsertRoom,
                { ownerId, room.roomname, std::string_view(fold), room.type, room.privacy, room.description, now });
            return CreateRoomResult::Created;
        });
    } catch (const DatabaseError& error) {
        // Two owners racing for one name on PostgreSQL: the unique index decides.
        if (error.kind() == DatabaseError::Kind::Constraint)
            return CreateRoomResult::NameTaken;
        throw;
    }
}

bool Storage::updateRoom(std::int64_t ownerId, const NewRoom& room)
{
    return write([&](DatabaseConnection& connection) {
        // Owner and name together pick the room, so another owner's room is not touched and gives
        // false. The name itself cannot be changed this way, nor can the video switch.
        return connection.run(Stmt::UpdateRoom, { ownerId, room.roomname, room.type, room.privacy, room.description }).changes
            > 0;
    });
}

bool Storage::deleteRoom(std::int64_t ownerId, std::string_view roomname)
{
    return write([&](DatabaseConnection& connection) {
        // Gives false for a room that belongs to someone else, and for room 1, which the statement
        // excludes.
        return connection.run(Stmt::DeleteRoom, { ownerId, roomname }).changes > 0;
    });
}

std::int64_t Storage::deleteRoomsOf(std::int64_t ownerId)
{
    // Returns how many rooms went; room 1 stays even when this owner has it.
    return write([&](DatabaseConnection& connection) { return connection.run(Stmt::DeleteRoomsOfOwner, { ownerId }).changes; });
}

bool Storage::setRoomVideo(std::int64_t roomId, bool video, std::int64_t now, std::int64_t keepSince)
{
    const std::int64_t value = video ? 1 : 0;
    return write([&](DatabaseConnection& connection) {
        // Needed because the update below changes no row in two different cases: the room is
        // missing, or it already has this setting. Only the first may return false.
        if (connection.run(Stmt::RoomById, { roomId }).rows.empty())
            return false;
        // Switching on a room that is already on changes 0 rows, so no record is written and
        // followers of roomChangesAfter() see no false switch.
        if (connection.run(Stmt::SetRoomVideo, { roomId, value }).changes > 0) {
            connection.run(Stmt::InsertRoomChange, { roomId, value, now });
            connection.run(Stmt::PruneRoomChanges, { keepSince });
        }
        return true;
    });
}

// The bound is exclusive and the order ascending, so a caller continues from the last sequence it
// received. With changes 5, 6 and 7, asking after 4 with limit 2 gives 5 and 6, and asking after 6
// gives 7.
std::vector<Storage::RoomChange> Storage::roomChangesAfter(std::int64_t sequence, std::size_t limit)
{
    auto result = m_database->reader()->run(Stmt::RoomChangesAfter, { sequence, limitOf(limit) });
    std::vector<RoomChange> changes;
    for (auto& row : result.rows)
        changes.push_back(RoomChange { toInt(row[0]), toInt(row[1]), toInt(row[2]) != 0 });
    return changes;
}

std::int64_t Storage::lastRoomChange()
{
    auto result = m_database->reader()->run(Stmt::LastRoomChange, {});
    // The statement turns an empty table into 0, so 0 is the answer before the first change.
    return result.rows.empty() ? 0 : toInt(result.rows.front()[0]);
}

// Newest postings first, so a limit drops the oldest.
std::vector<WallMessage> Storage::postings(std::int64_t roomId, std::size_t limit)
{
    std::vector<WallMessage> messages;
    postings(roomId, limit, [&messages](const WallMessageView& message) { messages.push_back(toMessage(message)); });
    return messages;
}

// Oldest comments first, the reverse of postings(), so a limit drops the newest.
std::vector<WallMessage> Storage::comments(std::int64_t roomId, std::int64_t postingId, std::size_t limit)
{
    std::vector<WallMessage> messages;
    comments(roomId, postingId, limit, [&messages](const WallMessageView& message) { messages.push_back(toMessage(message)); });
    return messages;
}

void Storage::postings(std::int64_t roomId, std::size_t limit, Visitor<WallMessageView> visit)
{
    eachMessage(*m_database->reader(), Stmt::Postings, { roomId, limitOf(limit) }, visit);
}

void Storage::comments(std::int64_t roomId, std::int64_t postingId, std::size_t limit, Visitor<WallMessageView> visit)
{
    // The statement wants the posting before the room, the reverse of this method's parameters.
    // Both are 64-bit integers, so the compiler would not notice a swap.
    eachMessage(*m_database->reader(), Stmt::Comments, { postingId, roomId, limitOf(limit) }, visit);
}

AddWallResult Storage::addWallMessage(
    std::int64_t roomId, std::optional<std::int64_t> parentId, std::int64_t authorId, std::string_view text, std::int64_t now)
{
    return write([&](DatabaseConnection& connection) {
        if (connection.run(Stmt::RoomById, { roomId }).rows.empty())
            return AddWallResult::NoSuchRoom;
        // A NULL parent is what marks a message as a posting, so this value stands unless a valid
        // parent is found below.
        SqlValue parent = nullptr;
        if (parentId) {
            // Column 1 is the parent's room and column 2 its own parent. A message that has a
            // parent is itself a comment and is refused, which keeps walls one level deep: posting
            // 10 can be answered, its comment 11 cannot.
            auto found = connection.run(Stmt::WallMessage, { *parentId });
            // Comments hang on postings of the same room only.
            if (found.rows.empty() || toInt(found.rows.front()[1]) != roomId || found.rows.front()[2].has_value())
                return AddWallResult::NoSuchPosting;
            parent = *parentId;
        }
        connection.run(Stmt::InsertWallMessage, { roomId, parent, authorId, text, now });
        return AddWallResult::Added;
    });
}

DeleteWallResult Storage::deleteWallMessage(std::int64_t messageId, std::optional<std::int64_t> roomId, std::int64_t actorId)
{
    return write([&](DatabaseConnection& connection) {
        auto found = connection.run(Stmt::WallMessage, { messageId });
        if (found.rows.empty())
            return DeleteWallResult::NoSuchMessage;
        const auto& row = found.rows.front();
        // A message in another room is reported as missing, before the permission check, so the
        // caller does not learn that it exists elsewhere.
        if (roomId && toInt(row[1]) != *roomId)
            return DeleteWallResult::NoSuchMessage;
        // Column 3 is the author and column 4 the room's owner; matching either is enough. With
        // author 7 and owner 9, actor 8 is refused.
        if (toInt(row[3]) != actorId && toInt(row[4]) != actorId)
            return DeleteWallResult::NotAllowed;
        connection.run(Stmt::DeleteWallMessage, { messageId });
        return DeleteWallResult::Deleted;
    });
}

// Sorted by folded name, so upper and lower case do not split the list.
std::vector<Contact> Storage::contacts(std::int64_t ownerId, std::size_t limit)
{
    auto result = m_database->reader()->run(Stmt::Contacts, { ownerId, limitOf(limit) });
    std::vector<Contact> contacts;
    for (auto& row : result.rows)
        contacts.push_back(Contact { toText(row[0]), toText(row[1]) });
    return contacts;
}

AddRelationResult Storage::addContact(std::int64_t ownerId, std::string_view friendName, std::int64_t now)
{
    return write([&](DatabaseConnection& connection) {
        auto friendId = otherAccountId(connection, friendName);
        if (!friendId)
            return AddRelationResult::NoSuchUser;
        if (*friendId == ownerId)
            return AddRelationResult::Self;
        // The insert ignores an existing pair, so zero changed rows means the contact was already
        // there.
        return connection.run(Stmt::InsertContact, { ownerId, *friendId, now }).changes > 0 ? AddRelationResult::Added
                                                                                            : AddRelationResult::AlreadyThere;
    });
}

bool Storage::deleteContact(std::int64_t ownerId, std::string_view friendName)
{
    return write([&](DatabaseConnection& connection) {
        // The name is resolved within the statement, so an unknown name and a user who is no
        // contact both give false.
        return connection.run(Stmt::DeleteContact, { ownerId, friendName }).changes > 0;
    });
}

// Removes the owner's own list only; entries in which others list this owner stay.
std::int64_t Storage::deleteContactsOf(std::int64_t ownerId)
{
    return write(
        [&](DatabaseConnection& connection) { return connection.run(Stmt::DeleteContactsOfOwner, { ownerId }).changes; });
}

AddRelationResult Storage::addBan(std::int64_t bannerId, std::string_view bannedName, std::int64_t now)
{
    return write([&](DatabaseConnection& connection) {
        // Reads the account itself instead of calling otherAccountId(), because the ban needs the
        // peer id as well as the account id. The rule for reserved accounts is the same.
        auto found = connection.run(Stmt::AccountByName, { bannedName });
        if (found.rows.empty())
            return AddRelationResult::NoSuchUser;
        const Account banned = toAccount(found.rows.front());
        if (banned.reserved)
            return AddRelationResult::NoSuchUser;
        if (banned.id == bannerId)
            return AddRelationResult::Self;
        // The device is the one the banned user last logged in from, as this service saw it.
        return connection.run(Stmt::InsertBan, { bannerId, banned.id, std::string_view(banned.peerId), now }).changes > 0
            ? AddRelationResult::Added
            : AddRelationResult::AlreadyThere;
    });
}

bool Storage::deleteBan(std::int64_t bannerId, std::string_view bannedName)
{
    return write([&](DatabaseConnection& connection) {
        return connection.run(Stmt::DeleteBan, { bannerId, bannedName }).changes > 0;
    });
}

// The peer id comes from the ban, as it was when the ban was made, and not from the account's
// present row.
std::vector<BanEntry> Storage::bansBy(std::int64_t bannerId, std::size_t limit)
{
    auto result = m_database->reader()->run(Stmt::BansBy, { bannerId, limitOf(limit) });
    std::vector<BanEntry> bans;
    for (auto& row : result.rows)
        bans.push_back(BanEntry { toText(row[0]), toText(row[1]) });
    return bans;
}

// The statement returns the banned name first and the banner second, matching the field order of
// BanRelation; swapping either would reverse who banned whom.
std::vector<BanRelation> Storage::bansConcerning(std::string_view peerId, std::size_t limit)
{
    auto result = m_database->reader()->run(Stmt::BansConcerningPeer, { peerId, limitOf(limit) });
    std::vector<BanRelation> relations;
    for (auto& row : result.rows)
        relations.push_back(BanRelation { toText(row[0]), toText(row[1]) });
    return relations;
}

bool Storage::deleteWallMessageById(std::int64_t messageId)
{
    // Makes no check of author or room, so the caller must have established the right to delete.
    // The comments of a posting go with it, as in deleteWallMessage().
    return write(
        [&](DatabaseConnection& connection) { return connection.run(Stmt::DeleteWallMessage, { messageId }).changes > 0; });
}

bool Storage::bannedByRoomOwner(std::int64_t roomId, std::int64_t accountId)
{
    auto result = m_database->reader()->run(Stmt::BanOfRoomOwner, { roomId, accountId });
    // The count is 0 for an unknown room as well, so that case reads as not banned.
    return !result.rows.empty() && toInt(result.rows.front()[0]) > 0;
}

// Two accounts that banned each other appear once, because the UNION drops duplicates. The
// statement sets no order, so which ids remain when the limit cuts the list is not defined.
std::vector<std::int64_t> Storage::banRelationsOf(std::int64_t accountId, std::size_t limit)
{
    auto result = m_database->reader()->run(Stmt::BanRelationsOf, { accountId, limitOf(limit) });
    std::vector<std::int64_t> ids;
    for (auto& row : result.rows)
        ids.push_back(toInt(row[0]));
    return ids;
}

// Follows the same paging rule as roomChangesAfter(): pass the last sequence number received to
// get the next deletions.
std::vector<std::pair<std::int64_t, std::int64_t>> Storage::revokedAfter(std::int64_t sequence, std::size_t limit)
{
    auto result = m_database->reader()->run(Stmt::RevokedAfter, { sequence, limitOf(limit) });
    std::vector<std::pair<std::int64_t, std::int64_t>> revoked;
    for (auto& row : result.rows)
        revoked.emplace_back(toInt(row[0]), toInt(row[1]));
    return revoked;
}

std::int64_t Storage::lastRevocation()
{
    auto result = m_database->reader()->run(Stmt::LastRevocation, {});
    // Gives 0 while no deletion is recorded, which can be passed to revokedAfter() to read from
    // the start.
    return result.rows.empty() ? 0 : toInt(result.rows.front()[0]);
}

} // namespace quillo::web
