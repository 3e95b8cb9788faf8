#pragma once
// Small pieces of test set-up that several layers share.

#include <string>

namespace test_support {

// Makes a fresh directory under the system's temporary folder (named after `prefix`) and points the
// platform's data directory at it, so user defaults, keychain and device identifier start empty.
// Returns "" when the directory could not be made.
std::string useFreshDataDirectory(const std::string& prefix);

// Makes the platform's reachability check answer as given, whatever this machine's network is.
void setReachable(bool reachable);

}  // namespace test_support
