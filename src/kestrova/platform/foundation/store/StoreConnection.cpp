/*
 * Keeps one database connection across calls and replaces it when it no longer fits. `directory`
 * and `connect` each remember the generation they last served, so a new setting makes both start
 * afresh, while a repeated one reuses what is there. A caller sets the deadline with `waitUntil`
 * first, since both the busy handler and the retry loop in `connect` stop at it, then passes the
 * directory it got, if not null, to `connect`.
 */
#include "kestrova/platform/foundation/store/StoreConnection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace kestrova::platform {

void removeSetAsideCopies(const StoreDirectory& directory) {
    for (const char* below : {".", "Keychain"}) {
        const int fd = ::openat(directory.descriptor(), below,
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!listing) {
            // `fdopendir` takes over the descriptor only when it succeeds; after a failure it must
            // be closed here.
            if (fd >= 0) ::close(fd);
            continue;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            if (std::string(entry->d_name).find(".corrupt-") != std::string::npos) {
                names.emplace_back(entry->d_name);
            }
        }
        // The names are gathered first so that the directory is not changed by these deletions
        // while it is being read.
        for (const auto& name : names) ::unlinkat(::dirfd(listing), name.c_str(), 0);
        ::closedir(listing);
    }
}

// A side file alone counts, and so does a symbolic link, which is not followed.
bool databaseIn(const StoreDirectory& directory) {
    const std::string name = StoreDatabase::kFileName;
    struct stat st {};
    for (const std::string& file : {name, name + "-wal", name + "-shm"}) {
        if (::fstatat(directory.descriptor(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            return true;
        }
    }
    return false;
}

int StoreConnection::onBusy(void* context, int) {
    auto* self = static_cast<StoreConnection*>(context);
    const auto now = Clock::now();
    // Zero makes SQLite give up with a busy error, nonzero makes it try again. With 1 ms left the
    // sleep asked for is 1 ms, not 2, and the next call returns 0.
    if (now >= self->deadline_) return 0;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(2), self->deadline_ - now));
    return 1;
}

std::shared_ptr<const StoreDirectory> StoreConnection::directory(std::uint64_t generation,
                                                                 const std::string& where) {
    // A refusal is remembered as well: null with the same generation is returned without another
    // look, while a directory that was opened and then removed is looked up again.
    if (directoryGeneration_ == generation && !(directory_ && directory_->removed())) {
        return directory_;
    }
    std::string reason;
    directory_ = StoreDirectory::open(where, reason);
    directoryGeneration_ = generation;
    if (!directory_ && refusalsLogged_.emplace(where, reason).second) {
        std::fprintf(stderr,
                     "Kestrova storage: refused the directory %s: it %s. Nothing is read from it "
                     "or written to it; what would be stored there is kept in memory only\n",
                     where.c_str(), reason.c_str());
    }
    return directory_;
}

void StoreConnection::setAside(const StoreDirectory& where, const std::string& reason) {
    db_.reset();
    const std::string aside = where.setAside(StoreDatabase::kFileName);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        ::unlinkat(where.descriptor(), (std::string(StoreDatabase::kFileName) + suffix).c_str(), 0);
    }
    std::fprintf(stderr,
                 "Kestrova storage: the database %s/%s could not be used: %s; %s, and a new "
                 "one is made with the values in memory\n",
                 where.path().c_str(), StoreDatabase::kFileName, reason.c_str(),
                 aside.empty() ? "it is removed" : ("it is kept as " + aside).c_str());
}

StoreResult StoreConnection::connect(const StoreDirectory& where, std::uint64_t generation,
                                     bool& whole) {
    inherited_.reset();  // the parent's, after a fork: nothing of it was in use at the fork
    if (db_ && dbGeneration_ == generation) {
        if (db_->stillInPlace()) return {};
        std::fprintf(stderr,
                     "Kestrova storage: the database was deleted or replaced; the values are "
                     "written whole into the one in its place\n");
        db_->abandon();
        whole = true;
    }
    db_.reset();
    struct stat st {};
    if (::fstatat(where.descriptor(), StoreDatabase::kFileName, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_size == 0) {
        whole = true;  // a new database
    }
    StoreResult result;
    // At most two rounds: an unusable database is set aside in the first and a new one opened in
    // the second; if that is unusable too, its fault is returned.
    for (bool setAsideOnce = false;; setAsideOnce = true) {
        db_ = StoreDatabase::open(where, onBusy, this, result);
        // Two processes making the database at once: turning on its log can be refused
        // without a wait (SQLite avoids a deadlock there); tried again until the deadline.
        while (!db_ && result.fault == StoreFault::busy && Clock::now() < deadline_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            db_ = StoreDatabase::open(where, onBusy, this, result);
        }
        if (db_ || result.fault != StoreFault::unusable || setAsideOnce) break;
        setAside(where, result.reason);
        whole = true;
    }
    if (db_) dbGeneration_ = generation;
    return result;
}

void StoreConnection::letGoUnless(std::uint64_t generation) {
    if (db_ && dbGeneration_ != generation) db_.reset();
}

void StoreConnection::forked(bool inUse) {
    // `release` drops the pointers without running the destructors, which would touch a connection
    // that a thread was using at the fork.
    if (inUse) {
        (void)db_.release();
        (void)inherited_.release();
    } else if (db_) {
        // With `db_` now empty, the next `connect` opens a connection of the child's own.
        inherited_ = std::move(db_);
    }
}

}  // namespace kestrova::platform
