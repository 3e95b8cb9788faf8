#pragma once
// The one SQLite database that holds what outlives the process (user defaults, keychain, device
// identifier), in the data directory: one table, one value per store and key. It knows SQL and
// files, nothing of the stores' rules; the store writer is its only user, on its own thread.
//
// A commit is one transaction, so values handed over together are stored together or not at all,
// whatever the moment of a crash. The journal is a write-ahead log forced to the disk at every
// commit (`synchronous=FULL`); a removed value is overwritten in the pages (`secure_delete`).
// Triggers and views never run on this connection, and a database whose schema is not exactly
// the one table is not used.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrova::platform {

class StoreDirectory;

enum class StoreKind { defaults = 0, keychain = 1, device = 2 };
constexpr std::size_t kStoreKinds = 3;

using StoreValue = std::variant<bool, std::int64_t, double, std::string>;
using StoreContent = std::map<std::string, StoreValue>;
using StoreContents = std::array<StoreContent, kStoreKinds>;

// One key's new value, or its removal. `keepStored`: a value already in the database stands.
struct StoreChange {
    StoreKind kind = StoreKind::defaults;
    std::string key;
    std::optional<StoreValue> value;
    bool keepStored = false;
};

// What a call into SQLite came to, by SQLite's primary result code.
enum class StoreFault {
    none,
    busy,         // another process holds the lock (BUSY, LOCKED)
    unusable,     // not a database of ours (CORRUPT, NOTADB, a schema that is not exactly ours)
    later,        // the disk failed this time (FULL, IOERR, anything else): try again later
    unavailable,  // the directory cannot be written (READONLY, CANTOPEN, PERM, AUTH)
};

struct StoreResult {
    StoreFault fault = StoreFault::none;
    std::string reason;  // for the log
    bool ok() const { return fault == StoreFault::none; }
};

class StoreDatabase {
public:
    static constexpr const char* kFileName = "Kestrova.sqlite";

    // Opens (or makes, owner-only) the database in `directory`. It must be a regular file of
    // ours, never followed through a symbolic link, and is narrowed to its owner. A side file
    // (`-wal`, `-shm`) that is not a regular file of ours is set aside, the database kept; one
    // of ours is narrowed back to 0600. `busy` is SQLite's busy handler (non-zero: wait on).
    using BusyHandler = int (*)(void* context, int count);
    static std::unique_ptr<StoreDatabase> open(const StoreDirectory& directory, BusyHandler busy,
                                               void* context, StoreResult& result);
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    // Every row in the stores' form; a row longer than `limit` (key and value), or a value not
    // in that form, is never read: only its key is named in `notRead`.
    StoreResult load(StoreContents& contents, std::size_t limit, std::vector<std::string>& notRead);
    // All of `changes` in one transaction (the table made first when it is not there yet).
    StoreResult commit(const std::vector<StoreChange>& changes);
    // The text stored under `key`, read after a commit.
    std::optional<std::string> text(StoreKind kind, const std::string& key);
    // Copies the log into the database and empties it; true only when the log is empty after.
    bool emptyLog();
    // False when the file this connection opened is no longer the one in the directory.
    bool stillInPlace() const;
    // For a database replaced under this connection: it closes without copying its log into
    // anything, and the side files it made go with it (never another database's).
    void abandon();

private:
    StoreDatabase(sqlite3* db, std::shared_ptr<const StoreDirectory> directory, dev_t device,
                  ino_t inode);
    StoreResult run(sqlite3_stmt* statement);
    StoreResult failure(int rc) const;
    sqlite3_stmt* prepare(const char* sql);
    StoreResult checkSchema();
    void noteSideFiles();

    sqlite3* db_;
    std::shared_ptr<const StoreDirectory> directory_;
    dev_t device_;
    ino_t inode_;
    std::array<std::pair<dev_t, ino_t>, 2> sideFiles_{};  // this connection's -wal and -shm
    std::map<const char*, sqlite3_stmt*> statements_;     // kept for the connection's life
};

}  // namespace kestrova::platform
