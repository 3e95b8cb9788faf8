#pragma once
// The host's view of the directory in force for what outlives the process (`StoreWriter`'s).

#include <string>

namespace kestrova::platform {

class DataDirectory {
public:
    // The directory in force: the one given to `set`, else `defaultDataPath()`.
    static std::string path();

    // Points the stores at another directory ("" is the default), on the main thread, before a
    // start or after a checkout's end (while one is on screen: refused, false, logged). What was
    // accepted for the old one is written first; every call, even with the same path, reads the
    // directory again; one the guard (`StoreDirectory`) refuses leaves the values in memory only.
    static bool set(const std::string& path);
};

}  // namespace kestrova::platform
