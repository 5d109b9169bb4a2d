// What the web service keeps: accounts, rooms, the room walls, contacts and bans. Every
// operation is one statement or one transaction on the Database pool, so it is safe to call
// from many threads at once; rules that must hold under concurrent requests (the room quota,
// unique names) are decided inside the transaction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/Database.h"
#include "web/Names.h"

namespace quillo::web {

struct Account {
    std::int64_t id { 0 };
    std::string name;
    std::string passHash;
    std::string peerId;
    std::string realname;
    std::string tel;
    std::string adr;
    bool reserved { false };
};

struct NewAccount {
    std::string_view name;
    std::string_view passHash;
    std::string_view peerId;
    std::string_view realname;
    std::string_view tel;
    std::string_view adr;
};

struct Room {
    std::int64_t id { 0 };
    std::string type;
    std::string privacy;
    std::string owner;
    std::string description;
    std::string roomname;
    bool video { false }; // every member may watch every member's camera
};

// A room as its row shows it; the texts are valid only while the visitor that receives it runs.
struct RoomView {
    std::int64_t id { 0 };
    std::string_view type;
    std::string_view privacy;
    std::string_view owner;
    std::string_view description;
    std::string_view roomname;
    bool video { false };
};

struct NewRoom {
    std::string_view roomname;
    std::string_view type;
    std::string_view privacy;
    std::string_view description;
};

struct WallMessage {
    std::int64_t id { 0 };
    std::string author;
    std::int64_t roomId { 0 };
    std::string roomname;
    std::string roomowner;
    std::string text;
    std::int64_t created { 0 }; // Unix seconds
    bool comment { false };
    std::int64_t totalComments { 0 };
};

// A wall message as its row shows it; the texts are valid only while the visitor runs.
struct WallMessageView {
    std::int64_t id { 0 };
    std::string_view author;
    std::int64_t roomId { 0 };
    std::string_view roomname;
    std::string_view roomowner;
    std::string_view text;
    std::int64_t created { 0 };
    bool comment { false };
    std::int64_t totalComments { 0 };
};

struct Contact {
    std::string name;
    std::string peerId;
};

struct UserHit {
    std::string name;
    std::string realname;
    std::string adr;
    std::string peerId;
};

struct BanEntry {
    std::string banned;
    std::string peerId;
};

struct BanRelation {
    std::string banned;
    std::string banner;
};

enum class CreateRoomResult { Created, QuotaReached, NameTaken, NoOwner };
enum class AddRelationResult { Added, AlreadyThere, NoSuchUser, Self };
enum class AddWallResult { Added, NoSuchRoom, NoSuchPosting };
enum class DeleteWallResult { Deleted, NoSuchMessage, NotAllowed };

class Storage {
public:
    static constexpr int kMaxRoomsPerOwner = 3;

    explicit Storage(std::unique_ptr<Database> database);

    Database& database() { return *m_database; }
    // Counts the write transactions committed through this Storage; caches compare it.
    std::uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }
    bool ping();

    std::optional<Account> accountByName(std::string_view name);
    std::optional<Account> accountById(std::int64_t id);
    // The new account's id, or nullopt when the name is taken.
    // Refused (nothing) when the name, its folded form or its look-alike key is taken.
    std::optional<std::int64_t> createAccount(const NewAccount& account, std::int64_t now);
    // Computes the look-alike key of accounts made before keys were kept (at start); returns the
    // groups of existing names that share one (all of them go on working; none is deleted).
    std::vector<std::vector<std::string>> keyOlderNames();
    void setPeerId(std::int64_t accountId, std::string_view peerId);
    bool updateProfile(std::int64_t accountId, std::optional<std::string_view> passHash, std::string_view realname,
        std::string_view tel, std::string_view adr);
    // Also records the deletion for revokedAfter() (and forgets those older than `keepSince`).
    bool deleteAccount(std::int64_t accountId, std::int64_t now = 0, std::int64_t keepSince = 0);
    std::vector<UserHit> searchUsers(std::string_view word, std::size_t limit);

    std::optional<Room> room(std::int64_t id);
    std::vector<Room> allRooms(std::size_t limit);
    std::vector<Room> roomsOf(std::int64_t ownerId, std::size_t limit);
    std::vector<Room> searchRooms(std::string_view word, std::size_t limit);
    // The same lists shown row by row, for callers that encode them at once.
    void allRooms(std::size_t limit, Visitor<RoomView> visit);
    void roomsOf(std::int64_t ownerId, std::size_t limit, Visitor<RoomView> visit);
    void searchRooms(std::string_view word, std::size_t limit, Visitor<RoomView> visit);
    CreateRoomResult createRoom(std::int64_t ownerId, const NewRoom& room, std::int64_t now);
    bool updateRoom(std::int64_t ownerId, const NewRoom& room);
    bool deleteRoom(std::int64_t ownerId, std::string_view roomname);
    std::int64_t deleteRoomsOf(std::int64_t ownerId);
    // Switches the room's video on or off; a real change is recorded for roomChangesAfter()
    // (and those older than `keepSince` are forgotten). False when there is no such room.
    bool setRoomVideo(std::int64_t roomId, bool video, std::int64_t now, std::int64_t keepSince = 0);
    // The switches in order after `sequence`, and the last sequence number so far.
    struct RoomChange {
        std::int64_t sequence { 0 };
        std::int64_t roomId { 0 };
        bool video { false };
    };
    std::vector<RoomChange> roomChangesAfter(std::int64_t sequence, std::size_t limit);
    std::int64_t lastRoomChange();

    std::vector<WallMessage> postings(std::int64_t roomId, std::size_t limit);
    std::vector<WallMessage> comments(std::int64_t roomId, std::int64_t postingId, std::size_t limit);
    void postings(std::int64_t roomId, std::size_t limit, Visitor<WallMessageView> visit);
    void comments(std::int64_t roomId, std::int64_t postingId, std::size_t limit, Visitor<WallMessageView> visit);
    // A posting when parentId is nullopt, else a comment on that posting of the same room.
    AddWallResult addWallMessage(std::int64_t roomId, std::optional<std::int64_t> parentId, std::int64_t authorId,
        std::string_view text, std::int64_t now);
    // Allowed for the message's author and the room's owner; a posting takes its comments along.
    // `roomId`, when given, must be the message's room.
    DeleteWallResult deleteWallMessage(std::int64_t messageId, std::optional<std::int64_t> roomId, std::int64_t actorId);

    // For the administrator: deletes the message whoever wrote it; false when there is none.
    bool deleteWallMessageById(std::int64_t messageId);

    std::vector<Contact> contacts(std::int64_t ownerId, std::size_t limit);
    AddRelationResult addContact(std::int64_t ownerId, std::string_view friendName, std::int64_t now);
    bool deleteContact(std::int64_t ownerId, std::string_view friendName);
    std::int64_t deleteContactsOf(std::int64_t ownerId);

    // The ban records the device the banned account last logged in from.
    AddRelationResult addBan(std::int64_t bannerId, std::string_view bannedName, std::int64_t now);
    bool deleteBan(std::int64_t bannerId, std::string_view bannedName);
    std::vector<BanEntry> bansBy(std::int64_t bannerId, std::size_t limit);
    std::vector<BanRelation> bansConcerning(std::string_view peerId, std::size_t limit);
    // Whether the owner of the room banned the account.
    bool bannedByRoomOwner(std::int64_t roomId, std::int64_t accountId);
    // The accounts the account banned or was banned by, at most `limit`.
    std::vector<std::int64_t> banRelationsOf(std::int64_t accountId, std::size_t limit);

    // Account deletions in order: (sequence number, account id) after `sequence`, and the last
    // sequence number so far (0 when there is none).
    std::vector<std::pair<std::int64_t, std::int64_t>> revokedAfter(std::int64_t sequence, std::size_t limit);
    std::int64_t lastRevocation();

private:
    template <class Work> auto write(Work&& work);

    std::unique_ptr<Database> m_database;
    std::atomic<std::uint64_t> m_generation { 0 };
};

} // namespace quillo::web
