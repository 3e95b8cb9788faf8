#pragma once
// The one SQLite database that holds what outlives the process (user defaults, keychain, device
// identifier), in the data directory. One table: per store and key, one value. A commit is one
// transaction, so values handed over together are stored together or not at all, whatever the
// moment of a crash; the journal is a write-ahead log forced to the disk at every commit
// (`synchronous=FULL`), so a committed transaction survives a power cut, and readers never wait
// for a writer.
//
// A connection belongs to the process that opened it: a forked child never uses its parent's
// (`abandon`), it opens its own.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;

namespace kestrova::platform {

class StoreDirectory;

enum class StoreKind { defaults = 0, keychain = 1, device = 2 };
constexpr std::size_t kStoreKinds = 3;

using StoreValue = std::variant<bool, std::int64_t, double, std::string>;
using StoreContent = std::map<std::string, StoreValue>;
using StoreContents = std::array<StoreContent, kStoreKinds>;

// One key's new value, or its removal.
struct StoreChange {
    StoreKind kind = StoreKind::defaults;
    std::string key;
    std::optional<StoreValue> value;
};

class StoreDatabase {
public:
    static constexpr const char* kFileName = "Kestrova.sqlite";

    enum class Status { Ok, Busy, Corrupt, Failed };

    // Opens the database in `directory`, creating it (owner-only) when `create` and it is absent.
    // Without `create`, an absent database gives `Ok` and a null result. `busy` decides how long
    // a statement waits for another process's lock (called with SQLite's count; non-zero: wait
    // on); none: not at all.
    using BusyHandler = int (*)(void* context, int count);
    static std::unique_ptr<StoreDatabase> open(const StoreDirectory& directory, bool create,
                                               BusyHandler busy, void* context, Status& status,
                                               std::string& error);
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    Status readAll(StoreContents& contents, std::string& error);
    // `candidate` stored under `key` unless a value is there already; `stored` is then the
    // value that stands. One transaction: two processes claiming at once agree on one.
    Status claim(StoreKind kind, const std::string& key, const std::string& candidate,
                 std::string& stored, std::string& error);
    // All of `changes` in one transaction; the device's values are never replaced (the first
    // identifier stored stands for every process).
    Status commit(const std::vector<StoreChange>& changes, std::string& error);
    // False when the file this connection opened is no longer the one in the directory (deleted
    // or replaced), or its directory is gone.
    bool stillInPlace() const;
    // After a fork, in the child: the connection is the parent's; it is left as it is, never
    // used nor closed here.
    void abandon();

    // The times SQLite forced a file to the disk in this process (benchmarks count them).
    static std::uint64_t syncCount();
    // Test hook: while set, every write to the database's files fails (an I/O error), as on a
    // full or failing disk.
    static void setWritesFailForTesting(bool fail);

private:
    StoreDatabase(sqlite3* db, std::shared_ptr<const StoreDirectory> directory, dev_t device,
                  ino_t inode);
    sqlite3* db_;
    std::shared_ptr<const StoreDirectory> directory_;
    dev_t device_;
    ino_t inode_;
};

}  // namespace kestrova::platform
