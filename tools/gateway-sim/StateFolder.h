#pragma once

// The simulator's state folder (SimulatorConfig::stateDirectory) and the files in it: made 0700
// when missing, narrowed to its owner when open to others, refused when it is a symbolic link,
// not a folder, or another user's. Everything in it is opened through the folder's descriptor
// without following a link, so what was checked is what is used, and nothing is written through a
// folder before it has passed.

#include <sys/types.h>

#include <optional>
#include <string>

namespace gateway_sim::detail {

class StateFolder {
public:
    // Throws std::runtime_error saying why the folder is refused.
    explicit StateFolder(std::string path);
    ~StateFolder();
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    // The folder as opened and checked, for opening what is in it (openat).
    int descriptor() const { return fd_; }
    std::string pathOf(const char* name) const { return path_ + "/" + name; }

    // The file's text; none when it does not exist. Refused (thrown) when it is a symbolic link,
    // not a regular file, another user's, open to others than its owner or larger than
    // `maximumBytes`.
    std::optional<std::string> read(const char* name, off_t maximumBytes) const;
    // Puts `text` in the file, 0600, whole or not at all: made beside it, then linked in place
    // (false when the file exists by then: another simulator made it first) or renamed over it.
    bool write(const char* name, const std::string& text, bool replace) const;

    [[noreturn]] void refuse(const std::string& why) const;

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace gateway_sim::detail
