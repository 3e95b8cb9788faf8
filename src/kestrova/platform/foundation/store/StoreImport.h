#pragma once
// The files an earlier version kept the stores in ("UserDefaults.json", "Keychain/keychain.json"
// and "identifierForVendor" in the data directory): read once into the database, then removed.
// Kept apart so that a release that no longer meets such files can delete it whole.

#include "kestrova/platform/foundation/store/StoreDatabase.h"

namespace kestrova::platform {

struct EarlierFiles {
    bool found = false;      // any of the files is there
    StoreContents contents;  // what could be read of them (an unreadable file gives nothing)
};

EarlierFiles readEarlierFiles(const StoreDirectory& directory);
// After their values are committed: the files go (and the keychain's folder, once empty).
void removeEarlierFiles(const StoreDirectory& directory);

}  // namespace kestrova::platform
