#pragma once
// The data directory's guard and its SQLite database (one value per store and key), used by the
// store writer's thread alone; of the stores' rules it knows the device store's (first stands).

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

namespace kestrova::platform {

// The data directory's guard, held open once passed: files below are reached through it, never a
// path swapped since. Links above the directory are followed (resolved once, here); it refuses a
// link in the directory's place, a non-directory, another user's directory and one its owner
// cannot read; narrows ours to its owner's permissions. One its owner made read-only, or on a
// read-only disk, is read and never written.
class StoreDirectory {
public:
    // Creates `path` (and parents) when absent, opens it through the guard; null when refused,
    // `reason` saying why ("is a symbolic link", "belongs to another user (uid 5)").
    static std::shared_ptr<StoreDirectory> open(const std::string& path, std::string& reason);

    StoreDirectory(const StoreDirectory&) = delete;
    StoreDirectory& operator=(const StoreDirectory&) = delete;
    ~StoreDirectory();

    const std::string& path() const { return path_; }  // as named: for the log
    // `name` below the directory by a path with no link in it, for SQLite (which opens by path).
    std::string filePath(const std::string& name) const { return resolved_ + "/" + name; }
    // Why nothing can be written in it ("the disk is read-only"); empty when it can be.
    const std::string& readOnly() const { return readOnly_; }
    int descriptor() const { return fd_; }  // for `*at` calls below it
    bool removed() const;                   // the directory was deleted
    // What is at `name` (a link is not followed); none when nothing is.
    std::optional<struct stat> stat(const std::string& name) const;
    // Why `st`, at `name`, is not a regular file of ours ("is a symbolic link"); empty when it is
    // one, then narrowed to 0600 (it may hold a secret).
    std::string notOurs(const std::string& name, const struct stat& st) const;
    // Moves `name` beside itself as "<name>.corrupt-<time>", never over another file, owner-only
    // (else removed if `orRemove`); says what became of it ("it is set aside as <path>").
    std::string setAside(const std::string& name, bool orRemove = false) const;
    void removeSetAside() const;  // after a value was removed, its set-aside copies go too

private:
    StoreDirectory(int fd, std::string path, std::string resolved, std::string readOnly)
        : fd_(fd),
          path_(std::move(path)),
          resolved_(std::move(resolved)),
          readOnly_(std::move(readOnly)) {}
    // `path`'s parents resolved, its last component kept, into `resolved`: false (`reason` says
    // why) when that is not the directory `opened`.
    static bool resolve(const std::string& path, const struct stat& opened, std::string& resolved,
                        std::string& reason);

    int fd_;
    std::string path_;
    std::string resolved_;
    std::string readOnly_;
};

// With no directory named: `$XDG_DATA_HOME/kestrova` (if absolute), else `~/.local/share/kestrova`.
std::string defaultDataPath();

enum class StoreKind { defaults = 0, keychain = 1, device = 2 };
constexpr std::size_t kStoreKinds = 3;

using StoreValue = std::variant<bool, std::int64_t, double, std::string>;
using StoreContent = std::map<std::string, StoreValue>;
struct StoreContents : std::array<StoreContent, kStoreKinds> {
    using array::operator[];
    StoreContent& operator[](StoreKind kind) { return data()[static_cast<std::size_t>(kind)]; }
    const StoreContent& operator[](StoreKind kind) const {
        return data()[static_cast<std::size_t>(kind)];
    }
};

using StoreKey = std::pair<StoreKind, std::string>;
constexpr const char* kDeviceIdentifierKey = "identifierForVendor";  // the device store's one key

void storeLog(const std::string& line);  // a line of the stores' log, on standard error
// Ends each line from now on: the order under way. Returns once every line that took the tag it
// replaces is out.
void setStoreLogTag(std::string tag);
std::string quotedKeys(const std::set<StoreKey>& keys);  // for the log: never the values

// What a call into SQLite came to, by SQLite's primary result code.
enum class StoreFault {
    none,
    busy,         // another process holds the lock (BUSY, LOCKED)
    unusable,     // not a database of ours (CORRUPT, NOTADB, a schema that is not exactly ours)
    later,        // the disk failed this time (FULL, IOERR, anything else): try again later
    unavailable,  // the directory cannot be written (READONLY, CANTOPEN, PERM, AUTH)
    refused,      // the guard refused the directory: nothing is read from it or written to it
};

struct StoreResult {
    StoreFault fault = StoreFault::none;
    std::string reason;  // for the log
    bool ok() const { return fault == StoreFault::none; }
};

// The device identifier in a stored text (a UUID, upper-cased, trailing blanks dropped), or none.
std::optional<std::string> deviceIdentifierIn(std::string text);

// An earlier version's store files, read once into the database, then removed (apart at the end
// of StoreDirectory.cpp, for a release that no longer meets them to delete).
struct EarlierFiles {
    bool found = false;      // any of the files is there
    StoreContents contents;  // what could be read of them
};
EarlierFiles readEarlierFiles(const StoreDirectory& directory);
void removeEarlierFiles(const StoreDirectory& directory);

// Every call acts on the setting last `use`d and makes its connection as needed; a database met
// new (made, replaced, or set aside and made again) is written whole by the next `commit`.
class StoreDatabase {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr const char* kFileName = "Kestrova.sqlite";

    StoreDatabase();
    ~StoreDatabase();

    // Setting `generation`'s directory `where`, through the guard (a refusal logged once; opened
    // again once deleted), and the deadline for another process's lock.
    void use(std::uint64_t generation, const std::string& where, Clock::time_point lockBy);
    // Closed, the directory's guard with it, the log left whole for the next opener: copying it
    // in reads and forces the disk.
    void close();
    // Every value into the empty `into`, earlier files into `earlier`. A row over `limit` or not
    // in the stores' form is never read, and sets the database aside (the rest go into a new one).
    StoreResult load(std::size_t limit, StoreContents& into, EarlierFiles& earlier);
    // A commit is owed though no value changed: the database is new, or earlier files wait.
    bool owesCommit() const { return whole_ || importing_; }
    // The `changed` keys as `values` holds them (all into a new database) in one transaction, a
    // database met damaged only now set aside; `identifier`: the device identifier that stands.
    StoreResult commit(const StoreContents& values, const std::set<StoreKey>& changed,
                       std::optional<std::string>& identifier);
    bool sync();  // the log forced to the disk; false when the disk failed
    // Copies the log in and empties it (`removed`: set-aside copies go too); true when emptied.
    bool emptyLog(bool removed);
    // In a forked child: a connection in use at the fork is never touched again, nor another
    // made (SQLite's bookkeeping is the parent's, half changed); one not in use is closed later.
    void forked(bool inUse);
    bool usable() const { return usable_; }
    // Why the database in use can be read and not written ("the disk is read-only"); empty when
    // it can be written, or none is open.
    const std::string& readOnly() const { return readOnly_; }

private:
    struct Connection;
    static int onBusy(void* context, int count);
    StoreResult connect();
    StoreResult open();
    void setAside(const std::string& reason);

    std::unique_ptr<Connection> db_;
    std::shared_ptr<const StoreDirectory> directory_;
    std::uint64_t generation_ = 0;
    std::set<std::pair<std::string, std::string>> refusalsLogged_;
    Clock::time_point deadline_;
    bool whole_ = false;      // the database is new: every value goes in at the next commit
    bool importing_ = false;  // an earlier version's files are removed after the next commit
    bool usable_ = true;
    std::string readOnly_;
    std::string readOnlyAtLoad_;  // the load's second try, read-only: why
};

}  // namespace kestrova::platform
