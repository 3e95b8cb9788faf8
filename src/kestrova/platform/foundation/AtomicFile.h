#pragma once
// Plain file helpers: reading a whole file, making a directory path. The stores below the data
// directory go through the stores' `StoreDirectory`, which writes atomically and refuses what it
// must not follow; this file keeps the test hook that cuts those writes short.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrova::platform {

enum class FileReadStatus { Ok, Absent, Failed, Refused };

struct FileReadResult {
    FileReadStatus status = FileReadStatus::Absent;
    std::string bytes;
    std::string reason;  // for Failed and Refused: why, for the log
};

FileReadResult readWholeFile(const std::string& path);
// Appends what is left to read from `fd`, reading no further once `bytes` holds more than `limit`
// bytes (a device may never end); false (and `bytes` emptied) on a read error, with errno set.
bool readToEnd(int fd, std::string& bytes, std::size_t limit = SIZE_MAX);
// "dir" for "dir/name", "." for "name", "/" for "/name".
std::string parentDirectoryOf(const std::string& path);

// Creates `path` and its missing parents (like `mkdir -p`), each new one with `mode`. True when
// `path` is a directory afterwards.
bool makeDirectories(const std::string& path, unsigned mode);

// Test hook: while set, an atomic write stops just before the rename, as a crash there would:
// the temporary file stays behind, the old file is untouched, and the write reports failure.
void setAtomicWritesInterruptedBeforeRenameForTesting(bool interrupted);
bool atomicWritesInterruptedBeforeRename();

}  // namespace kestrova::platform
