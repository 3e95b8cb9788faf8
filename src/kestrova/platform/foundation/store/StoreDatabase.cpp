#include "kestrova/platform/foundation/store/StoreDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kestrova/platform/foundation/store/StoreDirectory.h"

namespace kestrova::platform {

namespace {

enum Kind { kBool = 0, kInteger = 1, kDouble = 2, kText = 3 };

// The table as SQLite keeps its text in the schema; `kSchema` makes it.
#define KESTROVA_VALUE_TABLE                                                   \
    "value(store INTEGER NOT NULL, key BLOB NOT NULL, kind INTEGER NOT NULL, " \
    "value BLOB, PRIMARY KEY(store, key)) WITHOUT ROWID"
constexpr const char* kTable = "CREATE TABLE " KESTROVA_VALUE_TABLE;
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS " KESTROVA_VALUE_TABLE;
#undef KESTROVA_VALUE_TABLE

// The database's log and shared-memory files, by index.
std::string sideFile(std::size_t index) {
    return std::string(StoreDatabase::kFileName) + (index == 0 ? "-wal" : "-shm");
}

// The one place where SQLite's result codes get their meaning for the stores.
StoreFault faultOf(int rc) {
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
            return StoreFault::later;
    }
}

StoreResult unusable(std::string reason) {
    return {StoreFault::unusable, std::move(reason)};
}

// The database file: when there, a regular file of ours (never followed), narrowed to 0600
// whatever mode it came with; made owner-only when absent.
StoreResult checkDatabaseFile(int dirFd, const char* name) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return {StoreFault::later, std::strerror(errno)};
        const int fd =
            ::openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            const bool denied = errno == EACCES || errno == EPERM || errno == EROFS;
            return {denied ? StoreFault::unavailable : StoreFault::later,
                    std::string("it cannot be made: ") + std::strerror(errno)};
        }
        if (fd >= 0) ::close(fd);
        return {};
    }
    if (S_ISLNK(st.st_mode)) return unusable("it is a symbolic link");
    if (!S_ISREG(st.st_mode)) return unusable("it is not a regular file");
    if (st.st_uid != ::geteuid()) return unusable("it belongs to another user");
    // Not a link (checked above) in a directory only we may change: a file renamed in keeps its
    // mode, and SQLite's side files take the database's.
    if ((st.st_mode & 07777) != 0600) (void)::fchmodat(dirFd, name, 0600, 0);
    return {};
}

// A side file that is not a regular file of ours belongs to no database of ours: it goes aside
// (or, if that fails, away), so SQLite neither follows it nor replays it, and the database stays.
// One of ours is narrowed back to 0600: SQLite cannot open one its owner may not write.
void checkSideFile(const StoreDirectory& directory, const std::string& name) {
    struct stat st {};
    if (::fstatat(directory.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    const char* why = S_ISLNK(st.st_mode)        ? "a symbolic link"
                      : !S_ISREG(st.st_mode)     ? "not a regular file"
                      : st.st_uid != ::geteuid() ? "another user's"
                                                 : nullptr;
    if (!why) {
        if ((st.st_mode & 07777) != 0600) {
            (void)::fchmodat(directory.descriptor(), name.c_str(), 0600, 0);
        }
        return;
    }
    std::string aside = directory.setAside(name);
    if (aside.empty() && ::unlinkat(directory.descriptor(), name.c_str(), 0) == 0) {
        aside = "removed";
    }
    std::fprintf(stderr,
                 "Kestrova storage: %s/%s is %s, not a file of the database: %s; the database "
                 "is kept\n",
                 directory.path().c_str(), name.c_str(), why,
                 aside.empty() ? "it could not be moved" : ("set aside as " + aside).c_str());
}

}  // namespace

StoreDatabase::StoreDatabase(sqlite3* db, std::shared_ptr<const StoreDirectory> directory,
                             dev_t device, ino_t inode)
    : db_(db), directory_(std::move(directory)), device_(device), inode_(inode) {}

StoreDatabase::~StoreDatabase() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

std::unique_ptr<StoreDatabase> StoreDatabase::open(const StoreDirectory& directory,
                                                   BusyHandler busy, void* context,
                                                   StoreResult& result) {
    const int dirFd = directory.descriptor();
    for (std::size_t i = 0; i < 2; ++i) checkSideFile(directory, sideFile(i));
    result = checkDatabaseFile(dirFd, kFileName);
    if (!result.ok()) return nullptr;
    struct stat st {};
    if (::fstatat(dirFd, kFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result = {StoreFault::later, std::strerror(errno)};
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        (directory.path() + "/" + kFileName).c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    if (rc != SQLITE_OK) {
        result = {faultOf(rc), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Nothing in the file runs on this connection: no trigger, no view, no function a schema
    // names. Set before the schema is first read.
    for (const auto& [option, on] :
         {std::pair{SQLITE_DBCONFIG_ENABLE_TRIGGER, 0}, std::pair{SQLITE_DBCONFIG_ENABLE_VIEW, 0},
          std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0}, std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}}) {
        sqlite3_db_config(db, option, on, nullptr);
    }
    std::unique_ptr<StoreDatabase> opened(
        new StoreDatabase(db, directory.shared_from_this(), st.st_dev, st.st_ino));
    sqlite3_busy_handler(db, busy, context);
    // A new, empty database is turned to its log unforced: a crash then leaves nothing that was
    // stored, and the first start saves the disk three forced writes.
    const char* newDatabase =
        st.st_size == 0 ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=FULL";
    for (const char* pragma : {newDatabase, "PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                               "PRAGMA secure_delete=ON"}) {
        result = opened->run(opened->prepare(pragma));
        if (!result.ok()) return nullptr;
    }
    result = opened->checkSchema();
    if (!result.ok()) return nullptr;
    opened->noteSideFiles();
    return opened;
}

// Exactly our one table, or nothing yet: anything else (a trigger, a view, another table or
// index, our table with other columns) is not a database of ours.
StoreResult StoreDatabase::checkSchema() {
    sqlite3_stmt* s = prepare("SELECT type, name, ifnull(sql, '') FROM sqlite_schema");
    if (!s) return failure(sqlite3_errcode(db_));
    int rc;
    StoreResult result;
    while (result.ok() && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
        if (type == "table" && name == "value") {
            if (sql != kTable) result = unusable("its table is not ours");
        } else {
            result = unusable("it holds a " + type + " that is not ours (\"" + name + "\")");
        }
    }
    sqlite3_reset(s);
    if (result.ok() && rc != SQLITE_DONE) result = failure(rc);
    return result;
}

// Which side files this connection has, so that a database replaced under it never loses its
// own to our close, nor gets ours.
void StoreDatabase::noteSideFiles() {
    for (std::size_t i = 0; i < sideFiles_.size(); ++i) {
        struct stat st {};
        const std::string side = sideFile(i);
        if (::fstatat(directory_->descriptor(), side.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            sideFiles_[i] = {st.st_dev, st.st_ino};
        }
    }
}

void StoreDatabase::abandon() {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    for (std::size_t i = 0; i < sideFiles_.size(); ++i) {
        struct stat st {};
        const std::string side = sideFile(i);
        if (::fstatat(directory_->descriptor(), side.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            std::pair{st.st_dev, st.st_ino} == sideFiles_[i]) {
            ::unlinkat(directory_->descriptor(), side.c_str(), 0);
        }
    }
}

sqlite3_stmt* StoreDatabase::prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return nullptr;
    statements_.emplace(sql, statement);
    return statement;
}

StoreResult StoreDatabase::failure(int rc) const {
    return {faultOf(rc), sqlite3_errmsg(db_)};
}

StoreResult StoreDatabase::run(sqlite3_stmt* statement) {
    if (!statement) return failure(sqlite3_errcode(db_));
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    sqlite3_reset(statement);
    return rc == SQLITE_DONE ? StoreResult{} : failure(rc);
}

StoreResult StoreDatabase::load(StoreContents& contents, std::size_t limit,
                                std::vector<std::string>& notRead) {
    for (auto& content : contents) content.clear();
        // typeof() and the length() of a blob are answered from the row's header, and CASE reads a
        // column only in the branch taken: a value is read only in the form the stores write it (a
        // blob or an integer) and within the limit. A text's size cannot be known without reading
        // it: a text value is never read.
#define KESTROVA_KEY_FITS "typeof(key) = 'blob' AND length(key) <= ?1"
#define KESTROVA_ROW_FITS                                         \
    "CASE WHEN " KESTROVA_KEY_FITS                                \
    " THEN CASE typeof(value) WHEN 'integer' THEN 1 WHEN 'blob' " \
    "THEN length(key) + length(value) <= ?1 ELSE 0 END ELSE 0 END"
    sqlite3_stmt* select = prepare("SELECT store, kind, CASE WHEN " KESTROVA_KEY_FITS
                                   " THEN key END, " KESTROVA_ROW_FITS
                                   ", CASE WHEN " KESTROVA_ROW_FITS " THEN value END FROM value");
#undef KESTROVA_ROW_FITS
#undef KESTROVA_KEY_FITS
    if (!select) {
        // A database made but never written has no table yet: it holds nothing.
        if (std::strncmp(sqlite3_errmsg(db_), "no such table", 13) == 0) return {};
        return failure(sqlite3_errcode(db_));
    }
    sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(limit));
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        const int store = sqlite3_column_int(select, 0);
        const int kind = sqlite3_column_int(select, 1);
        const auto* keyBytes = static_cast<const char*>(sqlite3_column_blob(select, 2));
        std::string key(keyBytes ? keyBytes : "",
                        static_cast<std::size_t>(sqlite3_column_bytes(select, 2)));
        if (sqlite3_column_int(select, 3) == 0) {
            notRead.push_back(keyBytes ? key : "(a key over the limit)");
            continue;
        }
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
        if (value) contents[static_cast<std::size_t>(store)].insert_or_assign(key, *value);
    }
    sqlite3_reset(select);
    noteSideFiles();
    return rc == SQLITE_DONE ? StoreResult{} : failure(rc);
}

StoreResult StoreDatabase::commit(const std::vector<StoreChange>& changes) {
    // IMMEDIATE: the write lock is taken (or waited for) at the start, never half-way.
    StoreResult result = run(prepare("BEGIN IMMEDIATE"));
    if (!result.ok()) return result;
    result = run(prepare(kSchema));
    for (std::size_t i = 0; result.ok() && i < changes.size(); ++i) {
        const StoreChange& change = changes[i];
        sqlite3_stmt* s =
            !change.value ? prepare("DELETE FROM value WHERE store = ?1 AND key = ?2")
            : change.keepStored
                ? prepare(
                      "INSERT OR IGNORE INTO value(store, key, kind, value) VALUES(?1,?2,?3,?4)")
                : prepare(
                      "INSERT OR REPLACE INTO value(store, key, kind, value) VALUES(?1,?2,?3,?4)");
        if (!s) {
            result = failure(sqlite3_errcode(db_));
            break;
        }
        sqlite3_bind_int(s, 1, static_cast<int>(change.kind));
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
                        sqlite3_bind_blob(s, 4, &v, sizeof v, SQLITE_STATIC);
                    } else {
                        sqlite3_bind_int(s, 3, std::is_same_v<T, bool> ? kBool : kInteger);
                        sqlite3_bind_int64(s, 4, static_cast<sqlite3_int64>(v));
                    }
                },
                *change.value);
        }
        result = run(s);
    }
    if (result.ok()) result = run(prepare("COMMIT"));
    if (!result.ok()) (void)run(prepare("ROLLBACK"));
    if (result.ok()) noteSideFiles();
    return result;
}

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

bool StoreDatabase::emptyLog() {
    int frames = -1;
    const int rc =
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &frames, nullptr);
    return rc == SQLITE_OK && frames == 0;
}

bool StoreDatabase::stillInPlace() const {
    struct stat st {};
    return !directory_->removed() &&
           ::fstatat(directory_->descriptor(), kFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == device_ && st.st_ino == inode_;
}

}  // namespace kestrova::platform
