#include "kestrova/platform/foundation/store/StoreDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace kestrova::platform {

namespace {

// A row's kind: the index of its value's kind in `StoreValue`.
enum Kind { kBool = 0, kInteger = 1, kDouble = 2, kText = 3 };

// The table as SQLite keeps its text in the schema; `kSchema` makes it.
#define KESTROVA_VALUE_TABLE                                                   \
    "value(store INTEGER NOT NULL, key BLOB NOT NULL, kind INTEGER NOT NULL, " \
    "value BLOB, PRIMARY KEY(store, key)) WITHOUT ROWID"
constexpr const char* kTable = "CREATE TABLE " KESTROVA_VALUE_TABLE;
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS " KESTROVA_VALUE_TABLE;
#undef KESTROVA_VALUE_TABLE

using Identity = std::pair<dev_t, ino_t>;

// The database's side files: its log and its shared-memory index. (No static object here: the
// writer's thread may use them while the process ends.)
constexpr const char* kSideFiles[] = {"Kestrova.sqlite-wal", "Kestrova.sqlite-shm"};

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

Identity identityAt(const StoreDirectory& directory, const std::string& name) {
    const auto st = directory.stat(name);
    return st ? Identity{st->st_dev, st->st_ino} : Identity{};
}

// Why the file at `name` is not a regular file of ours; none when it is one (then it is narrowed
// to 0600: not a link, in a directory only we may change; SQLite's side files take the
// database's mode, and it cannot open one its owner may not write).
const char* notOurs(const StoreDirectory& directory, const std::string& name,
                    const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != ::geteuid()) return "another user's";
    if ((st.st_mode & 07777) != 0600)
        (void)::fchmodat(directory.descriptor(), name.c_str(), 0600, 0);
    return nullptr;
}

void bindKey(sqlite3_stmt* statement, StoreKind kind, const std::string& key) {
    sqlite3_bind_int(statement, 1, static_cast<int>(kind));
    sqlite3_bind_blob(statement, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
}

}  // namespace

std::optional<std::string> deviceIdentifierIn(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    uuid_t bytes;  // 8-4-4-4-12 hexadecimal digits, nothing else
    if (text.size() != 36 || uuid_parse(text.c_str(), bytes) != 0) return std::nullopt;
    char upper[37];
    uuid_unparse_upper(bytes, upper);
    return upper;
}

// One open connection, with its prepared statements and the identities of the files it made.
struct StoreDatabase::Connection {
    sqlite3* db = nullptr;
    std::shared_ptr<const StoreDirectory> directory;
    Identity file{};
    std::array<Identity, 2> sideFiles{};
    std::map<const char*, sqlite3_stmt*> statements;  // kept for the connection's life

    ~Connection() {
        for (auto& [sql, statement] : statements) sqlite3_finalize(statement);
        sqlite3_close_v2(db);
    }
    StoreResult failure(int rc) const { return {faultOf(rc), sqlite3_errmsg(db)}; }
    sqlite3_stmt* prepare(const char* sql) {
        if (auto it = statements.find(sql); it != statements.end()) {
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return nullptr;
        return statements.emplace(sql, statement).first->second;
    }
    // Steps through the statement's rows, `row()` on each until it returns false.
    template <class Row>
    StoreResult rows(sqlite3_stmt* statement, Row row) {
        if (!statement) return failure(sqlite3_errcode(db));
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW && row()) {
        }
        sqlite3_reset(statement);
        return rc == SQLITE_DONE || rc == SQLITE_ROW ? StoreResult{} : failure(rc);
    }
    StoreResult run(sqlite3_stmt* statement) {
        return rows(statement, [] { return true; });
    }
    // Which side files this connection has, so that a database replaced under it never loses
    // its own to our close, nor gets ours.
    void noteSideFiles() {
        for (std::size_t i = 0; i < sideFiles.size(); ++i) {
            sideFiles[i] = identityAt(*directory, kSideFiles[i]);
        }
    }
    bool stillInPlace() const {
        return !directory->removed() && identityAt(*directory, kFileName) == file;
    }
    // For a database replaced under this connection: it closes without copying its log into
    // anything, and the side files it made go with it (never another database's).
    void abandon() {
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        for (std::size_t i = 0; i < sideFiles.size(); ++i) {
            if (identityAt(*directory, kSideFiles[i]) == sideFiles[i]) {
                ::unlinkat(directory->descriptor(), kSideFiles[i], 0);
            }
        }
    }
    // Exactly our one table, or nothing yet: anything else (a trigger, a view, another table or
    // index, our table with other columns) is not a database of ours.
    StoreResult checkSchema() {
        sqlite3_stmt* s = prepare("SELECT type, name, ifnull(sql, '') FROM sqlite_schema");
        StoreResult result;
        const StoreResult read = rows(s, [&] {
            const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
            if (type != "table" || name != "value") {
                result = {StoreFault::unusable,
                          "it holds a " + type + " that is not ours (\"" + name + "\")"};
            } else if (sql != kTable) {
                result = {StoreFault::unusable, "its table is not ours"};
            }
            return result.ok();
        });
        return result.ok() ? read : result;
    }
};

StoreDatabase::StoreDatabase() = default;
StoreDatabase::~StoreDatabase() = default;

int StoreDatabase::onBusy(void* context, int) {
    auto* self = static_cast<StoreDatabase*>(context);
    const auto now = Clock::now();
    if (now >= self->deadline_) return 0;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(2), self->deadline_ - now));
    return 1;
}

std::shared_ptr<const StoreDirectory> StoreDatabase::directory(std::uint64_t generation,
                                                               const std::string& where) {
    if (directoryGeneration_ == generation && !(directory_ && directory_->removed())) {
        return directory_;
    }
    std::string reason;
    directory_ = StoreDirectory::open(where, reason);
    directoryGeneration_ = generation;
    if (!directory_ && refusalsLogged_.emplace(where, reason).second) {
        std::fprintf(stderr,
                     "Kestrova storage: refused the directory %s: it %s. Nothing is read from it "
                     "or written to it; what would be stored there is kept in memory only\n",
                     where.c_str(), reason.c_str());
    }
    return directory_;
}

// A new connection to the database in `directory`, made owner-only when absent. The database
// must be a regular file of ours; a side file that is not one is set aside (it is no part of the
// database), the database kept.
StoreResult StoreDatabase::open(const StoreDirectory& directory) {
    for (const std::string side : kSideFiles) {
        const auto st = directory.stat(side);
        const char* why = st ? notOurs(directory, side, *st) : nullptr;
        if (!why) continue;
        std::string aside = directory.setAside(side);
        if (aside.empty() && ::unlinkat(directory.descriptor(), side.c_str(), 0) == 0) {
            aside = "removed";
        }
        std::fprintf(stderr,
                     "Kestrova storage: %s/%s is %s, not a file of the database: %s; the database "
                     "is kept\n",
                     directory.path().c_str(), side.c_str(), why,
                     aside.empty() ? "it could not be moved" : ("set aside as " + aside).c_str());
    }
    auto st = directory.stat(kFileName);
    if (!st) {
        const int fd = ::openat(directory.descriptor(), kFileName,
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            const bool denied = errno == EACCES || errno == EPERM || errno == EROFS;
            return {denied ? StoreFault::unavailable : StoreFault::later,
                    std::string("it cannot be made: ") + std::strerror(errno)};
        }
        if (fd >= 0) ::close(fd);
        st = directory.stat(kFileName);
        if (!st) return {StoreFault::later, std::strerror(errno)};
    }
    if (const char* why = notOurs(directory, kFileName, *st)) {
        return {StoreFault::unusable, std::string("it is ") + why};
    }
    auto made = std::make_unique<Connection>();
    made->directory = directory.shared_from_this();
    made->file = {st->st_dev, st->st_ino};
    const int rc = sqlite3_open_v2(
        (directory.path() + "/" + kFileName).c_str(), &made->db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    if (rc != SQLITE_OK) {
        return {faultOf(rc), made->db ? sqlite3_errmsg(made->db) : sqlite3_errstr(rc)};
    }
    // Nothing in the file runs on this connection: no trigger, no view, no function a schema
    // names. Set before the schema is first read.
    for (const auto& [option, on] :
         {std::pair{SQLITE_DBCONFIG_ENABLE_TRIGGER, 0}, std::pair{SQLITE_DBCONFIG_ENABLE_VIEW, 0},
          std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0}, std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}}) {
        sqlite3_db_config(made->db, option, on, nullptr);
    }
    sqlite3_busy_handler(made->db, &StoreDatabase::onBusy, this);
    // A new, empty database is turned to its log unforced: a crash then leaves nothing that was
    // stored. A commit writes the log unforced too; `sync` forces it.
    const char* first = st->st_size == 0 ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=NORMAL";
    for (const char* pragma : {first, "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                               "PRAGMA secure_delete=ON"}) {
        if (StoreResult result = made->run(made->prepare(pragma)); !result.ok()) return result;
    }
    if (StoreResult result = made->checkSchema(); !result.ok()) return result;
    made->noteSideFiles();
    db_ = std::move(made);
    return {};
}

void StoreDatabase::setAside(const StoreDirectory& where, const std::string& reason, bool& whole) {
    db_.reset();
    whole = true;  // a new one is made
    const std::string aside = where.setAside(kFileName);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        ::unlinkat(where.descriptor(), (std::string(kFileName) + suffix).c_str(), 0);
    }
    std::fprintf(stderr,
                 "Kestrova storage: the database %s/%s could not be used: %s; %s, and a new "
                 "one is made with the values in memory\n",
                 where.path().c_str(), kFileName, reason.c_str(),
                 aside.empty() ? "it is removed" : ("it is kept as " + aside).c_str());
}

void StoreDatabase::letGoUnless(std::uint64_t generation) {
    if (db_ && dbGeneration_ != generation) db_.reset();
}

StoreResult StoreDatabase::connect(const StoreDirectory& where, std::uint64_t generation,
                                   bool& whole) {
    if (!usable_) return {StoreFault::unavailable, "forked while the database was in use"};
    if (db_ && dbGeneration_ == generation) {
        if (db_->stillInPlace()) return {};
        std::fprintf(stderr,
                     "Kestrova storage: the database was deleted or replaced; the values are "
                     "written whole into the one in its place\n");
        db_->abandon();
        whole = true;
    }
    db_.reset();
    const auto st = where.stat(kFileName);
    whole = whole || !st || st->st_size == 0;  // a new database
    StoreResult result;
    for (bool setAsideOnce = false;; setAsideOnce = true) {
        result = open(where);
        // Two processes making the database at once: turning on its log can be refused without
        // a wait (SQLite avoids a deadlock there); tried again until the deadline.
        while (!db_ && result.fault == StoreFault::busy && Clock::now() < deadline_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            result = open(where);
        }
        if (db_ || result.fault != StoreFault::unusable || setAsideOnce) break;
        setAside(where, result.reason, whole);
    }
    if (db_) dbGeneration_ = generation;
    return result;
}

StoreResult StoreDatabase::load(const StoreDirectory& where, std::uint64_t generation,
                                std::size_t limit, StoreContents& into, bool& whole) {
    if (!where.stat(kFileName) && !where.stat(kSideFiles[0]) && !where.stat(kSideFiles[1])) {
        whole = true;  // none yet: the first commit makes it
        return {};
    }
    StoreResult result = connect(where, generation, whole);
    if (!result.ok()) return result;
        // typeof() and the length() of a blob are answered from the row's header, and CASE reads a
        // column only in the branch taken: a value is read only in the form the stores write it (a
        // blob or an integer, of a store and kind they know) and within the limit. A text's size
        // cannot be known without reading it: a text value is never read.
#define KESTROVA_KEY_FITS "typeof(key) = 'blob' AND length(key) <= ?1"
#define KESTROVA_ROW_FITS                                               \
    "CASE WHEN " KESTROVA_KEY_FITS                                      \
    " AND store BETWEEN 0 AND 2 AND kind BETWEEN 0 AND 3 "              \
    "THEN CASE typeof(value) WHEN 'integer' THEN kind < 2 WHEN 'blob' " \
    "THEN kind >= 2 AND length(key) + length(value) <= ?1 ELSE 0 END ELSE 0 END"
    sqlite3_stmt* select = db_->prepare(
        "SELECT store, kind, CASE WHEN " KESTROVA_KEY_FITS " THEN key END, " KESTROVA_ROW_FITS
        ", CASE WHEN " KESTROVA_ROW_FITS " THEN value END FROM value");
#undef KESTROVA_ROW_FITS
#undef KESTROVA_KEY_FITS
    // A database made but never written has no table yet: it holds nothing.
    if (!select && std::strncmp(sqlite3_errmsg(db_->db), "no such table", 13) == 0) return {};
    if (select) sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(limit));
    std::vector<std::string> notRead;
    result = db_->rows(select, [&] {
        const auto* keyBytes = static_cast<const char*>(sqlite3_column_blob(select, 2));
        std::string key(keyBytes ? keyBytes : "",
                        static_cast<std::size_t>(sqlite3_column_bytes(select, 2)));
        if (sqlite3_column_int(select, 3) == 0) {
            notRead.push_back(keyBytes ? key : "(a key over the limit)");
            return true;
        }
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, 4));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(select, 4));
        const int kind = sqlite3_column_int(select, 1);
        const auto store = static_cast<StoreKind>(sqlite3_column_int(select, 0));
        std::optional<StoreValue> value;
        if (kind == kBool) value = sqlite3_column_int64(select, 4) != 0;
        if (kind == kInteger) value = std::int64_t{sqlite3_column_int64(select, 4)};
        if (kind == kText) value = std::string(bytes ? bytes : "", size);
        if (kind == kDouble && size == sizeof(double)) {
            double d;
            std::memcpy(&d, bytes, sizeof d);  // every bit kept: NaN, infinities, -0.0
            value = d;
        }
        // The device store holds its identifier alone.
        const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
        if (store == StoreKind::device && !(text && deviceIdentifierIn(*text) == *text)) {
            value.reset();
        }
        if (value) {
            into[store].insert_or_assign(key, std::move(*value));
        } else {
            notRead.push_back(key);
        }
        return true;
    });
    if (result.fault == StoreFault::unusable) {  // a damaged page met while reading
        setAside(where, result.reason, whole);
        return {};
    }
    if (!result.ok()) return result;
    if (!notRead.empty()) {
        // Something else wrote it (the stores write no such row): the database is not ours to
        // keep writing into, and a search of the table that met such a row would read all of it.
        std::string keys;
        for (const auto& key : notRead) {
            keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
            std::fprintf(stderr,
                         "Kestrova storage: the stored value of \"%s\" is larger than a stored "
                         "value may be, or not in the stores' form; it is not read\n",
                         key.c_str());
        }
        setAside(where, "it holds a row the stores never write (" + keys + ")", whole);
        return {};
    }
    db_->noteSideFiles();
    return {};
}

StoreResult StoreDatabase::commit(const StoreDirectory& where,
                                  const std::vector<StoreChange>& changes, bool& whole) {
    // IMMEDIATE: the write lock is taken (or waited for) at the start, never half-way.
    StoreResult result = db_->run(db_->prepare("BEGIN IMMEDIATE"));
    if (!result.ok()) return result;
    result = db_->run(db_->prepare(kSchema));
    for (std::size_t i = 0; result.ok() && i < changes.size(); ++i) {
        const StoreChange& change = changes[i];
        sqlite3_stmt* s = db_->prepare(
            change.value ? "INSERT INTO value VALUES(?1, ?2, ?3, ?4) ON CONFLICT DO UPDATE SET "
                           "kind = ?3, value = ?4 WHERE NOT ?5"
                         : "DELETE FROM value WHERE store = ?1 AND key = ?2");
        if (!s) {
            result = db_->failure(sqlite3_errcode(db_->db));
            break;
        }
        bindKey(s, change.kind, change.key);
        if (const StoreValue* v = change.value ? &*change.value : nullptr) {
            sqlite3_bind_int(s, 3, static_cast<int>(v->index()));  // the kinds are in its order
            sqlite3_bind_int(s, 5, change.keepStored);
            if (const auto* text = std::get_if<std::string>(v)) {
                sqlite3_bind_blob(s, 4, text->data(), static_cast<int>(text->size()),
                                  SQLITE_STATIC);
            } else if (const auto* d = std::get_if<double>(v)) {
                sqlite3_bind_blob(s, 4, d, sizeof *d, SQLITE_STATIC);
            } else {
                const auto* b = std::get_if<bool>(v);
                sqlite3_bind_int64(s, 4, b ? *b : std::get<std::int64_t>(*v));
            }
        }
        result = db_->run(s);
    }
    if (result.ok()) result = db_->run(db_->prepare("COMMIT"));
    if (!result.ok()) (void)db_->run(db_->prepare("ROLLBACK"));
    if (result.ok()) db_->noteSideFiles();
    if (result.fault == StoreFault::unusable) {  // damage met only now, in a page
        setAside(where, result.reason, whole);
    }
    return result;
}

bool StoreDatabase::sync() {
    sqlite3_file* log = nullptr;
    if (!db_ ||
        sqlite3_file_control(db_->db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK) {
        return false;
    }
    return !log || !log->pMethods || log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) == SQLITE_OK;
}

std::optional<std::string> StoreDatabase::text(StoreKind kind, const std::string& key) {
    sqlite3_stmt* s =
        db_->prepare("SELECT value FROM value WHERE store = ?1 AND key = ?2 AND kind = 3");
    if (s) bindKey(s, kind, key);
    std::optional<std::string> found;
    (void)db_->rows(s, [&] {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 0));
        found.emplace(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        return false;
    });
    return found;
}

bool StoreDatabase::emptyLog() {
    if (!db_) return false;
    int frames = -1;
    const int rc =
        sqlite3_wal_checkpoint_v2(db_->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &frames, nullptr);
    return rc == SQLITE_OK && frames == 0;
}

void StoreDatabase::forked(bool inUse) {
    if (inUse) {
        (void)db_.release();
        usable_ = false;
    }
    dbGeneration_ = 0;  // no setting's: the next `connect` closes it
}

}  // namespace kestrova::platform
