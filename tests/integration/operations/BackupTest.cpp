// quillo-web backup and restore on the real service: a backup taken while eight clients write
// holds every write answered before it began and is sound; restore refuses a running service
// and puts the backup back whole; a database or backup newer than the binary is refused clearly.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <sqlite3.h>

#include "WebTestServer.h"
#include "support/process/ChildProcess.h"

namespace quillo::test {
namespace {

// Runs quillo-web with `arguments`; its exit code and everything it printed.
Finished quilloWeb(std::vector<std::string> arguments)
{
    // The path of the binary goes in front, so callers list only what follows the program name.
    // The list is taken by value, so the insert leaves the caller's own copy as it was.
    arguments.insert(arguments.begin(), QUILLO_WEB_BINARY);
    return runToEnd(arguments, true);
}

// A direct connection to a database file, past the service, open as long as the object lives. The
// tests look into the live database, the backup and the restored file with it.
class Sqlite {
public:
    explicit Sqlite(const std::filesystem::path& file)
    {
        // Without SQLITE_OPEN_CREATE a missing file is an error here; no empty database springs up
        // in its place.
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file.string());
        // The live database is read while the service may hold a lock on it; a statement then
        // waits up to 10 seconds before it gives up as busy.
        sqlite3_busy_timeout(m_db, 10000);
    }
    ~Sqlite() { sqlite3_close(m_db); }
    // Returns the first column of each row as text, NULL as an empty string. A statement without
    // rows works too: the first step carries out an INSERT and the result is empty.
    std::vector<std::string> column(const std::string& sql) const
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        std::vector<std::string> values;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            // Copied at once, since SQLite's pointer holds only until the next step or the
            // finalize.
            values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(statement);
        return values;
    }

private:
    sqlite3* m_db { nullptr };
};

std::set<std::string> wallTexts(const std::filesystem::path& file)
{
    // The temporary connection closes at the end of this statement, so none stays open on the
    // file.
    const auto texts = Sqlite(file).column("SELECT body FROM wall");
    return { texts.begin(), texts.end() };
}

TEST(Backup, TakenUnderEightWritersHoldsEveryAnsweredWriteAndRestoresWhole)
{
    WebTestServer web(Backend::Sqlite);
    const std::filesystem::path database = web.folder() / "quillo.db";
    const std::filesystem::path backup = web.folder() / "backup" / "quillo-backup.db";
    std::filesystem::create_directories(backup.parent_path());

    constexpr int kWriters = 8;
    std::vector<User> users;
    for (int i = 0; i < kWriters; ++i)
        users.push_back(web.registerUser("writer" + std::to_string(i)));

    // Guards answered and sent while the writers run.
    std::mutex mutex;
    std::vector<std::string> answered; // wall texts the service answered "ok"
    std::set<std::string> sent;
    std::atomic<bool> stop { false };
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is shared
        // by reference, so the threads must be joined before these locals go.
        writers.emplace_back([&, i] {
            HttpClient http(web.url());
            for (int n = 0; n < 5000 && !stop; ++n) {
                // Writer 3 sends w3-0, w3-1 and so on. No text comes twice, so the size of a set
                // of texts can be compared with a count of answers.
                const std::string text = "w" + std::to_string(i) + "-" + std::to_string(n);
                {
                    // Noted before the post: the service may store the line, and the backup copy
                    // it, before the reply is here. The post itself runs outside the lock so that
                    // the writers overlap.
                    std::lock_guard lock(mutex);
                    sent.insert(text);
                }
                const HttpReply reply = http.post("api/wall/add",
                    { { "user", users[i].name }, { "roomID", "1" }, { "nachricht", text }, { "token", users[i].token } });
                if (reply.form("status") == "ok") {
                    std::lock_guard lock(mutex);
                    answered.push_back(text);
                }
            }
        });
    }
    auto answeredCount = [&] {
        std::lock_guard lock(mutex);
        return answered.size();
    };
    auto waitFor = [&](std::size_t count) {
        // At most 6000 waits of 10 ms, about a minute.
        for (int i = 0; i < 6000 && answeredCount() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return answeredCount() >= count;
    };

    ASSERT_TRUE(waitFor(100));
    std::vector<std::string> beforeBackup;
    {
        // Copied before the backup process starts, so each text in it must be in the backup.
        std::lock_guard lock(mutex);
        beforeBackup = answered;
    }
    const Finished taken = quilloWeb({ "--db", web.databaseUrl(), "backup", backup.string() });
    const std::size_t afterBackup = answeredCount();
    // The writers went on while it ran and after: the copy is of a busy database.
    const bool wroteOn = waitFor(afterBackup + 50);
    // Once the writers are joined the counts stand still, and the checks below read sent without
    // the lock.
    stop = true;
    for (auto& writer : writers)
        writer.join();
    ASSERT_EQ(taken.code, 0) << taken.output;
    EXPECT_NE(taken.output.find("written to " + backup.string()), std::string::npos) << taken.output;
    EXPECT_TRUE(wroteOn);
    // The mask leaves the nine permission bits for owner, group and others, which must be exactly
    // 0600.
    EXPECT_EQ(std::filesystem::status(backup).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "the copy holds the password hashes";

    EXPECT_EQ(Sqlite(backup).column("PRAGMA integrity_check"), std::vector<std::string> { "ok" });
    // A write under way during the backup may be in the copy or not. So the copy is checked from
    // two sides: it holds at least beforeBackup and at most sent.
    const std::set<std::string> copied = wallTexts(backup);
    for (const std::string& text : beforeBackup)
        EXPECT_TRUE(copied.contains(text)) << text << " was answered before the backup began";
    for (const std::string& text : copied)
        EXPECT_TRUE(sent.contains(text)) << text << " was never written";
    // Each writer has one post open at a time. With 300 answers when the backup ended, the copy
    // holds at most 308 texts, while at least 350 were answered by the stop. The difference is
    // what lets the restore below be seen: the later texts must be gone.
    ASSERT_LT(copied.size(), answeredCount()) << "writes after the backup are not in it";

    const Finished whileServing = quilloWeb({ "--db", web.databaseUrl(), "restore", backup.string() });
    EXPECT_EQ(whileServing.code, 1) << whileServing.output;
    EXPECT_NE(whileServing.output.find("stop the service first"), std::string::npos) << whileServing.output;
    EXPECT_EQ(wallTexts(database).size(), answeredCount()) << "a refused restore changes nothing";

    web.stop();
    const Finished restored = quilloWeb({ "--db", web.databaseUrl(), "restore", backup.string() });
    ASSERT_EQ(restored.code, 0) << restored.output;
    web.start();
    // Read after the restart, so the service's own start must leave the restored texts alone too.
    EXPECT_EQ(wallTexts(database), copied);
    EXPECT_EQ(Sqlite(database).column("PRAGMA integrity_check"), std::vector<std::string> { "ok" });
    // The restored service takes writes again, from the accounts the backup holds.
    EXPECT_EQ(
        web.post("api/wall/add",
               { { "user", users[0].name }, { "roomID", "1" }, { "nachricht", "after restore" }, { "token", users[0].token } })
            .form("status"),
        "ok");
}

// A database written by a newer quillo-web, and files that are no backup, are refused with a line
// that says what is wrong, and nothing is changed.
TEST(Backup, NewerSchemaAndForeignFilesAreRefused)
{
    WebTestServer web(Backend::Sqlite);
    // The service ran only to set up its database; the commands below work on it stopped.
    web.stop();
    const std::filesystem::path database = web.folder() / "quillo.db";
    const std::filesystem::path newer = web.folder() / "newer.db";
    // A real backup is the base, so the added version row is all that sets it apart from one that
    // restore takes.
    ASSERT_EQ(quilloWeb({ "--db", web.databaseUrl(), "backup", newer.string() }).code, 0);
    {
        // The block closes the connection before the commands open the file.
        Sqlite db(newer);
        // Far beyond any version this build knows.
        db.column("INSERT INTO schema_version (version) VALUES (1000)");
    }
    const std::filesystem::path text = web.folder() / "notes.txt";
    std::ofstream(text) << "not a database\n";
    const std::filesystem::path missing = web.folder() / "missing.db";
    const std::string newerUrl = "sqlite:" + newer.string();

    // The arguments after the program name, and a piece of text the refusal must print.
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    } cases[] = {
        { { "--db", newerUrl, "serve", "--listen", "127.0.0.1:0", "--secret-file", web.secretFile().string() },
            "newer than this quillo-web knows" },
        { { "--db", newerUrl, "list-rooms" }, "newer than this quillo-web knows" },
        { { "--db", web.databaseUrl(), "restore", newer.string() }, "newer than this quillo-web knows" },
        { { "--db", web.databaseUrl(), "restore", text.string() }, text.string() },
        { { "--db", web.databaseUrl(), "restore", missing.string() }, "no backup file at " + missing.string() },
        { { "--db", "sqlite:" + missing.string(), "backup", (web.folder() / "x.db").string() }, "no database at" },
        { { "--db", web.databaseUrl(), "backup", database.string() }, "overwrite the database itself" },
    };
    const auto before = wallTexts(database);
    // This test writes nothing to the wall, so the rooms are compared as well.
    const auto roomsBefore = Sqlite(database).column("SELECT roomname FROM rooms");
    for (const Case& c : cases) {
        // Each case begins with --db and its URL, so index 2 is the command; the last argument
        // tells the restore cases apart.
        SCOPED_TRACE(c.arguments[2] + " " + c.arguments.back());
        const Finished run = quilloWeb(c.arguments);
        EXPECT_EQ(run.code, 1) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_EQ(wallTexts(database), before);
    EXPECT_EQ(Sqlite(database).column("SELECT roomname FROM rooms"), roomsBefore);
    // Two cases name this file, one as the backup to restore and one as the database; neither may
    // create it.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
} // namespace quillo::test
