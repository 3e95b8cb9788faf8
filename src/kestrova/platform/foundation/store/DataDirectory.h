#pragma once
// Where the platform stand-in keeps what outlives the process: the user-defaults store, the
// keychain and the device's vendor identifier, in one SQLite database in one directory. The
// store writer (`StoreWriter`) holds which directory is in force; this is the host's view of it.

#include <string>

namespace kestrova::platform {

class DataDirectory {
public:
    // The directory in force: the one given to `set`, else `$XDG_DATA_HOME/kestrova` (when that
    // variable holds an absolute path), else `~/.local/share/kestrova`.
    static std::string path();

    // Points the stores at another directory (tests use a fresh temporary one); the empty text
    // returns to the default. Called on the main thread, before a start or once a checkout has
    // ended: while a checkout is on screen it is refused (false, and a line on standard error),
    // and the checkout keeps the stores it started with. What was accepted for the old directory
    // is written first. Every call, even with the same path, makes the stores read the directory
    // again (on the store writer's thread). The directory passes a guard first: a symbolic link,
    // not a directory, another user's, or one its owner cannot write is refused (logged once),
    // and the stores then keep their values in memory only; one of ours open to others is
    // narrowed to 0700.
    static bool set(const std::string& path);
};

}  // namespace kestrova::platform
