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
    // runs `then` on the main queue (later, never inside this call), in the order asked. A
    // directory refused by the guard loads empty, its values kept in memory only.
    // `troubled(cause)` runs on the main queue once when a try of the load fails (another
    // process holds the database, the disk failed), and the load is tried again; the line about
    // it is then the caller's (the writer writes it when no caller takes it).
    void whenLoaded(std::function<void()> then,
                    std::function<void(const std::string& cause)> troubled = {});
    // True once the values of the directory in force are in memory.
    bool loaded();

    // The key's value (none: absent); none, logged, before the load. Inside a `Together`, a read
    // before the load refuses the group: nothing it decides on such a read is kept.
    std::optional<StoreValue> value(StoreKind kind, const std::string& key);
    // A change decided on the key's value (null: absent) under the writer's lock: `decide`
    // returns the new value, or none to remove the key, or nothing to leave it as it is. Refused
    // (false, logged, and the group it is part of refused) before the load.
    using Decision = std::optional<std::optional<StoreValue>>;
    [[nodiscard]] bool change(StoreKind kind, const std::string& key,
                              const std::function<Decision(const StoreValue*)>& decide);
    // The key set to `value` (none: removed), whatever it held, before the load too. A value that
    // does not fit (`kValueLimit`) is refused: the key is removed (it is not what the caller
    // meant any more), and the group it is part of refused.
    void put(StoreKind kind, const std::string& key, std::optional<StoreValue> value);
    // True when the value fits; otherwise the key is refused as `refuse` does.
    bool fits(const std::string& key, const StoreValue& value);
    // A change of `key` refused for `why` (by the store or by a view, such as the keychain's
    // status): logged, by key only; inside a `Together` it refuses the group, logged once at its
    // end.
    static void refuse(const std::string& key, const std::string& why);
    // True when the values are loaded from the disk and everything accepted reached it or is on
    // its way (false: memory only, or the last try failed and is tried again).
    bool synchronized();
    // What the library keeps of an earlier version's files before they are imported.
    void setImportRule(void (*rule)(StoreContents& contents));

    // A group: the changes made on this thread while one is alive are committed in one
    // transaction (no batch starts meanwhile), and they are kept both or neither. When any of them
    // is refused (its size, a read or change before the load, a keychain's status), every key the
    // group read or changed is removed at its end (laid over the load when it lands), and one line
    // names them (never their values). `end` ends it and tells whether it was kept; the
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
    // Sets the directory in force (`DataDirectory::set`): refused (false, logged) while
    // `inUse` says the stores serve something that must not see them change (a checkout on
    // screen). Otherwise what was accepted for a loaded one is written first (at most
    // `kExitPatience`), what could not be is named in the log; one never loaded is dropped
    // untouched.
    bool setDirectory(const std::string& path);
    // Asked by `setDirectory` on the main thread: true while the directory must not change.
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
