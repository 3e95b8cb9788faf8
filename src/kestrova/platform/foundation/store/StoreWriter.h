#pragma once
// The one owner of what outlives the process: the only copy of the values, the data directory in
// force, the only user of the SQLite connection (`StoreDatabase`), on its own queue; `UserDefaults`
// and `Keychain` are its views. Its rules: docs/storage.md.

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
    static constexpr std::chrono::milliseconds kEndPatience{1000};  // every wait for the disk
    // The largest value a store keeps (key and value): the stores hold short texts.
    static constexpr std::size_t kValueLimit = 64 * 1024;

    static StoreWriter& shared();

    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Has the directory in force read on the writer's queue (once), then runs `then` later on the
    // main queue, in order. A try that meets another process's lock or a failing disk is made
    // again (`loadTrouble` says why); a directory refused, or a database that cannot be opened or
    // read, loads empty, and one that can only be read loads its values: each said on one line,
    // and nothing is written there from then on.
    void whenLoaded(std::function<void()> then);
    // A caller that waited `waited` (for the log: "10 s") for a load still being tried: the load
    // lands empty and nothing is written to that directory, said on one line naming it, the
    // cause and what that costs; the loads' answers run. Nothing when no load is under way.
    void goOnWithoutLoad(const std::string& waited);
    bool loaded();  // the values of the directory in force are in memory
    // The host named a directory in this process (`DataDirectory::set`), or a load of the one in
    // force was asked for: the stores' directory is decided, not only a default not yet used.
    bool directoryChosen();

    // The key's value (none: absent); none before the load, logged or refusing the `Together`.
    std::optional<StoreValue> value(StoreKind kind, const std::string& key);

    // What a change asks of the key's stored value, and what came of it.
    enum class Expect { anything, absent, present };
    enum class Outcome { done, unmet, refused, notLoaded };
    // The key set to `value` (none: removed) under the writer's lock; `unmet` (nothing changed)
    // when it holds what `expect` rules out. Before the load one expecting nothing is laid over the
    // load (which cannot undo it), else `notLoaded`. A value too large is refused and the key
    // removed (not what was meant any more); `refusal` (a keychain's) refuses any real change.
    Outcome set(StoreKind kind, const std::string& key, std::optional<StoreValue> value,
                Expect expect = Expect::anything, const char* refusal = nullptr);
    // A change of `key` refused for `why`: logged by key only, or refusing the open `Together`.
    static void refuse(const std::string& key, const std::string& why);
    bool synchronized();  // loaded from the disk, and the last try to write did not fail
    // What the library keeps of an earlier version's files before they are imported.
    void setImportRule(void (*rule)(StoreContents& contents));

    // A group: the changes made on this thread while it lives (inner groups included), kept both
    // or neither: when any is refused, every key it read or changed is removed at its end, on one
    // line naming them. `end` tells whether it was kept (the destructor ends it if not yet).
    class Together {
    public:
        Together();
        ~Together() { (void)end(); }
        Together(const Together&) = delete;
        Together& operator=(const Together&) = delete;
        bool refused() const;  // a change of the group was refused
        [[nodiscard]] bool end();

    private:
        const bool outer_;  // opened the group (not inside another)
        bool ended_ = false;
    };

    // True when everything accepted is on disk (else logged); waits `kEndPatience` at most.
    // `andClose`: the database is closed then (opened again by the next call that needs it).
    bool flush(bool andClose = false);
    // `then(written)` on the main queue once the values are on disk, at most `kEndPatience` later.
    void whenOnDisk(std::function<void(bool)> then);
    // `then(written)` on the main queue once everything accepted until now is on disk in the
    // directory in force, its load asked for and waited for first (tried again as a start's is),
    // or (false) once `patience` has passed, or the directory was set anew and its `set` could not
    // write it. The caller's thread never waits; what was not written yet is still written later.
    void whenStored(std::function<void(bool)> then, std::chrono::milliseconds patience);
    // At exit: commits what is waiting (at most `kEndPatience`), then stops the writer's queue.
    void stop();

    // `DataDirectory::path` and `set`: what was accepted for a loaded directory, or laid over its
    // load under way (a sign-out's), is written first (at most `kEndPatience`), what could not be
    // is named, and its database is closed then (not by the next start's load); one never loaded,
    // and no load asked for with changes, is dropped untouched.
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
