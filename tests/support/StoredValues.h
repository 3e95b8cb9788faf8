#pragma once
// What the stores' database holds, read with SQLite itself (not through the stores): tests check
// what a crash, a kill or another process left on disk.

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "support/Peer.h"

namespace test_support {

// The store's one table as the library makes it: a database another program made with it is ours.
inline constexpr const char* kStoreTable =
    "CREATE TABLE value(store INTEGER NOT NULL, key BLOB NOT NULL, kind INTEGER NOT NULL, "
    "value BLOB, PRIMARY KEY(store, key)) WITHOUT ROWID";

enum class Stored { defaults = 0, keychain = 1, device = 2 };

// Every text value of one store in the database of `dataDir` (numbers and Booleans as their
// decimal text); empty when there is no database.
inline std::map<std::string, std::string> storedValues(const std::string& dataDir, Stored store) {
    std::map<std::string, std::string> values;
    sqlite3* db = nullptr;
    const std::string path = dataDir + "/Kestrova.sqlite";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return values;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, kind, value FROM value WHERE store = ?1", -1, &select,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_int(select, 1, static_cast<int>(store));
        while (sqlite3_step(select) == SQLITE_ROW) {
            const auto* key = static_cast<const char*>(sqlite3_column_blob(select, 0));
            std::string k(key ? key : "",
                          static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
            const int kind = sqlite3_column_int(select, 1);
            if (kind == 3) {
                const auto* v = static_cast<const char*>(sqlite3_column_blob(select, 2));
                values[k] = std::string(v ? v : "",
                                        static_cast<std::size_t>(sqlite3_column_bytes(select, 2)));
            } else if (kind == 0 || kind == 1) {
                values[k] = std::to_string(sqlite3_column_int64(select, 2));
            } else {
                values[k] = "<double>";
            }
        }
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return values;
}

// The device identifier the stores hold, as `UIDevice` reads it: "" before the load.
inline std::string storedDeviceIdentifier() {
    using namespace kestrova::platform;
    const auto value = StoreWriter::shared().value(StoreKind::device, kDeviceIdentifierKey);
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? *text : "";
}

// The stores' load of the data directory in force, as a start asks for it: true once it has
// landed (its answer run on the main queue), false when it has not within `seconds`.
inline bool loadStores(double seconds = 10) {
    auto loaded = std::make_shared<bool>(false);
    kestrova::platform::StoreWriter::shared().whenLoaded([loaded] { *loaded = true; });
    return kestrova::platform::RunLoop::main().runUntil([loaded] { return *loaded; }, seconds);
}

// Flushes until everything accepted is on disk, for at most 10 flushes: what a test lays out
// before its step, or a repair that sets a database aside and writes a new one, can outlast one
// flush's patience on a busy machine under the sanitizers.
inline bool onDiskAfterRetries() {
    for (int i = 0; i < 10; ++i) {
        if (kestrova::platform::StoreWriter::shared().flush()) return true;
    }
    return false;
}

// The next run over `dataDir`, as the start makes it: the data directory set, and the stores
// loaded.
inline bool openAsTheNextRun(const std::string& dataDir) {
    kestrova::platform::DataDirectory::set(dataDir);
    return loadStores();
}

// Runs `sql` on the database at `path` (made when absent), as another program would; SQLite's
// error message, or empty.
inline std::string runSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string failure;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        failure = sqlite3_errmsg(db);
    } else {
        sqlite3_busy_timeout(db, 5000);
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            failure = error ? error : "failed";
        }
        sqlite3_free(error);
    }
    sqlite3_close(db);
    return failure;
}

inline std::optional<std::string> storedValue(const std::string& dataDir, Stored store,
                                              const std::string& key) {
    auto values = storedValues(dataDir, store);
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

// Another process that holds the database's write lock (as one in the middle of a transaction):
// stopped (as by a debugger) until `release`, or for `holdFor` and then gone. The database must
// exist. Killed when the holder ends.
class DatabaseLockHolder {
public:
    explicit DatabaseLockHolder(const std::string& dataDir,
                                std::optional<std::chrono::milliseconds> holdFor = std::nullopt) {
        pid_ = holdDatabase(dataDir + "/Kestrova.sqlite", "BEGIN IMMEDIATE",
                            holdFor ? std::to_string(holdFor->count()) : "stop");
        locked_ = pid_ > 0;
        if (locked_ && !holdFor) {
            int status = 0;
            locked_ = ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
        }
    }
    ~DatabaseLockHolder() { release(); }
    DatabaseLockHolder(const DatabaseLockHolder&) = delete;
    DatabaseLockHolder& operator=(const DatabaseLockHolder&) = delete;
    bool locked() const { return locked_; }
    void release() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

}  // namespace test_support
