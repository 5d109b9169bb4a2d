/*
 * Copies a whole SQLite database out to a file and back in through SQLite's backup API.
 * backupSqlite fills a temporary file next to the target, checks it and renames it into place;
 * restoreSqlite checks the backup first and then overwrites the database's pages in place. Both go
 * through open, copyPages and checkedSchemaVersion, and ServiceLock keeps a restore apart from
 * whoever else uses the folder. Handles and locks are released by their destructors, so the order
 * of declaration decides what closes first.
 */
#include "web/Backup.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "web/Migrations.h"

namespace quillo::web {

namespace {

// sqlite3_close_v2 accepts a connection that still has a statement or backup open and closes it
// once those end, where sqlite3_close would refuse.
struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, CloseDatabase>;

std::string errorOf(sqlite3* db, int code)
{
    // SQLite leaves the handle null when it cannot allocate one; then just the general text for
    // the code is available.
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

Handle open(const std::filesystem::path& file, int flags, const std::string& role)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    // Takes ownership before rc is checked: a failed open usually still yields a handle, which has
    // to be closed and which holds the error text used below.
    Handle handle(db);
    if (rc != SQLITE_OK)
        throw BackupError("cannot open " + role + " " + file.string() + ": " + errorOf(db, rc));
    sqlite3_extended_result_codes(db, 1);
    // A locked database is retried for up to 10 seconds before a call reports SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    return handle;
}

// The first column of the first row of `sql`, as text ("" when there is no row).
std::string scalar(sqlite3* db, const char* sql, const std::filesystem::path& file)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw BackupError(file.string() + ": " + sqlite3_errmsg(db));
    std::string value;
    const int rc = sqlite3_step(statement);
    // The text belongs to the statement, so it is copied before sqlite3_finalize frees it. A NULL
    // column gives no pointer and leaves the value empty.
    if (rc == SQLITE_ROW && sqlite3_column_text(statement, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw BackupError(file.string() + ": " + sqlite3_errmsg(db));
    return value;
}

// The schema version of a sound quillo-web database; throws when it is not one.
int checkedSchemaVersion(sqlite3* db, const std::filesystem::path& file)
{
    // A sound database answers with the single row "ok"; otherwise the first row describes a
    // problem and goes into the message.
    const std::string integrity = scalar(db, "PRAGMA integrity_check", file);
    if (integrity != "ok")
        throw BackupError(file.string() + " is damaged (integrity_check: " + integrity + ")");
    // Asked before the version is read: without the table, the next query would fail with a bare
    // SQL error instead of this message.
    if (scalar(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'schema_version'", file) != "1")
        throw BackupError(file.string() + " is not a quillo-web database (it has no schema_version table)");
    // max() over an empty table is NULL, which coalesce turns into 0 and the test below rejects.
    // Rows 1, 2 and 3 give version 3.
    const int version = std::atoi(scalar(db, "SELECT coalesce(max(version), 0) FROM schema_version", file).c_str());
    if (version < 1)
        throw BackupError(file.string() + " is not a quillo-web database (no schema version recorded)");
    return version;
}

// Every page of `from` into `to`, in one step: one read transaction on the source, so the copy
// is one snapshot however busy the writers are.
long long copyPages(sqlite3* from, sqlite3* to, const std::string& what)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        throw BackupError(what + ": " + sqlite3_errmsg(to));
    int rc;
    do {
        // -1 asks for all remaining pages in one call. SQLITE_BUSY and SQLITE_LOCKED do not end
        // the backup, so the same step is repeated after 20 ms.
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(20);
    } while (rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Read before sqlite3_backup_finish, which frees the backup object. finish also runs before
    // the throw, so a failed copy does not leak it.
    const long long pages = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw BackupError(what + ": " + errorOf(to, rc));
    return pages;
}

// Works for a folder too: fsync needs no write access, and a folder cannot be opened for writing.
void syncFile(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Kept because close() may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw BackupError("cannot write " + file.string() + ": " + std::strerror(error));
    }
    ::close(fd);
}

// A bare "chat.db" has an empty parent path, which cannot be opened, so it becomes ".";
// "data/chat.db" gives "data".
std::filesystem::path folderOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

} // namespace

// The folder is the unit of locking: serving one database also blocks a restore into another one
// beside it.
ServiceLock::ServiceLock(const std::filesystem::path& database, Mode mode)
{
    const std::filesystem::path folder = folderOf(database);
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return; // no folder yet: the database is made there later, and nobody else can have it open
    // LOCK_NB makes a conflict fail at once with EWOULDBLOCK instead of waiting for the other
    // holder.
    const int operation = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int rc;
    do
        rc = ::flock(m_fd, operation);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return;
    // The destructor does not run when a constructor throws, so the descriptor is closed here; -1
    // keeps the destructor from closing it again on the plain return.
    const int error = errno;
    ::close(m_fd);
    m_fd = -1;
    if (error != EWOULDBLOCK)
        return; // a file system without flock: nothing to keep the two apart, as before
    if (mode == Mode::Shared)
        throw BackupError("a restore into " + database.string() + " is running: wait until it ends");
    throw BackupError("a quillo-web has a database in " + folder.string()
        + " open: stop the service first (systemctl stop quillo-web), then restore");
}

ServiceLock::~ServiceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

BackupSummary backupSqlite(const std::filesystem::path& database, const std::filesystem::path& target)
{
    std::error_code ec;
    if (!std::filesystem::exists(database, ec))
        throw BackupError("no database at " + database.string());
    // Compares the files themselves, so a link or another spelling of the path is caught as well.
    if (std::filesystem::equivalent(database, target, ec))
        throw BackupError("the backup would overwrite the database itself: name another file");
    const ServiceLock serving(database, ServiceLock::Mode::Shared);
    Handle source = open(database, SQLITE_OPEN_READWRITE, "the database");

    // Lies in the target's folder, so the rename stays within one file system and replaces the
    // target in one step. Process 4711 writes "chat.db" as "chat.db.part.4711"; a leftover of that
    // name is removed first because O_EXCL would fail on it.
    std::filesystem::path temporary = target;
    temporary += ".part." + std::to_string(::getpid());
    std::filesystem::remove(temporary, ec);
    // Made with mode 600 before SQLite writes into it: the copy holds the password hashes.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw BackupError("cannot create " + temporary.string() + ": " + std::strerror(errno));
    ::close(fd);
    BackupSummary summary;
    try {
        {
            // The inner block closes the copy before the file is synced and renamed.
            Handle copy = open(temporary, SQLITE_OPEN_READWRITE, "the backup");
            summary.pages = copyPages(source.get(), copy.get(), "backup of " + database.string());
            // One self-contained file: no WAL beside it.
            scalar(copy.get(), "PRAGMA journal_mode = DELETE", temporary);
            summary.schemaVersion = checkedSchemaVersion(copy.get(), temporary);
        }
        // The order matters: the content reaches the disk before the name points to it, and
        // syncing the folder then makes the rename itself last through a crash.
        syncFile(temporary);
        std::filesystem::rename(temporary, target);
        syncFile(folderOf(target));
    } catch (const std::filesystem::filesystem_error& error) {
        std::filesystem::remove(temporary, ec);
        throw BackupError("cannot write " + target.string() + ": " + error.code().message());
    } catch (...) {
        std::filesystem::remove(temporary, ec);
        throw;
    }
    return summary;
}

BackupSummary restoreSqlite(const std::filesystem::path& source, const std::filesystem::path& database)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec))
        throw BackupError("no backup file at " + source.string());
    Handle backup = open(source, SQLITE_OPEN_READONLY, "the backup");
    BackupSummary summary;
    // Runs before the database is locked or opened, so an unsuitable backup leaves it untouched.
    summary.schemaVersion = checkedSchemaVersion(backup.get(), source);
    if (summary.schemaVersion > latestSchemaVersion())
        throw BackupError(source.string() + " has schema version " + std::to_string(summary.schemaVersion)
            + ", newer than this quillo-web knows (" + std::to_string(latestSchemaVersion())
            + "): restore it with the quillo-web that made it, or a newer one");

    if (database.has_parent_path())
        std::filesystem::create_directories(database.parent_path(), ec);
    // Needs the folder made above, since a missing folder would mean no lock. Declared before
    // target, so the database is closed before the lock is released.
    const ServiceLock alone(database, ServiceLock::Mode::Exclusive);
    Handle target = open(database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "the database");
    summary.pages = copyPages(backup.get(), target.get(), "restore into " + database.string());
    // backupSqlite leaves its files in DELETE mode, so WAL is set again once the pages are in.
    scalar(target.get(), "PRAGMA journal_mode = WAL", database);
    checkedSchemaVersion(target.get(), database);
    return summary;
}

} // namespace quillo::web
