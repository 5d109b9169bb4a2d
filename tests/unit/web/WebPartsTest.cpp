// Pieces of quillo-web that need no server: the configuration document, the rate limiter and
// the reply cache (on a hand-moved clock), text checks, and the storage on a temporary SQLite file (with reads from other threads, each on
// its own read connection).
#include <ctime>
#include <filesystem>
#include <future>
#include <regex>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "web/ConfigDocument.h"
#include "web/Endpoints.h"
#include "web/Migrations.h"
#include "web/RateLimiter.h"
#include "web/ReplyCache.h"
#include "web/Storage.h"
#include "web/WebService.h"

#include "support/servers/ManualTime.h"

namespace quillo::web {
namespace {

TEST(ConfigDocument, CarriesEveryAttributeEscaped)
{
    auto xml = makeConfigDocument({ "http://h:1/base/", "rtmp://r/app", "https://d/?a=1&b=\"2\"" });
    for (const char* attribute :
        { "transitionTime", "bannertimer", "bannerrotator", "rtmp", "roomsURL", "logURL", "loadAllRoomsURL", "addRoomURL",
            "updateRoomURL", "deleteRoomURL", "deleteAllRoomURL", "searchURL", "searchProfileURL", "addDatabaseURL",
            "changeDatabaseURL", "addFriendDatabaseURL", "deleteFriendDatabaseURL", "contactsURL", "deleteUserDatabaseURL",
            "deleteUserFriendDatabaseURL", "addRoomWallMesaageURL", "deleteRoomWallMesaageURL", "loadRoomWallMesaageURL",
            "addBannUserURL", "deleteBannUserURL", "loadBannUserURL", "getBannUserURL", "downloadLink", "startIndex" })
        EXPECT_TRUE(std::regex_search(xml, std::regex(std::string("\\s") + attribute + "=\"[^\"]+\""))) << attribute;
    EXPECT_NE(xml.find("logURL=\"http://h:1/base/api/login\""), std::string::npos);
    EXPECT_NE(xml.find("downloadLink=\"https://d/?a=1&amp;b=&quot;2&quot;\""), std::string::npos);
}

TEST(Endpoints, PathsAreUniqueAndFound)
{
    for (const auto& endpoint : kEndpoints) {
        EXPECT_EQ(endpointAt(endpoint.path), endpoint.id) << endpoint.path;
        EXPECT_EQ(&info(endpoint.id), &endpoint);
    }
    EXPECT_FALSE(endpointAt("api/nothing"));
    EXPECT_FALSE(endpointAt(""));
}

TEST(RateLimiter, SpendsABurstThenRefillsOverTime)
{
    test::ManualTime time;
    RateLimiter limiter(3, std::chrono::seconds(10), 100000, time.clock());
    EXPECT_TRUE(limiter.tryAcquire("anna"));
    EXPECT_TRUE(limiter.tryAcquire("anna"));
    EXPECT_TRUE(limiter.tryAcquire("anna"));
    EXPECT_FALSE(limiter.tryAcquire("anna"));
    EXPECT_TRUE(limiter.tryAcquire("ben")) << "keys are separate";
    time.advance(std::chrono::seconds(9));
    EXPECT_FALSE(limiter.tryAcquire("anna"));
    time.advance(std::chrono::seconds(11));
    EXPECT_TRUE(limiter.tryAcquire("anna"));
}

TEST(RateLimiter, ForgetsFullBucketsToStayBounded)
{
    test::ManualTime time;
    RateLimiter limiter(1, std::chrono::seconds(1), 2, time.clock());
    EXPECT_TRUE(limiter.tryAcquire("a"));
    EXPECT_TRUE(limiter.tryAcquire("b"));
    EXPECT_FALSE(limiter.tryAcquire("c")) << "table full of busy keys";
    time.advance(std::chrono::seconds(5));
    EXPECT_TRUE(limiter.tryAcquire("c")) << "a and b refilled and were forgotten";
}

// An entry serves while it is younger than the time-to-live and no write came after its read.
TEST(ReplyCache, AnEntryServesUntilItsTimeOrTheNextWrite)
{
    test::ManualTime time;
    ReplyCache<std::string> cache(std::chrono::milliseconds(1000), 16, time.clock());
    cache.store("rooms", 7, std::make_shared<const std::string>("list"));
    time.advance(std::chrono::milliseconds(1000));
    ASSERT_TRUE(cache.find("rooms", 7));
    EXPECT_EQ(*cache.find("rooms", 7), "list");
    EXPECT_FALSE(cache.find("rooms", 8)) << "a write committed since the read";
    EXPECT_FALSE(cache.find("rooms", 7)) << "and the entry is gone for good";

    cache.store("wall1", 7, std::make_shared<const std::string>("wall"));
    time.advance(std::chrono::milliseconds(1001));
    EXPECT_FALSE(cache.find("wall1", 7)) << "older than the time-to-live";

    ReplyCache<std::string> off(std::chrono::milliseconds(0), 16, time.clock());
    off.store("rooms", 1, std::make_shared<const std::string>("list"));
    EXPECT_FALSE(off.enabled());
    EXPECT_FALSE(off.find("rooms", 1));
}

TEST(TextChecks, CleanUtf8)
{
    EXPECT_TRUE(isCleanUtf8(""));
    EXPECT_TRUE(isCleanUtf8("plain ascii\n"));
    EXPECT_TRUE(isCleanUtf8("Grüße 日本 🎥"));
    EXPECT_FALSE(isCleanUtf8(std::string("a\0b", 3)));
    EXPECT_FALSE(isCleanUtf8("\xC3\x28"));
    EXPECT_FALSE(isCleanUtf8("\xC0\xAF")); // overlong '/'
    EXPECT_FALSE(isCleanUtf8("\xED\xA0\x80")); // surrogate
    EXPECT_FALSE(isCleanUtf8("\xF4\x90\x80\x80")); // beyond U+10FFFF
    EXPECT_FALSE(isCleanUtf8("\xE2\x82")); // truncated
    EXPECT_TRUE(std::regex_match(wallTimeText(0), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)")));
}

TEST(WebParts, WallTimesAgreeWithTheLocalClockWhenAskedAgain)
{
    // Seconds that share a remembered slot, a minute's edge, and each asked twice in turn.
    const std::int64_t base = 1'700'000'000;
    const std::vector<std::int64_t> times { base, base + 512, base + 59, base + 60, base + 1024, 0, base };
    for (int round = 0; round < 2; ++round) {
        for (std::int64_t t : times) {
            const std::time_t time = static_cast<std::time_t>(t);
            std::tm local {};
            localtime_r(&time, &local);
            char expected[32];
            std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M", &local);
            EXPECT_EQ(wallTimeText(t), expected) << t << " round " << round;
        }
    }
}

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillo-storage-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder = pattern;
        storage = std::make_unique<Storage>(openDatabase("sqlite:" + (folder / "db").string(), DatabaseOptions { 2, false }));
    }
    void TearDown() override
    {
        storage.reset();
        std::filesystem::remove_all(folder);
    }
    std::int64_t account(std::string_view name) { return *storage->createAccount(NewAccount { name, "h", "", "", "", "" }, 1); }

    std::filesystem::path folder;
    std::unique_ptr<Storage> storage;
};

TEST_F(StorageTest, MigratesOnceAndSeedsRoomOne)
{
    EXPECT_EQ(storage->database().schemaVersion(), latestSchemaVersion());
    storage.reset();
    storage = std::make_unique<Storage>(openDatabase("sqlite:" + (folder / "db").string(), DatabaseOptions { 1, false }));
    auto room = storage->room(1);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->owner, "quillo");
    EXPECT_EQ(storage->allRooms(10).size(), 1u);
    EXPECT_TRUE(storage->accountByName("quillo")->reserved);
}

TEST(Schema, EveryVersionHasStatementsInBothDialects)
{
    ASSERT_GE(latestSchemaVersion(), 2);
    for (const Dialect dialect : { Dialect::Sqlite, Dialect::Postgres }) {
        for (int version = 1; version <= latestSchemaVersion(); ++version) {
            const auto statements = schemaStatements(dialect, version);
            EXPECT_FALSE(statements.empty()) << version;
            for (const std::string& statement : statements)
                EXPECT_EQ(statement.find('{'), std::string::npos) << "a placeholder left: " << statement;
        }
    }
    EXPECT_TRUE(schemaStatements(Dialect::Sqlite, latestSchemaVersion() + 1).empty());
    const auto postgres = schemaStatements(Dialect::Postgres, 1);
    EXPECT_NE(postgres[1].find("id BIGSERIAL PRIMARY KEY"), std::string::npos) << postgres[1];
    EXPECT_NE(schemaStatements(Dialect::Sqlite, 1)[0].find("id INTEGER PRIMARY KEY AUTOINCREMENT"), std::string::npos);
}

TEST_F(StorageTest, AnOlderDatabaseGetsTheLaterVersionsAndKeepsItsRows)
{
    // A database that stopped at version 1, with a user, as an older quillo-web left it.
    storage.reset();
    const auto file = folder / "old.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string script = "CREATE TABLE schema_version (version INTEGER NOT NULL);";
    for (const std::string& statement : schemaStatements(Dialect::Sqlite, 1))
        script += statement + ";";
    script += "INSERT INTO schema_version (version) VALUES (1);"
              "INSERT INTO accounts (name, name_fold, pass_hash, created) VALUES ('anna', 'anna', 'h', 5);";
    EXPECT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    storage = std::make_unique<Storage>(openDatabase("sqlite:" + file.string(), DatabaseOptions { 1, false }));
    EXPECT_EQ(storage->database().schemaVersion(), latestSchemaVersion());
    const auto anna = storage->accountByName("anna");
    ASSERT_TRUE(anna);
    EXPECT_TRUE(storage->deleteAccount(anna->id, 10, 0)) << "version 2 records the deletion";
    EXPECT_EQ(storage->revokedAfter(0, 10).size(), 1u);
    // Version 4: the rooms that were there are no video rooms until switched, and a switch is
    // recorded once.
    ASSERT_TRUE(storage->room(1));
    EXPECT_FALSE(storage->room(1)->video);
    EXPECT_TRUE(storage->setRoomVideo(1, true, 20));
    EXPECT_TRUE(storage->setRoomVideo(1, true, 21));
    EXPECT_TRUE(storage->room(1)->video);
    EXPECT_FALSE(storage->setRoomVideo(999, true, 22));
    const auto changes = storage->roomChangesAfter(0, 10);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].roomId, 1);
    EXPECT_TRUE(changes[0].video);
    EXPECT_EQ(storage->lastRoomChange(), changes[0].sequence);
}

TEST_F(StorageTest, OlderLookAlikeNamesGetKeysAreReportedAndKeepWorking)
{
    // A database of version 2, when names were unique by their folded form only.
    storage.reset();
    const auto file = folder / "v2.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string script = "CREATE TABLE schema_version (version INTEGER NOT NULL);";
    for (int version : { 1, 2 }) {
        for (const std::string& statement : schemaStatements(Dialect::Sqlite, version))
            script += statement + ";";
    }
    script += "INSERT INTO schema_version (version) VALUES (2);"
              "INSERT INTO accounts (name, name_fold, pass_hash, created) VALUES ('anna', 'anna', 'h', 5);"
              "INSERT INTO accounts (name, name_fold, pass_hash, created) VALUES ('\xd0\xb0nna', '\xd0\xb0nna', 'h', 6);"
              "INSERT INTO accounts (name, name_fold, pass_hash, created) VALUES ('bob', 'bob', 'h', 7);";
    EXPECT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    storage = std::make_unique<Storage>(openDatabase("sqlite:" + file.string(), DatabaseOptions { 1, false }));
    EXPECT_EQ(storage->database().schemaVersion(), latestSchemaVersion());
    EXPECT_EQ(storage->keyOlderNames(), (std::vector<std::vector<std::string>> { { "anna", "\xd0\xb0nna" } }))
        << "reported, not deleted";
    EXPECT_TRUE(storage->accountByName("anna"));
    EXPECT_TRUE(storage->accountByName("\xd0\xb0nna"));
    EXPECT_FALSE(storage->createAccount(NewAccount { "\xc9\x91nna", "h", "", "", "", "" }, 8)) << "a Latin alpha";
    EXPECT_FALSE(storage->createAccount(NewAccount { "b\xd0\xbe"
                                                     "b",
                                            "h", "", "", "", "" },
        8))
        << "a Cyrillic o";
    EXPECT_TRUE(storage->createAccount(NewAccount { "berta", "h", "", "", "", "" }, 8));
}

TEST_F(StorageTest, IdsAreNeverReused)
{
    auto first = account("anna");
    ASSERT_TRUE(storage->deleteAccount(first));
    EXPECT_GT(account("anna"), first);
}

// One thread that keeps running, so that its read connection outlives single calls.
class ReaderThread {
public:
    template <class Work> auto run(Work work)
    {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        boost::asio::post(m_thread, std::move(task));
        return result;
    }
    template <class Work> auto get(Work work) { return run(std::move(work)).get(); }

private:
    boost::asio::thread_pool m_thread { 1 };
};

TEST_F(StorageTest, ReadersOnOtherThreadsSeeEveryCommitAtOnce)
{
    const auto anna = account("anna");
    ReaderThread first;
    ReaderThread second;
    for (ReaderThread* reader : { &first, &second })
        ASSERT_EQ(reader->get([&] { return storage->postings(1, 100).size(); }), 0u);
    for (std::size_t i = 1; i <= 30; ++i) {
        ASSERT_EQ(storage->addWallMessage(1, std::nullopt, anna, "posting " + std::to_string(i), 100 + i), AddWallResult::Added);
        ReaderThread& reader = i % 2 ? first : second;
        const auto newest = reader.get([&] {
            std::vector<std::string> texts;
            storage->postings(1, 100, [&texts](const WallMessageView& message) { texts.emplace_back(message.text); });
            return texts;
        });
        ASSERT_EQ(newest.size(), i);
        EXPECT_EQ(newest.front(), "posting " + std::to_string(i));
    }
    // A room created here shows in another thread's list at once, the same by both list forms.
    ASSERT_EQ(storage->createRoom(anna, NewRoom { "Kitchen", "0", "1", "pots & pans" }, 5), CreateRoomResult::Created);
    const auto rooms = first.get([&] { return storage->allRooms(10); });
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[1].owner, "anna");
    EXPECT_EQ(rooms[1].description, "pots & pans");
    std::vector<std::string> viewed;
    second.get([&] {
        storage->roomsOf(anna, 10, [&viewed](const RoomView& room) { viewed.emplace_back(room.roomname); });
        return 0;
    });
    EXPECT_EQ(viewed, std::vector<std::string> { "Kitchen" });
}

TEST_F(StorageTest, ReadsDoNotWaitForAnOpenWriteAndSeeItOnlyOnceCommitted)
{
    const auto anna = account("anna");
    ReaderThread reader;
    auto writer = storage->database().acquire();
    writer->begin(TransactionKind::Write);
    writer->run(Stmt::InsertWallMessage, { std::int64_t { 1 }, nullptr, anna, std::string_view("pending"), std::int64_t { 7 } });
    // The write lock is held; a WAL reader answers from the last commit without waiting for it.
    auto during = reader.run([&] { return storage->postings(1, 10).size(); });
    ASSERT_EQ(during.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "a read waited for the writer";
    EXPECT_EQ(during.get(), 0u);
    writer->commit();
    EXPECT_EQ(reader.get([&] { return storage->postings(1, 10).size(); }), 1u);
}

TEST_F(StorageTest, AThreadsReaderNeverOutlivesItsDatabase)
{
    account("anna");
    ReaderThread reader;
    EXPECT_TRUE(reader.get([&] { return storage->accountByName("anna").has_value(); }));
    // Another database, perhaps at the same address: the thread must not reuse the old reader.
    storage.reset();
    storage = std::make_unique<Storage>(openDatabase("sqlite:" + (folder / "other").string(), DatabaseOptions { 1, false }));
    EXPECT_FALSE(reader.get([&] { return storage->accountByName("anna").has_value(); }));
    EXPECT_TRUE(reader.get([&] { return storage->accountByName("quillo").has_value(); }));
}

TEST_F(StorageTest, ColumnsOutsideTheRowAreErrors)
{
    auto reader = storage->database().reader();
    std::size_t columns = 0;
    reader->each(Stmt::Ping, {}, [&columns](const SqlRowView& row) { columns = row.columns(); });
    EXPECT_EQ(columns, 1u);
    EXPECT_THROW(reader->each(Stmt::Ping, {}, [](const SqlRowView& row) { (void)row.text(1); }), DatabaseError);
    EXPECT_THROW(reader->each(Stmt::Ping, {}, [](const SqlRowView& row) { (void)row.integer(7); }), DatabaseError);
    // The statement was reset on the way out: it runs again.
    EXPECT_EQ(reader->run(Stmt::Ping, {}).rows.size(), 1u);
}

TEST_F(StorageTest, UnknownUrlsAreRefused)
{
    EXPECT_THROW(openDatabase("mysql://x", {}), std::runtime_error);
    EXPECT_EQ(redactDatabaseUrl("postgresql://user:hunter2@host/db"), "postgresql://user:***@host/db");
    EXPECT_EQ(redactDatabaseUrl("postgresql://host/db?password=hunter2"), "postgresql://host/db?password=***");
}

} // namespace
} // namespace quillo::web
