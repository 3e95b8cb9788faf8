#pragma once
// Where the platform stand-in keeps what outlives the process: the user-defaults store, the
// keychain and the device's vendor identifier, each in its own file below one directory.

#include <cstdint>
#include <string>

namespace platform {

class DataDirectory {
public:
    // The directory in force: the one given to `set`, else `$XDG_DATA_HOME/kestrova` (when that
    // variable holds an absolute path), else `~/.local/share/kestrova`. It is created on the first
    // write, with permissions for its owner only.
    static std::string path();

    // Points the stores at another directory (tests use a fresh temporary one); the empty text
    // returns to the default. Every call, even with the same path, makes the user-defaults store,
    // the keychain and the device identifier reopen from disk at their next use.
    static void set(const std::string& path);

    // Changes at every `set`; the stores compare it to know when to reopen.
    static std::uint64_t generation();
};

}  // namespace platform
