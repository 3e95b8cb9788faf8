#pragma once
// Where the platform stand-in keeps what outlives the process: the user-defaults store, the
// keychain and the device's vendor identifier, in one SQLite database in one directory.

#include <cstdint>
#include <memory>
#include <string>

namespace kestrova::platform {

class StoreDirectory;

class DataDirectory {
public:
    // The directory in force: the one given to `set`, else `$XDG_DATA_HOME/kestrova` (when that
    // variable holds an absolute path), else `~/.local/share/kestrova`.
    static std::string path();

    // The guard every store goes through: the directory in force, created if absent, narrowed
    // to its owner (0700) and held open. Null when it is refused: a symbolic link, not a
    // directory, owned by another user, not writable by its owner (never widened), or
    // impossible to create or narrow. A refusal is logged
    // once (the directory and the reason); a refused store keeps its values in memory only and
    // reads nothing from the disk. Decided once per `set`.
    static std::shared_ptr<const StoreDirectory> open();
    // Logs a refused directory below the data directory (the keychain's), once per reason.
    static void logRefusal(const std::string& path, const std::string& reason);

    // Points the stores at another directory (tests use a fresh temporary one); the empty text
    // returns to the default. What was accepted for the old directory is written first. Every
    // call, even with the same path, makes the user-defaults store, the keychain and the device
    // identifier reopen from disk at their next use.
    static void set(const std::string& path);

    // Changes at every `set`; the stores compare it to know when to reopen.
    static std::uint64_t generation();
};

}  // namespace kestrova::platform
