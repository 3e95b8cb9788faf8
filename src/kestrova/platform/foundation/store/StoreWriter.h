#pragma once
// The one owner of what outlives the process (user defaults, keychain, device identifier): the
// only copy of the values, the data directory in force, and the only user of the SQLite connection
// (`StoreDatabase`), on its own queue. `UserDefaults` and `Keychain` are its views. Its rules (the
// load, groups, batches, faults, the exit, a fork): README.md's "What the library keeps on disk".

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

    // Has the directory in force read on the writer's queue (once), then runs `then` later on the
    // main queue, in the order asked; a refused directory loads empty. `troubled(cause)` runs there
    // when a try of the load fails (it is tried again); the line about it is then the caller's.
    void whenLoaded(std::function<void()> then,
                    std::function<void(const std::string& cause)> troubled = {});
    // True once the values of the directory in force are in memory.
    bool loaded();

    // The key's value (none: absent); none, logged, before the load (inside a `Together`, the
    // group is refused).
    std::optional<StoreValue> value(StoreKind kind, const std::string& key);

    // What a change asks of the key's stored value, and what came of it.
    enum class Expect { anything, absent, present };
    enum class Outcome { done, unmet, refused, notLoaded };
    // The key set to `value` (none: removed), decided under the writer's lock; `unmet` (nothing
    // changed) when it holds what `expect` rules out. Before the load a change expecting nothing
    // is laid over the load; one expecting something is `notLoaded`. A value too large is refused
    // and the key removed (no longer what the caller meant); `refusal` (a keychain's) refuses a
    // change that would change something.
    Outcome set(StoreKind kind, const std::string& key, std::optional<StoreValue> value,
                Expect expect = Expect::anything, const char* refusal = nullptr);
    // A change of `key` refused for `why`: logged by key only, or refusing the open `Together`.
    static void refuse(const std::string& key, const std::string& why);
    // True when loaded from the disk and the last try to write did not fail.
    bool synchronized();
    // What the library keeps of an earlier version's files before they are imported.
    void setImportRule(void (*rule)(StoreContents& contents));

    // A group: the changes made on this thread while one is alive, kept both or neither. When any
    // is refused, every key it read or changed is removed at its end (laid over the load), on one
    // line naming the keys. `end` tells whether it was kept (the destructor ends it if not yet).
    // Groups opened inside one belong to it.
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

    // True when everything accepted is forced to the disk (else logged, tried again later).
    // Waits `kEndPatience` at most.
    bool flush();
    // `then(written)` on the main queue once the values are on disk, at most `kEndPatience` later.
    void whenOnDisk(std::function<void(bool)> then);
    // At exit: commits what is waiting (at most `kEndPatience`), then stops the writer's queue.
    void stop();

    // `DataDirectory::path` and `set`: what was accepted for a loaded directory is written first
    // (at most `kEndPatience`), what could not be is named; one never loaded is dropped untouched.
    std::string directoryPath();
    bool setDirectory(const std::string& path);
    // Asked by `setDirectory` on the main thread: true while a checkout is on screen.
    void setDirectoryInUse(bool (*inUse)());
    // Why the load asked for has not landed yet; empty when it has, or has not failed.
    std::string loadTrouble();

private:
    StoreWriter();
    ~StoreWriter() = delete;  // lives until the end of the process

    struct Impl;
    Impl* impl_;
};

}  // namespace kestrova::platform
