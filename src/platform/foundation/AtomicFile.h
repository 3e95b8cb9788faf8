#pragma once
// File helpers for the stores that persist below the data directory (user defaults, keychain,
// device identifier). A write replaces its file atomically: the bytes go to a temporary file in
// the same directory, are flushed to the disk, and only then renamed over the old file, so a crash
// or a full disk at any moment leaves either the old file or the new one, never a mix.

#include <string>

namespace platform {

enum class FileReadStatus { Ok, Absent, Failed };

struct FileReadResult {
    FileReadStatus status = FileReadStatus::Absent;
    std::string bytes;
};

FileReadResult readWholeFile(const std::string& path);

// Creates `path` and its missing parents (like `mkdir -p`), each new one with `mode`. True when
// `path` is a directory afterwards.
bool makeDirectories(const std::string& path, unsigned mode);

// Makes `path` (and missing parents) a directory open to its owner only (0700): one that exists
// with wider permissions is narrowed. False for a symbolic link, a directory owned by someone
// else, or one that cannot be narrowed: nothing private may be written there.
bool makePrivateDirectory(const std::string& path);

// Replaces `path` with `bytes` atomically; the new file has `mode`. False when anything failed,
// in which case the old file (if any) is untouched.
bool writeFileAtomically(const std::string& path, const std::string& bytes, unsigned mode);

// Moves an unreadable file out of the way under a new name beside it ("<path>.corrupt-<time>"),
// never over another file. Returns the new path, or the empty text when it could not be moved.
std::string setFileAside(const std::string& path);

// Removes temporary files that an interrupted `writeFileAtomically` of `path` left behind.
void removeStaleTemporaryFiles(const std::string& path);

// Test hook: while set, `writeFileAtomically` stops just before the rename, as a crash there
// would: the temporary file stays behind, the old file is untouched, and the write reports failure.
void setAtomicWritesInterruptedBeforeRenameForTesting(bool interrupted);

}  // namespace platform
