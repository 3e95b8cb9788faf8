#pragma once
// The database as the store writer reaches it: the data directory through its guard (decided once
// per setting), and the one connection, made anew when there is none, when the file was deleted or
// replaced under it (the old connection's log never reaching the new file), or when it could not
// be used and was set aside. One thread uses it at a time: the writer's, in the disk.

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "kestrova/platform/foundation/store/StoreDatabase.h"
#include "kestrova/platform/foundation/store/StoreDirectory.h"

namespace kestrova::platform {

class StoreConnection {
public:
    using Clock = std::chrono::steady_clock;

    // The directory `where` of the setting `generation`, through the guard; null when refused
    // (logged once per directory and reason). Looked up again once deleted.
    std::shared_ptr<const StoreDirectory> directory(std::uint64_t generation,
                                                    const std::string& where);
    // Until when a call waits for another process's lock.
    void waitUntil(Clock::time_point deadline) { deadline_ = deadline; }
    // The connection to the database in `directory`; `whole` is set when the database is new
    // (made, replaced, or set aside and made again), so that every value goes in.
    StoreResult connect(const StoreDirectory& directory, std::uint64_t generation, bool& whole);
    // After a `connect` that succeeded.
    StoreDatabase& database() { return *db_; }
    // The database that cannot be used goes aside, once, owner-only, its side files removed (they
    // belong to it); the next `connect` makes a new one. Logged with the true reason.
    void setAside(const StoreDirectory& directory, const std::string& reason);
    // A connection to another setting's database is let go of.
    void letGoUnless(std::uint64_t generation);
    // In a forked child: the parent's connection is never touched again when a thread was inside
    // it at the fork (`inUse`), and otherwise closed at the next `connect`.
    void forked(bool inUse);

private:
    static int onBusy(void* context, int count);

    std::unique_ptr<StoreDatabase> db_;
    std::uint64_t dbGeneration_ = 0;
    std::unique_ptr<StoreDatabase> inherited_;
    std::shared_ptr<const StoreDirectory> directory_;
    std::uint64_t directoryGeneration_ = 0;
    std::set<std::pair<std::string, std::string>> refusalsLogged_;
    Clock::time_point deadline_;
};

// True when the database, or a side file of one, is in `directory`.
bool databaseIn(const StoreDirectory& directory);
// Set-aside copies may hold a secret of the time they were set aside: they go once the log is
// emptied after a keychain removal.
void removeSetAsideCopies(const StoreDirectory& directory);

}  // namespace kestrova::platform
