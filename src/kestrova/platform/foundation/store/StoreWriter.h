#pragma once
// The one owner of what outlives the process (user defaults, keychain, device identifier): it
// holds the only copy of the values, knows which data directory is in force, and is the only
// user of the one SQLite connection (`StoreDatabase`), on its own background queue. `UserDefaults`,
// `Keychain` and `Device` are views of it with no copy, lock or state of their own.
//
// - Load: there are no values until the data directory in force has been read on the writer's
//   queue, and every call checks that it has. Nothing touches the directory before a load is
//   asked for (`whenLoaded`; the start asks); `setDirectory` drops one never loaded untouched.
//   Before the load, a read is refused (it answers none and says so in the log), a change that
//   decides on the stored value is refused (`change` answers false), and a change that decides
//   nothing (`put`: a value set, a key removed) is kept and laid over the load when it lands,
//   which cannot undo it. The load then claims the device identifier when none is stored: the
//   first stored stands for every process, committed before the load is answered.
// - A batch is one transaction: the first change into an idle writer waits `kGatherTime` for
//   others, then every key changed since the last commit is written with its latest value.
//   Values changed inside one `Together` are committed in the same transaction.
// - Faults, by SQLite's primary code: another process's lock is waited for on the writer's
//   thread only, `kLockPatience` a try (at the load too, which is tried again until it lands);
//   a database that is not ours is set aside once and a new one made from memory; a failing disk
//   is tried again later; a directory that cannot be written keeps the values in memory.
// - After a keychain value is removed or replaced, the log is emptied (and set-aside copies go),
//   tried again like a batch until a truncating checkpoint leaves it empty; every load empties it
//   too. A value over `kValueLimit` is refused (`fits`), and so are the values changed with it in
//   a `Together`.
// - `whenOnDisk` answers on the main queue once the values are forced to the disk, or at its
//   deadline (`kEndPatience`) whatever SQLite is doing; the log then names the keys not on disk
//   yet. At exit the writer commits what is waiting for at most `kExitPatience` and names the
//   values the database does not hold.
// - A fork takes only the lock over the values, never held across the disk. A child forked while
//   the writer was in the disk never uses SQLite: loaded, it keeps its values in memory; still
//   loading, its stores stay unloaded. Otherwise it closes the connection it inherited at its
//   first batch and opens its own.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/store/StoreDatabase.h"

namespace kestrova::platform {

class StoreWriter {
public:
    // How long the first of a batch of changes waits for the others.
    static constexpr std::chrono::milliseconds kGatherTime{50};
    // How long one try of a batch (or of the load) waits for another process's lock.
    static constexpr std::chrono::milliseconds kLockPatience{250};
    // The most a `whenOnDisk` answer waits for the disk (a payment's end waits for it).
    static constexpr std::chrono::milliseconds kEndPatience{1000};
    // How long the process's end (and a flush) waits for the writer.
    static constexpr std::chrono::milliseconds kExitPatience{1000};
    // The largest value a store keeps (key and value): the stores hold short texts.
    static constexpr std::size_t kValueLimit = 64 * 1024;
    // The device store's identifier.
    static constexpr const char* kIdentifierKey = "identifierForVendor";

    static StoreWriter& shared();

    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Points the stores at another data directory ("": the default), to be read at the next
    // load. What was accepted for a loaded one is written first (at most `kExitPatience`); what
    // could not be is named in the log. One never loaded is dropped untouched.
    void setDirectory(const std::string& path);
    // The data directory in force.
    std::string directoryPath();

    // Has the directory in force read on the writer's queue (unless it is, or is under way), then
    // runs `then` on the main queue (later, never inside this call), in the order asked. A
    // directory refused by the guard loads empty, its values kept in memory only.
    void whenLoaded(std::function<void()> then);
    // True once the values of the directory in force are in memory.
    bool loaded();

    // The key's value (none: absent); none, logged, before the load.
    std::optional<StoreValue> value(StoreKind kind, const std::string& key);
    // The device identifier; none, logged, before the load.
    std::optional<std::string> deviceIdentifier();
    // A change decided on the key's value (null: absent) under the writer's lock: `decide`
    // returns the new value, or none to remove the key, or nothing to leave it as it is. False,
    // with nothing decided, before the load.
    using Decision = std::optional<std::optional<StoreValue>>;
    bool change(StoreKind kind, const std::string& key,
                const std::function<Decision(const StoreValue*)>& decide);
    // The key set to `value` (none: removed), whatever it held, before the load too. A value that
    // does not fit removes the key (it is not what the caller meant any more).
    void put(StoreKind kind, const std::string& key, std::optional<StoreValue> value);
    // True when the value may be stored. Otherwise it is logged (by key) and, inside a
    // `Together`, the other values changed in it are removed at its end.
    bool fits(const std::string& key, const StoreValue& value);
    // True when the values are loaded from the disk and everything accepted reached it or is on
    // its way (false: memory only, or the last try failed and is tried again).
    bool synchronized();
    // What the library keeps of an earlier version's files before they are imported.
    void setImportRule(void (*rule)(StoreContents& contents));

    // Changes made on this thread while one is alive are committed in one transaction; no batch
    // starts meanwhile.
    class Together {
    public:
        Together();
        ~Together();
        Together(const Together&) = delete;
        Together& operator=(const Together&) = delete;
    };

    // True when everything accepted is forced to the disk; false when something is not (logged;
    // tried again later). Waits `kExitPatience` at most.
    bool flush();
    // `then(written)` on the main queue after the values are forced to the disk, or at the
    // latest after `kEndPatience`.
    void whenOnDisk(std::function<void(bool)> then);

    // Between tests: the directory in force is set again (what it still waits for is named and
    // dropped, and it is read again at the next load).
    void resetForTesting();

    // Commits what is waiting (at most `kExitPatience`) and stops the writer's queue. Runs at
    // exit.
    void stop();

private:
    StoreWriter();
    ~StoreWriter() = delete;  // lives until the end of the process

    struct Impl;
    Impl* impl_;
};

}  // namespace kestrova::platform
