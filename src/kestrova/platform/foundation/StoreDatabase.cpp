/*
 * Keeps typed values in one SQLite table, keyed by store number and key bytes. Opening checks the
 * files through the directory's descriptor, connects, sets the journal mode and compares the
 * table's columns before a connection is handed out. Reads fetch either everything within a size
 * limit or one text; writes go through a single transaction that also makes the table when it is
 * absent. These paths share a cache of prepared statements, so two uses of the same SQL must not
 * overlap. SQLite's failures are turned into a few kinds of fault, with SQLite's message beside
 * them.
 */
#include "kestrova/platform/foundation/StoreDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kestrova/platform/foundation/StoreDirectory.h"

namespace kestrova::platform {

namespace {

// These numbers are stored in the rows, so changing one would misread existing databases. The
// query in `text` also spells out kText as 3.
enum Kind { kBool = 0, kInteger = 1, kDouble = 2, kText = 3 };

// Run in every commit, hence IF NOT EXISTS. The value column has BLOB affinity, so SQLite converts
// nothing: integers stay integers and blobs stay blobs.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS value(store INTEGER NOT NULL, key BLOB NOT NULL, "
    "kind INTEGER NOT NULL, value BLOB, PRIMARY KEY(store, key)) WITHOUT ROWID";
// Must list the schema's column names in their order, as `open` compares the two as text.
constexpr const char* kColumns = "store,key,kind,value";

// The one place where SQLite's result codes get their meaning for the stores.
StoreFault faultOf(int rc) {
    // The connection reports extended codes, whose low byte is the primary one:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return StoreFault::none;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return StoreFault::busy;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
            return StoreFault::unusable;
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return StoreFault::unavailable;
        default:
            // Among others a full disk and an I/O error end here.
            return StoreFault::later;
    }
}

StoreResult unusable(std::string reason) {
    return {StoreFault::unusable, std::move(reason)};
}

// `name` in the directory, when it is there, must be a regular file of ours; it is narrowed to
// its owner. `create` makes it (owner-only) when it is absent.
StoreResult checkFile(int dirFd, const std::string& name, const char* what, bool create) {
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from waiting
    // on something that is not a regular file.
    int fd = ::openat(dirFd, name.c_str(),
                      O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        // Kept at once, since building the strings below may change errno.
        const int error = errno;
        // An absent side file is no failure: SQLite makes its own when it needs them.
        if (error == ENOENT && !create) return {};
        if (error == ELOOP) return unusable(std::string(what) + " is a symbolic link");
        if (error == EISDIR || error == ENXIO) {
            return unusable(std::string(what) + " is not a regular file");
        }
        const bool denied = error == EACCES || error == EPERM || error == EROFS;
        return {denied ? StoreFault::unavailable : StoreFault::later,
                std::string(what) + " cannot be opened: " + std::strerror(error)};
    }
    // Examined through the open descriptor, so the type, owner and mode belong to the very file
    // that is narrowed, even if the name is replaced meanwhile.
    struct stat st {};
    StoreResult result;
    if (::fstat(fd, &st) != 0) {
        result = {StoreFault::later, std::strerror(errno)};
    } else if (!S_ISREG(st.st_mode)) {
        result = unusable(std::string(what) + " is not a regular file");
    } else if (st.st_uid != ::geteuid()) {
        result = unusable(std::string(what) + " belongs to another user");
    } else if ((st.st_mode & 07777) != 0600) {
        (void)::fchmod(fd, 0600);  // a file renamed in keeps its mode; SQLite's side files take it
    }
    ::close(fd);
    return result;
}

}  // namespace

// Takes over `db`, which the destructor closes.
StoreDatabase::StoreDatabase(sqlite3* db, std::shared_ptr<const StoreDirectory> directory,
                             dev_t device, ino_t inode)
    : db_(db), directory_(std::move(directory)), device_(device), inode_(inode) {}

StoreDatabase::~StoreDatabase() {
    // Finalized before the close: sqlite3_close_v2 keeps a connection alive for as long as it has
    // unfinalized statements.
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

std::unique_ptr<StoreDatabase> StoreDatabase::open(const StoreDirectory& directory,
                                                   BusyHandler busy, void* context,
                                                   StoreResult& result) {
    const int dirFd = directory.descriptor();
    const std::string name = kFileName;
    // The side files are checked before SQLite is given the database, because opening it may read
    // a log that is already there.
    for (const char* suffix : {"-wal", "-shm"}) {
        result = checkFile(dirFd, name + suffix, (std::string("its ") + suffix).c_str(), false);
        if (!result.ok()) return nullptr;
    }
    // Made here with mode 0600, which is why the SQLite flags below lack CREATE. SQLite takes an
    // empty file as an empty database.
    result = checkFile(dirFd, name, "it", true);
    if (!result.ok()) return nullptr;
    struct stat st {};
    // The device and inode identify the file for `stillInPlace`; the size tells a new database
    // from one in use.
    if (::fstatat(dirFd, kFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result = {StoreFault::later, std::strerror(errno)};
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        (directory.path() + "/" + name).c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    if (rc != SQLITE_OK) {
        result = {faultOf(rc), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
        // SQLite usually gives a handle even when opening fails, and it has to be closed; closing
        // null does nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    // From here every early return closes the connection through `opened`. shared_from_this needs
    // `directory` to be held by a shared_ptr already.
    std::unique_ptr<StoreDatabase> opened(
        new StoreDatabase(db, directory.shared_from_this(), st.st_dev, st.st_ino));
    sqlite3_busy_handler(db, busy, context);
    // A new, empty database is turned to its log unforced: a crash then leaves nothing that was
    // stored, and the first start saves the disk three forced writes.
    const char* newDatabase = st.st_size == 0 ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=FULL";
    for (const char* pragma : {newDatabase, "PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                               "PRAGMA secure_delete=ON"}) {
        result = opened->run(opened->prepare(pragma));
        if (!result.ok()) return nullptr;
    }
    // A table of this name that is not ours is not written into (nor read).
    sqlite3_stmt* columns =
        opened->prepare("SELECT group_concat(name, ',') FROM pragma_table_info('value')");
    // A failed prepare gives no statement to step, so its error is taken from the connection.
    const int step = columns ? sqlite3_step(columns) : sqlite3_errcode(db);
    if (step != SQLITE_ROW) {
        result = opened->failure(step);
        return nullptr;
    }
    const auto* found = reinterpret_cast<const char*>(sqlite3_column_text(columns, 0));
    // group_concat gives NULL when there is no table yet; that passes, and the first commit
    // creates it. Columns "store,key,value" would be refused.
    if (found && std::strcmp(found, kColumns) != 0) {
        result = unusable("its table is not ours (columns " + std::string(found) + ")");
        return nullptr;
    }
    // Ends the read that the step began; the statement itself stays in the cache.
    sqlite3_reset(columns);
    return opened;
}

// The cache owns what is returned, so callers must not finalize it. Null means failure, which is
// not cached, and the reason remains with the connection.
sqlite3_stmt* StoreDatabase::prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        sqlite3_reset(it->second);
        // `commit` and `text` bind pointers to their callers' bytes, which may be gone by the next
        // use.
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return nullptr;
    statements_.emplace(sql, statement);
    return statement;
}

// The message is that of the connection's latest call, so this must come before any other SQLite
// call that could replace it.
StoreResult StoreDatabase::failure(int rc) const {
    return {faultOf(rc), sqlite3_errmsg(db_)};
}

StoreResult StoreDatabase::run(sqlite3_stmt* statement) {
    if (!statement) return failure(sqlite3_errcode(db_));
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    // After a failed step, reset reports the same error again, so `failure` still finds its
    // message.
    sqlite3_reset(statement);
    return rc == SQLITE_DONE ? StoreResult{} : failure(rc);
}

StoreResult StoreDatabase::load(StoreContents& contents, std::size_t limit,
                                std::vector<std::string>& tooLarge) {
    for (auto& content : contents) content.clear();
    // length() of a blob does not read it: a row over the limit is never brought into memory.
    sqlite3_stmt* select = prepare(
        "SELECT store, kind, length(key) + ifnull(length(value), 0) <= ?1 AS fits, "
        "CASE WHEN length(key) <= ?1 THEN key END, "
        "CASE WHEN length(key) + ifnull(length(value), 0) <= ?1 THEN value END FROM value");
    if (!select) {
        // A database made but never written has no table yet: it holds nothing.
        const int rc = sqlite3_errcode(db_);
        if (std::strncmp(sqlite3_errmsg(db_), "no such table", 13) == 0) return {};
        return failure(rc);
    }
    // With a limit of 10, a 4-byte key and a 7-byte value make 11: the row does not fit, its value
    // comes back as NULL, and its key, within the limit alone, can still be named.
    sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(limit));
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        const int store = sqlite3_column_int(select, 0);
        const int kind = sqlite3_column_int(select, 1);
        const auto* keyBytes = static_cast<const char*>(sqlite3_column_blob(select, 3));
        // SQLite gives a null pointer for an empty blob, and a string must not be built from null.
        std::string key(keyBytes ? keyBytes : "",
                        static_cast<std::size_t>(sqlite3_column_bytes(select, 3)));
        if (sqlite3_column_int(select, 2) == 0) {
            tooLarge.push_back(key.empty() ? "(a key over the limit)" : key);
            continue;
        }
        // A row of an unknown store is passed over and stays in the database; without this check
        // it would index outside `contents`.
        if (store < 0 || store >= static_cast<int>(kStoreKinds)) continue;
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, 4));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(select, 4));
        std::optional<StoreValue> value;
        if (kind == kBool) value = sqlite3_column_int64(select, 4) != 0;
        if (kind == kInteger) value = static_cast<std::int64_t>(sqlite3_column_int64(select, 4));
        if (kind == kText) value = std::string(bytes ? bytes : "", size);
        if (kind == kDouble && size == sizeof(double)) {
            double d;
            std::memcpy(&d, bytes, sizeof d);  // every bit kept: NaN, infinities, -0.0
            value = d;
        }
        // An unknown kind, or a double of the wrong size, leaves `value` unset and the row is
        // skipped.
        if (value) contents[static_cast<std::size_t>(store)].insert_or_assign(key, *value);
    }
    sqlite3_reset(select);
    return rc == SQLITE_DONE ? StoreResult{} : failure(rc);
}

StoreResult StoreDatabase::commit(const std::vector<StoreChange>& changes) {
    // IMMEDIATE: the write lock is taken (or waited for) at the start, never half-way.
    StoreResult result = run(prepare("BEGIN IMMEDIATE"));
    // No transaction was begun, so there is nothing to roll back.
    if (!result.ok()) return result;
    result = run(prepare(kSchema));
    for (std::size_t i = 0; result.ok() && i < changes.size(); ++i) {
        const StoreChange& change = changes[i];
        // No value deletes the row, and an absent one is no error. With `keepStored` an existing
        // value stands: "b" offered where "a" is stored leaves "a". Otherwise the new value
        // replaces it.
        sqlite3_stmt* s =
            !change.value ? prepare("DELETE FROM value WHERE store = ?1 AND key = ?2")
            : change.keepStored
                ? prepare("INSERT OR IGNORE INTO value(store, key, kind, value) VALUES(?1,?2,?3,?4)")
                : prepare("INSERT OR REPLACE INTO value(store, key, kind, value) VALUES(?1,?2,?3,?4)");
        if (!s) {
            result = failure(sqlite3_errcode(db_));
            break;
        }
        sqlite3_bind_int(s, 1, static_cast<int>(change.kind));
        // SQLITE_STATIC copies nothing: `changes` must stay unaltered until the statement has run.
        // Keys are bound as blobs everywhere, because in SQLite a text never equals a blob.
        sqlite3_bind_blob(s, 2, change.key.data(), static_cast<int>(change.key.size()),
                          SQLITE_STATIC);
        if (change.value) {
            std::visit(
                [s](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::string>) {
                        sqlite3_bind_int(s, 3, kText);
                        sqlite3_bind_blob(s, 4, v.data(), static_cast<int>(v.size()),
                                          SQLITE_STATIC);
                    } else if constexpr (std::is_same_v<T, double>) {
                        sqlite3_bind_int(s, 3, kDouble);
                        // Stored as raw bytes because SQLite would turn a bound NaN into NULL.
                        sqlite3_bind_blob(s, 4, &v, sizeof v, SQLITE_STATIC);
                    } else {
                        // true and the integer 1 are stored alike; only the kind tells them apart.
                        sqlite3_bind_int(s, 3, std::is_same_v<T, bool> ? kBool : kInteger);
                        sqlite3_bind_int64(s, 4, static_cast<sqlite3_int64>(v));
                    }
                },
                *change.value);
        }
        result = run(s);
    }
    if (result.ok()) result = run(prepare("COMMIT"));
    // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail. The
    // rollback's own result is dropped so that the caller sees the first failure.
    if (!result.ok()) (void)run(prepare("ROLLBACK"));
    return result;
}

// None stands alike for an absent key, a value of another kind and a failed query. Unlike `load`,
// this has no size limit.
std::optional<std::string> StoreDatabase::text(StoreKind kind, const std::string& key) {
    sqlite3_stmt* s = prepare("SELECT value FROM value WHERE store = ?1 AND key = ?2 AND kind = 3");
    if (!s) return std::nullopt;
    sqlite3_bind_int(s, 1, static_cast<int>(kind));
    sqlite3_bind_blob(s, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    std::optional<std::string> found;
    if (sqlite3_step(s) == SQLITE_ROW) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 0));
        found.emplace(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    }
    sqlite3_reset(s);
    return found;
}

// Copies the log into the database and cuts it to zero bytes. A failure can be ignored, as
// committed values are still read from the log.
void StoreDatabase::emptyLog() {
    (void)sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

bool StoreDatabase::stillInPlace() const {
    struct stat st {};
    // The name alone proves nothing, since another file may have taken it. A symbolic link put
    // there is examined itself, so its inode differs.
    return !directory_->removed() &&
           ::fstatat(directory_->descriptor(), kFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == device_ && st.st_ino == inode_;
}

}  // namespace kestrova::platform
