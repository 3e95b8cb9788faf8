#pragma once
// The one owner of what outlives the process (user defaults, keychain, device identifier): it
// holds the only copy of the values and the data directory in force, and is the only user of the
// one SQLite connection (`StoreDatabase`), on its own background queue; `UserDefaults` and
// `Keychain` are views of it, and `UIDevice` reads its identifier. Its rules (the load, groups,
// batches, faults, the exit, a fork) are README.md's "What the library keeps on disk".

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/store/StoreDatabase.h"

namespace kestrova::platform {

class StoreWriter {
public:
    static constexpr std::chrono::milliseconds kGatherTime{50};     // changes gathered in a batch
    static constexpr std::chrono::milliseconds kLockPatience{250};  // a try of a batch or the load
    // Every wait for the disk: a `whenOnDisk`, a flush, the exit, `DataDirectory::set`.
    static constexpr std::chrono::milliseconds kEndPatience{1000};
    // The largest value a store keeps (key and value): the stores hold short texts.
    static constexpr std::size_t kValueLimit = 64 * 1024;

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

    // What a change asks of the key's stored value, and what came of it.
    enum class Expect { anything, absent, present };
    enum class Outcome { done, unmet, refused, notLoaded };
    // The key set to `value` (none: removed), decided under the writer's lock: `unmet` (nothing
    // changed) when what it holds is not as `expect` says. Before the load a change that expects
    // nothing is laid over the load, which cannot undo it; one that expects something is refused
    // (`notLoaded`). A value too large is refused and the key removed (it is not what the caller
    // meant any more); `refusal` (a keychain's) refuses a change that would change something.
    Outcome set(StoreKind kind, const std::string& key, std::optional<StoreValue> value,
                Expect expect = Expect::anything, const char* refusal = nullptr);
    // A change of `key` refused for `why`: logged by key only, or inside a `Together`, refusing
    // the group.
    static void refuse(const std::string& key, const std::string& why);
    // True when the values are loaded from the disk and the last try to write them did not fail
    // (false: memory only, or tried again).
    bool synchronized();
    // What the library keeps of an earlier version's files before they are imported.
    void setImportRule(void (*rule)(StoreContents& contents));

    // A group: the changes made on this thread while one is alive, kept both or neither. When any
    // of them is refused, every key the group read or changed is removed at its end (laid over
    // the load when it lands), on one line naming the keys. `end` tells whether it was kept; the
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
        const bool outer_;  // opened the group (not inside another)
        bool ended_ = false;
    };

    // True when everything accepted is forced to the disk; false when something is not (logged;
    // tried again later). Waits `kEndPatience` at most.
    bool flush();
    // `then(written)` on the main queue after the values are forced to the disk, or at the
    // latest after `kEndPatience`.
    void whenOnDisk(std::function<void(bool)> then);
    // Commits what is waiting (at most `kEndPatience`; values set before any load are loaded
    // under and written too) and stops the writer's queue. Runs at exit.
    void stop();

    // The directory in force, as a path (`DataDirectory::path`).
    std::string directoryPath();
    // `DataDirectory::set`: what was accepted for a loaded directory is written first (at most
    // `kEndPatience`), what could not be is named; one never loaded is dropped untouched.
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
