#pragma once
// Small pieces of test set-up that several layers share.

#include <string>

namespace test_support {

// Makes a fresh directory under the system's temporary folder (named after `prefix`), points the
// platform's data directory at it and loads the stores from it (as a start does), so user
// defaults and keychain start empty. Returns "" when the directory could not be made or loaded. The fixture removes it; whatever a fixture left
// is removed when the process ends.
std::string useFreshDataDirectory(const std::string& prefix);

// A fresh directory under the system's temporary folder (named after `prefix`), removed with
// everything in it when this ends, however the test ends. path() is "" when none could be made.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& prefix);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Makes the platform's reachability check answer as given, whatever this machine's network is.
void setReachable(bool reachable);

}  // namespace test_support
