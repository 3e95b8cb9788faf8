#pragma once
// The one owner of what outlives the process (user defaults, keychain, device identifier): it
// holds the only copy of the values, knows which data directory is in force, and is the only user
// of the one SQLite connection (`StoreDatabase`), on its own background queue. `UserDefaults`,
// `Keychain` and `Device` are views of it. README.md ("What the library keeps on disk") tells its
// rules; in short:
// - No values until the directory in force is loaded on the writer's queue, and every call checks
//   it: before the load a read answers none (logged), a change that decides on the stored value is
//   refused, and one that decides nothing is laid over the load, which cannot undo it. Nothing
//   touches the directory before a load is asked for. The load makes the device identifier when
//   none is stored; it, and whatever else the load leaves to write, is gathered as any change is.
//   The first identifier stored stands for every process.
// - A group (`Together`) is kept both halves or neither: whatever refuses one of its changes
//   voids all of them, on one line, and its `end` answers the caller. The disk and a lock never
//   refuse a half: a group is committed in one transaction, tried again as a whole.
// - Changes are gathered `kGatherTime`, then committed as one transaction (those of a `Together`
//   always in the same one), then forced to the disk; another process's lock is waited for on the
//   writer's thread only, `kLockPatience` a try; faults are tried again.
// - `whenOnDisk` answers within `kEndPatience` whatever SQLite does; the exit commits for at most
//   `kExitPatience`. A fork takes only the lock over the values, never held across the disk.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/store/StoreDatabase.h"

namespace kestrova::platform {

class StoreWriter {
public:
    static constexpr std::chrono::milliseconds kGatherTime{50};
    static constexpr std::chrono::milliseconds kLockPatience{250};   // a try of a batch or the load
    static constexpr std::chrono::milliseconds kEndPatience{1000};   // a `whenOnDisk`
    static constexpr std::chrono::milliseconds kExitPatience{1000};  // the exit, a flush
    // The largest value a store keeps (key and value): the stores hold short texts.
    static constexpr std::size_t kValueLimit = 64 * 1024;
    static constexpr const char* kIdentifierKey = "identifierForVendor";  // the device store's

    static StoreWriter& shared();

    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Has the directory in force read on the writer's queue (unless it is, or is under way), then
    // runs `then` on the main queue (later, never inside this call), in the order asked; a
    // refused directory loads empty. `troubled(cause)` runs on the main queue once when a try of
    // the load fails (it is tried again); the line about it is then the caller's.
    void whenLoaded(std::function<void()> then,
                    std::function<void(const std::string& cause)> troubled = {});
    // True once the values of the directory in force are in memory.
    bool loaded();

    // The key's value (none: absent); none, logged, before the load (inside a `Together`, the
    // group is refused: nothing it decides on such a read is kept).
    std::optional<StoreValue> value(StoreKind kind, const std::string& key);
    // A change decided on the key's value (null: absent) under the writer's lock: `decide`
    // returns the new value, none to remove the key, or nothing to leave it. Refused before the
    // load.
    using Decision = std::optional<std::optional<StoreValue>>;
    [[nodiscard]] bool change(StoreKind kind, const std::string& key,
                              const std::function<Decision(const StoreValue*)>& decide);
    // The key set to `value` (none: removed), whatever it held, before the load too. A value that
    // does not fit is refused and the key removed (it is not what the caller meant any more).
    void put(StoreKind kind, const std::string& key, std::optional<StoreValue> value);
    // True when the value fits; otherwise the key is refused as `refuse` does.
    bool fits(const std::string& key, const StoreValue& value);
    // A change of `key` refused for `why` (by the store or a view): logged by key only, or
    // inside a `Together`, refusing the group.
    static void refuse(const std::string& key, const std::string& why);
    // True when the values are loaded from the disk and everything accepted reached it or is on
    // its way (false: memory only, or the last try failed and is tried again).
    bool synchronized();
    // What the library keeps of an earlier version's files before they are imported.
    void setImportRule(void (*rule)(StoreContents& contents));

    // A group (see above): the changes made on this thread while one is alive. When any of them
    // is refused, every key the group read or changed is removed at its end (laid over the load
    // when it lands), on one line naming the keys. `end` tells whether it was kept; the
    // destructor ends one not ended yet. Groups opened inside one belong to it.
    class Together {
    public:
        Together();
        ~Together();
        Together(const Together&) = delete;
        Together& operator=(const Together&) = delete;
        // True once a change of the group was refused.
        bool refused() const;
        [[nodiscard]] bool end();

    private:
        bool ended_ = false;
    };

    // True when everything accepted is forced to the disk; false when something is not (logged;
    // tried again later). Waits `kExitPatience` at most.
    bool flush();
    // `then(written)` on the main queue after the values are forced to the disk, or at the
    // latest after `kEndPatience`.
    void whenOnDisk(std::function<void(bool)> then);

    // Commits what is waiting (at most `kExitPatience`; values set before any load are loaded
    // under and written too) and stops the writer's queue. Runs at exit.
    void stop();

    // The directory in force, as the host named it ("" for the default) and as a path.
    std::string directoryPath();
    // `DataDirectory::set`: what was accepted for a loaded directory is written first (at most
    // `kExitPatience`), what could not be is named; one never loaded is dropped untouched.
    bool setDirectory(const std::string& path);
    // Asked by `setDirectory` on the main thread: true while the directory must not change (a
    // checkout on screen).
    void setDirectoryInUse(bool (*inUse)());
    // Why the load asked for has not landed yet ("another process holds the database", ...);
    // empty when it has landed or has not failed.
    std::string loadTrouble();

private:
    StoreWriter();
    ~StoreWriter() = delete;  // lives until the end of the process

    struct Impl;
    Impl* impl_;
};

}  // namespace kestrova::platform
