#include "kestrova/platform/foundation/StoreDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kestrova/platform/foundation/StoreDirectory.h"

namespace kestrova::platform {

namespace {

// --- Counting the databaseSyncs: a VFS that is the default one, except that it counts xSync
// -----------

std::atomic<std::uint64_t> databaseSyncs{0};
// While set, every write of a store's file fails as a full or failing disk would make it.
std::atomic<bool> writesFail{false};

struct CountingFile {
    sqlite3_file base;  // first: SQLite sees a CountingFile as a sqlite3_file
    sqlite3_file* real;
};

sqlite3_vfs* realVfs = nullptr;
sqlite3_io_methods countingMethods;

sqlite3_file* realOf(sqlite3_file* file) {
    return reinterpret_cast<CountingFile*>(file)->real;
}

int countingSync(sqlite3_file* file, int flags) {
    databaseSyncs.fetch_add(1, std::memory_order_relaxed);
    return realOf(file)->pMethods->xSync(realOf(file), flags);
}

int failingWrite(sqlite3_file* file, const void* bytes, int n, sqlite3_int64 offset) {
    if (writesFail.load(std::memory_order_relaxed)) return SQLITE_IOERR_WRITE;
    return realOf(file)->pMethods->xWrite(realOf(file), bytes, n, offset);
}

// Every other method passes the real file on.
#define KESTROVA_FORWARD(name, signature, call) \
    int forward##name signature {               \
        sqlite3_file* real = realOf(file);      \
        return real->pMethods->x##name call;    \
    }
KESTROVA_FORWARD(Read, (sqlite3_file * file, void* b, int n, sqlite3_int64 o), (real, b, n, o))
KESTROVA_FORWARD(Truncate, (sqlite3_file * file, sqlite3_int64 size), (real, size))
KESTROVA_FORWARD(FileSize, (sqlite3_file * file, sqlite3_int64* size), (real, size))
KESTROVA_FORWARD(Lock, (sqlite3_file * file, int level), (real, level))
KESTROVA_FORWARD(Unlock, (sqlite3_file * file, int level), (real, level))
KESTROVA_FORWARD(CheckReservedLock, (sqlite3_file * file, int* out), (real, out))
KESTROVA_FORWARD(FileControl, (sqlite3_file * file, int op, void* arg), (real, op, arg))
KESTROVA_FORWARD(SectorSize, (sqlite3_file * file), (real))
KESTROVA_FORWARD(DeviceCharacteristics, (sqlite3_file * file), (real))
KESTROVA_FORWARD(ShmMap, (sqlite3_file * file, int i, int size, int extend, void volatile** p),
                 (real, i, size, extend, p))
KESTROVA_FORWARD(ShmLock, (sqlite3_file * file, int offset, int n, int flags),
                 (real, offset, n, flags))
KESTROVA_FORWARD(ShmUnmap, (sqlite3_file * file, int deleteFlag), (real, deleteFlag))
#undef KESTROVA_FORWARD

void forwardShmBarrier(sqlite3_file* file) {
    sqlite3_file* real = realOf(file);
    real->pMethods->xShmBarrier(real);
}

int countingClose(sqlite3_file* file) {
    sqlite3_file* real = realOf(file);
    int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    sqlite3_free(real);
    return rc;
}

int countingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
    auto* counting = reinterpret_cast<CountingFile*>(file);
    counting->base.pMethods = nullptr;
    counting->real = static_cast<sqlite3_file*>(sqlite3_malloc(realVfs->szOsFile));
    if (!counting->real) return SQLITE_NOMEM;
    std::memset(counting->real, 0, static_cast<std::size_t>(realVfs->szOsFile));
    int rc = realVfs->xOpen(realVfs, name, counting->real, flags, out);
    if (rc != SQLITE_OK || !counting->real->pMethods) {
        sqlite3_free(counting->real);
        counting->real = nullptr;
        return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
    }
    counting->base.pMethods = &countingMethods;
    return SQLITE_OK;
}

// The VFS's name, registered once (not as the default: only the stores use it).
const char* countingVfs() {
    static const char* name = [] {
        realVfs = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs = *realVfs;
        vfs.zName = "kestrova-counting";
        vfs.szOsFile = static_cast<int>(sizeof(CountingFile));
        vfs.xOpen = countingOpen;
        countingMethods = sqlite3_io_methods{};
        countingMethods.iVersion = 2;  // up to the shared-memory methods the log needs
        countingMethods.xClose = countingClose;
        countingMethods.xRead = forwardRead;
        countingMethods.xWrite = failingWrite;
        countingMethods.xTruncate = forwardTruncate;
        countingMethods.xSync = countingSync;
        countingMethods.xFileSize = forwardFileSize;
        countingMethods.xLock = forwardLock;
        countingMethods.xUnlock = forwardUnlock;
        countingMethods.xCheckReservedLock = forwardCheckReservedLock;
        countingMethods.xFileControl = forwardFileControl;
        countingMethods.xSectorSize = forwardSectorSize;
        countingMethods.xDeviceCharacteristics = forwardDeviceCharacteristics;
        countingMethods.xShmMap = forwardShmMap;
        countingMethods.xShmLock = forwardShmLock;
        countingMethods.xShmBarrier = forwardShmBarrier;
        countingMethods.xShmUnmap = forwardShmUnmap;
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}

// --- Statements -------------------------------------------------------------------------------

enum Kind { kBool = 0, kInteger = 1, kDouble = 2, kText = 3 };

StoreDatabase::Status statusOf(int rc) {
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return StoreDatabase::Status::Ok;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return StoreDatabase::Status::Busy;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return StoreDatabase::Status::Corrupt;
        default:
            return StoreDatabase::Status::Failed;
    }
}

StoreDatabase::Status exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        error = message ? message : sqlite3_errstr(rc);
    }
    sqlite3_free(message);
    return statusOf(rc);
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return s_; }
    int prepared() const { return rc_; }

private:
    sqlite3_stmt* s_ = nullptr;
    int rc_;
};

void bindValue(sqlite3_stmt* s, const StoreValue& value) {
    std::visit(
        [s](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                sqlite3_bind_int(s, 3, kBool);
                sqlite3_bind_int64(s, 4, v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                sqlite3_bind_int(s, 3, kInteger);
                sqlite3_bind_int64(s, 4, v);
            } else if constexpr (std::is_same_v<T, double>) {
                // Every bit kept: a NaN, an infinity and -0.0 come back as they went in.
                sqlite3_bind_int(s, 3, kDouble);
                sqlite3_bind_blob(s, 4, &v, sizeof v, SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int(s, 3, kText);
                sqlite3_bind_blob(s, 4, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            }
        },
        value);
}

std::optional<StoreValue> columnValue(sqlite3_stmt* s) {
    const int kind = sqlite3_column_int(s, 2);
    switch (kind) {
        case kBool:
            return StoreValue(sqlite3_column_int64(s, 3) != 0);
        case kInteger:
            return StoreValue(static_cast<std::int64_t>(sqlite3_column_int64(s, 3)));
        case kDouble: {
            if (sqlite3_column_bytes(s, 3) != static_cast<int>(sizeof(double))) return std::nullopt;
            double d;
            std::memcpy(&d, sqlite3_column_blob(s, 3), sizeof d);
            return StoreValue(d);
        }
        case kText: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 3));
            return StoreValue(std::string(bytes ? bytes : "",
                                          static_cast<std::size_t>(sqlite3_column_bytes(s, 3))));
        }
        default:
            return std::nullopt;
    }
}

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS value(store INTEGER NOT NULL, key BLOB NOT NULL, "
    "kind INTEGER NOT NULL, value BLOB, PRIMARY KEY(store, key)) WITHOUT ROWID";

}  // namespace

StoreDatabase::StoreDatabase(sqlite3* db, std::shared_ptr<const StoreDirectory> directory,
                             dev_t device, ino_t inode)
    : db_(db), directory_(std::move(directory)), device_(device), inode_(inode) {}

StoreDatabase::~StoreDatabase() {
    if (db_) sqlite3_close_v2(db_);
}

std::unique_ptr<StoreDatabase> StoreDatabase::open(const StoreDirectory& directory, bool create,
                                                   BusyHandler busy, void* context, Status& status,
                                                   std::string& error) {
    status = Status::Failed;
    const int dirFd = directory.descriptor();
    // Made here, owner-only and never through a symbolic link, before SQLite opens it: SQLite
    // gives its log and index files the database file's permissions.
    int fd = ::openat(dirFd, kFileName,
                      O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        if (errno == ENOENT && !create) {
            status = Status::Ok;
            return nullptr;
        }
        // Something else in the database's place (a symbolic link, a directory, a FIFO) is set
        // aside as a database that cannot be read.
        const int failure = errno;
        error = failure == ELOOP ? "it is a symbolic link" : std::strerror(failure);
        status = failure == ELOOP || failure == EISDIR || failure == ENXIO ? Status::Corrupt
                                                                           : Status::Failed;
        return nullptr;
    }
    struct stat st {};
    const bool examined = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!examined) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        error = S_ISREG(st.st_mode) ? "it belongs to another user" : "it is not a regular file";
        status = Status::Corrupt;  // set aside as any database the stores cannot use
        return nullptr;
    }
    const std::string path = directory.path() + "/" + kFileName;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(
        path.c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        countingVfs());
    if (rc != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        status = statusOf(rc);
        sqlite3_close_v2(db);
        return nullptr;
    }
    std::unique_ptr<StoreDatabase> opened(
        new StoreDatabase(db, directory.shared_from_this(), st.st_dev, st.st_ino));
    if (busy) sqlite3_busy_handler(db, busy, context);
    // A write-ahead log forced to the disk at each commit: a committed batch survives a power
    // cut, and a reader never waits for a writer of another process.
    if (create) {
        status = exec(db, "PRAGMA journal_mode=WAL", error);
        if (status != Status::Ok) return nullptr;
    }
    status = exec(db, "PRAGMA synchronous=FULL", error);
    if (status != Status::Ok) return nullptr;
    // A secret removed or replaced (a logout's session, a registration given up) is overwritten
    // in the database's pages, not left readable in its free space.
    status = exec(db, "PRAGMA secure_delete=ON", error);
    if (status != Status::Ok) return nullptr;
    if (create) {
        status = exec(db, kSchema, error);
        if (status != Status::Ok) return nullptr;
    }
    return opened;
}

StoreDatabase::Status StoreDatabase::readAll(StoreContents& contents, std::string& error) {
    for (auto& content : contents) content.clear();
    Statement select(db_, "SELECT store, key, kind, value FROM value");
    if (select.prepared() != SQLITE_OK) {
        // A database made but never written has no table yet: it holds nothing.
        const std::string message = sqlite3_errmsg(db_);
        if (message.rfind("no such table", 0) == 0) return Status::Ok;
        error = message;
        return statusOf(select.prepared());
    }
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        const int store = sqlite3_column_int(select.get(), 0);
        const auto* key = static_cast<const char*>(sqlite3_column_blob(select.get(), 1));
        std::optional<StoreValue> value = columnValue(select.get());
        if (store < 0 || store >= static_cast<int>(kStoreKinds) || !value) continue;
        contents[static_cast<std::size_t>(store)].insert_or_assign(
            std::string(key ? key : "",
                        static_cast<std::size_t>(sqlite3_column_bytes(select.get(), 1))),
            std::move(*value));
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return statusOf(rc);
    }
    return Status::Ok;
}

StoreDatabase::Status StoreDatabase::commit(const std::vector<StoreChange>& changes,
                                            std::string& error) {
    // IMMEDIATE: the write lock is taken (or waited for) at the start, never half-way.
    Status status = exec(db_, "BEGIN IMMEDIATE", error);
    if (status != Status::Ok) return status;
    {
        Statement put(db_,
                      "INSERT OR REPLACE INTO value(store, key, kind, value) "
                      "VALUES(?1, ?2, ?3, ?4)");
        Statement keep(db_,
                       "INSERT OR IGNORE INTO value(store, key, kind, value) "
                       "VALUES(?1, ?2, ?3, ?4)");
        Statement remove(db_, "DELETE FROM value WHERE store = ?1 AND key = ?2");
        int rc = put.prepared() != SQLITE_OK    ? put.prepared()
                 : keep.prepared() != SQLITE_OK ? keep.prepared()
                                                : remove.prepared();
        for (std::size_t i = 0; rc == SQLITE_OK && i < changes.size(); ++i) {
            const StoreChange& change = changes[i];
            sqlite3_stmt* s = !change.value                      ? remove.get()
                              : change.kind == StoreKind::device ? keep.get()
                                                                 : put.get();
            sqlite3_reset(s);
            sqlite3_bind_int(s, 1, static_cast<int>(change.kind));
            sqlite3_bind_blob(s, 2, change.key.data(), static_cast<int>(change.key.size()),
                              SQLITE_TRANSIENT);
            if (change.value) bindValue(s, *change.value);
            rc = sqlite3_step(s);
            rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        }
        if (rc != SQLITE_OK) {
            error = sqlite3_errmsg(db_);
            status = statusOf(rc);
        }
    }
    if (status == Status::Ok) {
        status = exec(db_, "COMMIT", error);
        if (status == Status::Ok) {
            // The log still holds the pages as they were before, the keychain's secrets among
            // them: after a change of the keychain it is copied into the database and emptied.
            // Another process reading at that moment keeps the log in use; the next change of the
            // keychain empties it then. The batch is committed either way.
            const bool keychainChanged = std::any_of(
                changes.begin(), changes.end(),
                [](const StoreChange& change) { return change.kind == StoreKind::keychain; });
            if (keychainChanged) {
                (void)sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                                nullptr);
            }
            return status;
        }
    }
    std::string ignored;
    (void)exec(db_, "ROLLBACK", ignored);
    return status == Status::Ok ? Status::Failed : status;
}

StoreDatabase::Status StoreDatabase::claim(StoreKind kind, const std::string& key,
                                           const std::string& candidate, std::string& stored,
                                           std::string& error) {
    Status status = commit({{kind, key, candidate}}, error);
    if (status != Status::Ok) return status;
    StoreContents contents;
    status = readAll(contents, error);
    if (status != Status::Ok) return status;
    auto it = contents[static_cast<std::size_t>(kind)].find(key);
    const std::string* text = it == contents[static_cast<std::size_t>(kind)].end()
                                  ? nullptr
                                  : std::get_if<std::string>(&it->second);
    if (!text) return Status::Failed;
    stored = *text;
    return Status::Ok;
}

bool StoreDatabase::stillInPlace() const {
    if (directory_->removed()) return false;
    struct stat st {};
    if (::fstatat(directory_->descriptor(), kFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    return st.st_dev == device_ && st.st_ino == inode_;
}

void StoreDatabase::abandon() {
    // Kept where it stays reachable for the rest of the process: what it holds is the parent's.
    static auto* abandoned = new std::vector<sqlite3*>();
    abandoned->push_back(db_);
    db_ = nullptr;
}

std::uint64_t StoreDatabase::syncCount() {
    return databaseSyncs.load(std::memory_order_relaxed);
}

void StoreDatabase::setWritesFailForTesting(bool fail) {
    writesFail.store(fail, std::memory_order_relaxed);
}

}  // namespace kestrova::platform
