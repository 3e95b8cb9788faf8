/*
 * Forwards both calls to the one shared `StoreWriter`, which holds the directory; no copy is kept
 * here.
 */
#include "kestrova/platform/foundation/store/DataDirectory.h"

#include "kestrova/platform/foundation/store/StoreWriter.h"

namespace kestrova::platform {

std::string DataDirectory::path() {
    return StoreWriter::shared().directoryPath();
}

void DataDirectory::set(const std::string& path) {
    StoreWriter::shared().setDirectory(path);
}

}  // namespace kestrova::platform
