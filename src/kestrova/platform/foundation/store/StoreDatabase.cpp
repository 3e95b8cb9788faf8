#include "kestrova/platform/foundation/store/StoreDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "kestrova/platform/foundation/ForkGuard.h"

namespace kestrova::platform {

namespace {

using namespace std::chrono_literals;

// A row's kind: its value's index in `StoreValue`.
enum Kind { kBool = 0, kInteger = 1, kDouble = 2, kText = 3 };

// The table, as `kSchema` makes it and SQLite keeps its text in the schema.
#define KESTROVA_VALUE_TABLE                                                   \
    "value(store INTEGER NOT NULL, key BLOB NOT NULL, kind INTEGER NOT NULL, " \
    "value BLOB, PRIMARY KEY(store, key)) WITHOUT ROWID"
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS " KESTROVA_VALUE_TABLE;
constexpr const char* kForeignSchema =
    "SELECT type, name FROM sqlite_schema WHERE sql IS NOT 'CREATE TABLE " KESTROVA_VALUE_TABLE "'";
#undef KESTROVA_VALUE_TABLE

// The log and the shared-memory index. (No static object: the writer may use them at exit.)
constexpr const char* kSideFiles[] = {"Kestrova.sqlite-wal", "Kestrova.sqlite-shm"};

StoreFault faultOf(int rc) {
    const auto among = [primary = rc & 0xff](std::initializer_list<int> codes) {
        return std::find(codes.begin(), codes.end(), primary) != codes.end();
    };
    if (among({SQLITE_OK, SQLITE_ROW, SQLITE_DONE})) return StoreFault::none;
    if (among({SQLITE_BUSY, SQLITE_LOCKED})) return StoreFault::busy;
    if (among({SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_FORMAT})) return StoreFault::unusable;
    if (among({SQLITE_READONLY, SQLITE_CANTOPEN, SQLITE_PERM, SQLITE_AUTH})) {
        return StoreFault::unavailable;
    }
    return StoreFault::later;  // the disk failed this time, or anything else
}

using Identity = std::pair<dev_t, ino_t>;

Identity identityOf(const StoreDirectory& directory, const char* name) {
    const auto st = directory.stat(name);
    return st ? Identity{st->st_dev, st->st_ino} : Identity{};
}

std::string bytesAt(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return {bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

auto keyBinding(StoreKind kind, const std::string& key) {
    return [kind, &key](sqlite3_stmt* statement) {
        sqlite3_bind_int(statement, 1, static_cast<int>(kind));
        sqlite3_bind_blob(statement, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    };
}

// What ends each line (the order under way), from any thread to the exit; its lock, held while a
// line is written out (work that ends on its own), is taken over every fork.
std::pair<std::mutex, std::string>& logTag() {
    static auto* tag = new std::pair<std::mutex, std::string>();
    [[maybe_unused]] static const bool guarded =
        (fork_guard::guard(fork_guard::Rank::leaf, tag->first), true);
    return *tag;
}

}  // namespace

void setStoreLogTag(std::string tag) {
    std::lock_guard lock(logTag().first);
    logTag().second = std::move(tag);
}

void storeLog(const std::string& line) {
    // Written under the tag's lock: a line that took the order's tag is out before the tag is
    // cleared, so nothing printed after the order's screens are gone names it.
    std::lock_guard lock(logTag().first);
    std::fprintf(stderr, "Kestrova storage: %s%s\n", line.c_str(), logTag().second.c_str());
}

std::string quotedKeys(const std::set<StoreKey>& keys) {
    std::string list;
    for (const auto& [kind, key] : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
    return list;
}

std::optional<std::string> deviceIdentifierIn(std::string text) {
    text.erase(text.find_last_not_of("\r\n ") + 1);
    uuid_t bytes;  // 8-4-4-4-12 hexadecimal digits, nothing else
    if (text.size() != 36 || uuid_parse(text.c_str(), bytes) != 0) return std::nullopt;
    char upper[37];
    uuid_unparse_upper(bytes, upper);
    return upper;
}

// One connection, its prepared statements (kept for its life), and the side files it made: a
// database replaced under it never loses its own to our close, nor gets ours.
struct StoreDatabase::Connection {
    sqlite3* db = nullptr;
    std::array<Identity, 2> sideFiles{};
    std::map<const char*, sqlite3_stmt*> statements;

    ~Connection() {
        for (auto& [sql, statement] : statements) sqlite3_finalize(statement);
        sqlite3_close_v2(db);
    }
    StoreResult failure(int rc) const {
        const StoreFault fault = faultOf(rc);
        return {fault, fault == StoreFault::busy ? "another process holds the database"
                                                 : sqlite3_errmsg(db)};
    }
    // `sql`, bound by `bind`, with `row` on each row until it returns false.
    StoreResult run(const char* sql, const std::function<void(sqlite3_stmt*)>& bind = {},
                    const std::function<bool(sqlite3_stmt*)>& row = {}) {
        sqlite3_stmt*& statement = statements[sql];
        if (!statement && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            return failure(sqlite3_errcode(db));
        }
        if (bind) bind(statement);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW && (!row || row(statement))) {
        }
        sqlite3_reset(statement);
        return faultOf(rc) == StoreFault::none ? StoreResult{} : failure(rc);
    }
};

StoreDatabase::StoreDatabase() = default;
StoreDatabase::~StoreDatabase() = default;

int StoreDatabase::onBusy(void* context, int) {
    auto* self = static_cast<StoreDatabase*>(context);
    const auto now = Clock::now();
    if (now >= self->deadline_) return 0;
    std::this_thread::sleep_for(std::min<Clock::duration>(2ms, self->deadline_ - now));
    return 1;
}

void StoreDatabase::use(std::uint64_t generation, const std::string& where,
                        Clock::time_point lockBy) {
    deadline_ = lockBy;
    if (!usable_ || (generation == generation_ && !(directory_ && directory_->removed()))) return;
    if (generation != generation_) {
        db_.reset();
        whole_ = importing_ = false;
    }
    generation_ = generation;
    std::string reason;
    directory_ = StoreDirectory::open(where, reason);
    if (!directory_ && refusalsLogged_.emplace(where, reason).second) {
        storeLog("refused the directory " + where + ": it " + reason +
                 ". Nothing is read from it or written to it; what would be stored there is kept "
                 "in memory only");
    }
}

void StoreDatabase::close() {
    if (db_) sqlite3_db_config(db_->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    db_.reset();
    directory_.reset();  // the guard's descriptor too: nothing stays open in the directory
    generation_ = 0;     // no setting's: the next use passes the guard again
}

namespace {

// The address SQLite opens `path` by (an absolute path), read as a file no process changes: a
// database on a read-only disk without its log, which SQLite could not open otherwise.
std::string immutableAddress(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

}  // namespace

// A new connection to a database of ours; a side file that is not ours is set aside, it kept.
// Where nothing can be written (the directory, the disk or the file refuses it), a connection that
// reads, the cause in `readOnly_`.
StoreResult StoreDatabase::open() {
    const StoreDirectory& directory = *directory_;
    readOnly_ = directory.readOnly().empty() ? readOnlyAtLoad_ : directory.readOnly();
    for (const char* side : kSideFiles) {
        const auto st = directory.stat(side);
        if (const std::string why = st ? directory.notOurs(side, *st) : ""; !why.empty()) {
            if (!readOnly_.empty()) return {StoreFault::unusable, std::string(side) + " " + why};
            storeLog(directory.path() + "/" + side + " " + why + ", not a file of the database: " +
                     directory.setAside(side, true) + "; the database is kept");
        }
    }
    // Made owner-only here: SQLite would make it by the umask, and gives its side files its mode.
    const int made = readOnly_.empty()
                         ? ::openat(directory.descriptor(), kFileName,
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                         : -1;
    const int error = errno;  // EEXIST when it is there
    if (made >= 0) ::close(made);
    const auto st = directory.stat(kFileName);
    if (!st) {
        const bool denied =
            !readOnly_.empty() || error == EACCES || error == EPERM || error == EROFS;
        return {denied ? StoreFault::unavailable : StoreFault::later,
                "it cannot be made: " + (readOnly_.empty() ? std::strerror(error) : readOnly_)};
    }
    if (const std::string why = directory.notOurs(kFileName, *st); !why.empty()) {
        return {StoreFault::unusable, "it " + why};
    }
    if (st->st_size == 0) whole_ = true;
    const std::string path = directory.filePath(kFileName);
    auto connection = std::make_unique<Connection>();
    constexpr int kFlags = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    int rc = sqlite3_open_v2(path.c_str(), &connection->db,
                             kFlags | (readOnly_.empty() ? SQLITE_OPEN_READWRITE
                                                         : SQLITE_OPEN_READONLY),
                             nullptr);
    // SQLite reads a file it could not open for writing (EROFS, EACCES, EPERM).
    if (rc == SQLITE_OK && readOnly_.empty() && sqlite3_db_readonly(connection->db, "main") == 1) {
        readOnly_ = std::string(kFileName) + " cannot be written";
    }
    // Without its log, a database in WAL mode is read only as one no process changes: nothing
    // can write where it is, and there is no log that such a reading would pass over.
    if (rc == SQLITE_OK && !readOnly_.empty() && !directory.stat(kSideFiles[0])) {
        connection = std::make_unique<Connection>();
        rc = sqlite3_open_v2(immutableAddress(path).c_str(), &connection->db,
                             kFlags | SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    }
    if (rc != SQLITE_OK) return connection->failure(rc);
    // Nothing in the file runs here (a trigger, a view, a schema's function): set before reading.
    for (const auto& [option, on] :
         {std::pair{SQLITE_DBCONFIG_ENABLE_TRIGGER, 0}, std::pair{SQLITE_DBCONFIG_ENABLE_VIEW, 0},
          std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0}, std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}}) {
        sqlite3_db_config(connection->db, option, on, nullptr);
    }
    sqlite3_busy_handler(connection->db, &StoreDatabase::onBusy, this);
    // Unforced: an empty database's turn to its log (nothing to lose), commits (`sync` forces).
    const char* first = st->st_size == 0 ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=NORMAL";
    // A database read only is not turned to its log (that writes it).
    const char* log = readOnly_.empty() ? "PRAGMA journal_mode=WAL" : "PRAGMA synchronous=NORMAL";
    for (const char* pragma :
         {first, log, "PRAGMA synchronous=NORMAL", "PRAGMA secure_delete=ON"}) {
        if (StoreResult result = connection->run(pragma); !result.ok()) return result;
    }
    // Exactly our one table, or none yet: anything else (a trigger, a view, an index, other
    // columns) is not a database of ours.
    std::string type, name;
    const StoreResult read = connection->run(kForeignSchema, {}, [&](sqlite3_stmt* s) {
        type = bytesAt(s, 0);
        name = bytesAt(s, 1);
        return false;
    });
    if (!read.ok()) return read;
    if (!type.empty()) {
        return {StoreFault::unusable,
                type == "table" && name == "value"
                    ? "its table is not ours"
                    : "it holds a " + type + " that is not ours (\"" + name + "\")"};
    }
    // The schema was read through the log: both side files are there, and stay while it is open.
    for (std::size_t i = 0; i < connection->sideFiles.size(); ++i) {
        connection->sideFiles[i] = identityOf(directory, kSideFiles[i]);
    }
    db_ = std::move(connection);
    return {};
}

void StoreDatabase::setAside(const std::string& reason) {
    const StoreDirectory& where = *directory_;
    db_.reset();
    whole_ = true;  // a new one is made
    const std::string aside = where.setAside(kFileName);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        ::unlinkat(where.descriptor(), (std::string(kFileName) + suffix).c_str(), 0);
    }
    storeLog("the database " + where.path() + "/" + kFileName + " could not be used: " + reason +
             "; " + aside + ", and a new one is made with the values in memory");
}

StoreResult StoreDatabase::connect() {
    if (!usable_) return {StoreFault::unavailable, "forked while the database was in use"};
    if (!directory_) return {StoreFault::refused, "the directory is refused"};
    const StoreDirectory& where = *directory_;
    if (db_) {
        int moved = 0;  // a file system SQLite cannot ask is taken as unchanged
        sqlite3_file_control(db_->db, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
        if (!moved) return {};
        storeLog(
            "the database was deleted or replaced; the values are written whole into the one "
            "in its place");
        // Closed without copying its log into anything; its own side files (never another's) go.
        sqlite3_db_config(db_->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        for (std::size_t i = 0; i < db_->sideFiles.size(); ++i) {
            if (identityOf(where, kSideFiles[i]) == db_->sideFiles[i]) {
                ::unlinkat(where.descriptor(), kSideFiles[i], 0);
            }
        }
        whole_ = true;
    }
    db_.reset();
    for (bool setAsideOnce = false;;) {
        StoreResult result = open();
        if (db_) return result;
        if (result.fault == StoreFault::busy && Clock::now() < deadline_) {
            // Two processes making the database at once: turning on its log can be refused
            // without a wait (SQLite avoids a deadlock); tried again until the deadline.
            std::this_thread::sleep_for(2ms);
        } else if (result.fault == StoreFault::unusable && readOnly_.empty() &&
                   !std::exchange(setAsideOnce, true)) {
            setAside(result.reason);
        } else {
            return result;
        }
    }
}

StoreResult StoreDatabase::load(std::size_t limit, StoreContents& into, EarlierFiles& earlier) {
    const StoreDirectory* where = usable_ ? directory_.get() : nullptr;
    readOnly_ = where ? where->readOnly() : "";
    readOnlyAtLoad_.clear();
    const bool none = where && !where->stat(kFileName) && !where->stat(kSideFiles[0]) &&
                      !where->stat(kSideFiles[1]);
    whole_ = whole_ || none;  // none yet: the first commit makes it
    StoreResult result = none ? StoreResult{} : connect();
    // One that cannot be opened for writing (its log cannot be made, say) may still be read.
    if (result.fault == StoreFault::unavailable && readOnly_.empty() && usable_) {
        readOnlyAtLoad_ = "it cannot be opened for writing: " + result.reason;
        result = connect();
        readOnlyAtLoad_.clear();  // only the load reads it so: nothing is written after it
    }
    std::set<StoreKey> notRead;
    const auto row = [&](sqlite3_stmt* s) {
        const int store = sqlite3_column_int(s, 0), kind = sqlite3_column_int(s, 1);
        const int type = kind < kDouble ? SQLITE_INTEGER : SQLITE_BLOB;
        std::optional<StoreValue> value;
        if (store >= 0 && store < int(kStoreKinds) && sqlite3_column_type(s, 3) == type) {
            if (kind == kBool) value = sqlite3_column_int64(s, 3) != 0;
            if (kind == kInteger) value = std::int64_t{sqlite3_column_int64(s, 3)};
            if (kind == kText) value = bytesAt(s, 3);
            if (kind == kDouble && sqlite3_column_bytes(s, 3) == sizeof(double)) {
                double d;  // every bit kept: NaN, infinities, -0.0
                std::memcpy(&d, sqlite3_column_blob(s, 3), sizeof d);
                value = d;
            }
        }
        // The device store holds its identifier alone.
        const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
        if (store == int(StoreKind::device) && !(text && deviceIdentifierIn(*text) == *text)) {
            value.reset();
        }
        std::string key =
            sqlite3_column_type(s, 2) == SQLITE_NULL ? "(a key over the limit)" : bytesAt(s, 2);
        if (value) {
            into[StoreKind(store)].insert_or_assign(std::move(key), std::move(*value));
        } else {
            notRead.emplace(StoreKind(store), std::move(key));
        }
        return true;
    };
    // typeof() and a blob's length() come from the row's header, and CASE reads a column only in
    // the branch taken: a key is read only as a blob within the limit, a value only as an integer
    // or such a blob. A text's size is not known unread: a text is never read.
    if (!none && result.ok()) {
        result = db_->run(
            "SELECT store, kind, CASE WHEN typeof(key) = 'blob' AND length(key) <= ?1 THEN key "
            "END, CASE WHEN typeof(key) = 'blob' AND length(key) <= ?1 AND (typeof(value) = "
            "'integer' OR typeof(value) = 'blob' AND length(key) + length(value) <= ?1) THEN "
            "value END FROM value",
            [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(limit)); },
            row);
        if (result.reason.starts_with("no such table")) {
            result = {};  // made but never written: it holds nothing
        } else if (!readOnly_.empty()) {
            // Nothing is set aside where nothing can be written: what cannot be read is not used.
            if (result.ok() && !notRead.empty()) {
                result = {StoreFault::unusable, "it holds a row the stores never write"};
            }
        } else if (result.fault == StoreFault::unusable) {  // a damaged page met while reading
            setAside(std::exchange(result, {}).reason);
        } else if (result.ok() && !notRead.empty()) {
            // Something else wrote it (the stores write no such row): not ours to keep writing
            // into, and a search of the table that met such a row would read all of it.
            setAside("it holds a row the stores never write: the stored value of " +
                     quotedKeys(notRead) +
                     " is larger than a stored value may be, or not in the stores' form");
        }
    }
    if (result.ok()) {
        earlier = readEarlierFiles(*directory_);
        importing_ = earlier.found;
    }
    return result;
}

StoreResult StoreDatabase::commit(const StoreContents& values, const std::set<StoreKey>& changed,
                                  std::optional<std::string>& identifier) {
    StoreResult result = connect();
    for (int attempt = 0; result.ok() && attempt < 2; ++attempt) {
        std::set<StoreKey> keys = changed;
        for (std::size_t kind = 0; whole_ && kind < kStoreKinds; ++kind) {
            for (const auto& [key, value] : values[kind]) keys.emplace(StoreKind(kind), key);
        }
        // IMMEDIATE: the write lock is taken (or waited for) at the start, never half-way.
        result = db_->run("BEGIN IMMEDIATE");
        if (result.ok()) result = db_->run(kSchema);
        for (auto at = keys.begin(); result.ok() && at != keys.end(); ++at) {
            const StoreKind kind = at->first;
            const auto bindKey = keyBinding(kind, at->second);
            const auto found = values[kind].find(at->second);
            if (found == values[kind].end()) {
                result = db_->run("DELETE FROM value WHERE store = ?1 AND key = ?2", bindKey);
                continue;
            }
            const StoreValue& value = found->second;
            // The first device identifier stored stands, whichever process stored it.
            result = db_->run(
                "INSERT INTO value VALUES(?1, ?2, ?3, ?4) ON CONFLICT DO UPDATE SET kind = ?3, "
                "value = ?4 WHERE NOT ?5",
                [&](sqlite3_stmt* s) {
                    bindKey(s);
                    sqlite3_bind_int(s, 3, static_cast<int>(value.index()));  // the kinds' order
                    sqlite3_bind_int(s, 5, kind == StoreKind::device);
                    if (const auto* text = std::get_if<std::string>(&value)) {
                        sqlite3_bind_blob(s, 4, text->data(), static_cast<int>(text->size()),
                                          SQLITE_STATIC);
                    } else if (const auto* d = std::get_if<double>(&value)) {
                        sqlite3_bind_blob(s, 4, d, sizeof *d, SQLITE_STATIC);
                    } else {
                        const auto* b = std::get_if<bool>(&value);
                        sqlite3_bind_int64(s, 4, b ? *b : std::get<std::int64_t>(value));
                    }
                });
        }
        if (result.ok()) result = db_->run("COMMIT");
        if (!result.ok()) (void)db_->run("ROLLBACK");
        if (result.fault != StoreFault::unusable) break;
        setAside(result.reason);  // damage met only now, in a page
        result = connect();       // a new one, written whole
    }
    if (!result.ok()) return result;
    whole_ = false;
    if (std::exchange(importing_, false)) removeEarlierFiles(*directory_);
    identifier.reset();
    (void)db_->run("SELECT value FROM value WHERE store = ?1 AND key = ?2 AND kind = 3",
                   keyBinding(StoreKind::device, kDeviceIdentifierKey), [&](sqlite3_stmt* s) {
                       identifier = deviceIdentifierIn(bytesAt(s, 0));
                       return false;
                   });
    return result;
}

bool StoreDatabase::sync() {
    sqlite3_file* log = nullptr;
    if (!connect().ok() ||
        sqlite3_file_control(db_->db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK) {
        return false;
    }
    return !log || !log->pMethods || log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) == SQLITE_OK;
}

bool StoreDatabase::emptyLog(bool removed) {
    if (!connect().ok()) return false;
    int frames = -1;
    const int rc =
        sqlite3_wal_checkpoint_v2(db_->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &frames, nullptr);
    if (rc != SQLITE_OK || frames != 0) return false;
    if (removed) directory_->removeSetAside();
    return true;
}

void StoreDatabase::forked(bool inUse) {
    if (inUse) {
        (void)db_.release();
        usable_ = false;
    }
    generation_ = 0;              // no setting's: the next `use` closes it
    whole_ = importing_ = false;  // the parent's
}

}  // namespace kestrova::platform
