// Copies of the SQLite database, taken while the service runs and put back while it is stopped.
//
// A backup is one consistent snapshot: SQLite's online backup copies every page inside one read
// transaction, which in WAL mode never holds up the writers, so the service answers while it is
// taken and every write answered before it began is in the copy. The copy is checked
// (integrity_check, schema version) before it replaces FILE, so FILE is either the old file or a
// whole, sound backup.
//
// A restore checks the backup the same way (and refuses one newer than this build's schema),
// then copies it into the database through the same API, so the file keeps its owner and mode and
// a stale WAL of the old database can never be replayed over it. It refuses to run while any
// quillo-web has the database open: every opener of a SQLite database holds a shared lock on the
// database's folder (ServiceLock), and the restore needs it exclusively.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quillo::web {

class BackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BackupSummary {
    int schemaVersion { 0 };
    long long pages { 0 };
};

// Writes a snapshot of the SQLite database at `database` to `target` (mode 600, replaced whole).
// Throws BackupError with a message for the operator.
BackupSummary backupSqlite(const std::filesystem::path& database, const std::filesystem::path& target);

// Replaces the content of the SQLite database at `database` (made if missing) with the backup at
// `source`. Throws BackupError when the backup is not sound, is newer than this build, or a
// quillo-web has the database open.
BackupSummary restoreSqlite(const std::filesystem::path& source, const std::filesystem::path& database);

// A shared (or, for a restore, exclusive) lock on the folder of a SQLite database, held as long as
// the object lives. flock() on the folder, not on the database file: closing another descriptor of
// the database file would drop SQLite's own locks on it.
class ServiceLock {
public:
    enum class Mode { Shared, Exclusive };
    // Throws BackupError when the lock is held the other way by another opener.
    ServiceLock(const std::filesystem::path& database, Mode mode);
    ~ServiceLock();
    ServiceLock(const ServiceLock&) = delete;
    ServiceLock& operator=(const ServiceLock&) = delete;

private:
    int m_fd { -1 };
};

} // namespace quillo::web
