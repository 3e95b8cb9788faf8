#pragma once
// Extra trust anchors (certificates in PEM files) for the HTTP client: the one place that reads
// them, so that every load (data tasks, web pages) trusts exactly the same authorities.
//
// A file is accepted only when it is a regular file of at most 4 MiB (not a directory, FIFO or
// device, which may never answer or never end) that can be read, holds at least one certificate,
// and every PEM block in it is a well-formed certificate; text between blocks (comments) is
// allowed. Anything else is refused with a message naming the file and the reason, so that a bad
// file never silently hides the certificates after it.

#include <memory>
#include <string>
#include <vector>

namespace platform {

// A CA bundle for curl: the system's roots followed by the extra anchors, written to a private
// file (named by its content) that goes with the last holder.
class TrustBundle {
public:
    ~TrustBundle();
    TrustBundle(const TrustBundle&) = delete;
    TrustBundle& operator=(const TrustBundle&) = delete;

    // The bundle's file; empty when no private file could be made (then use `pem()`).
    const std::string& path() const { return path_; }
    const std::string& pem() const { return pem_; }

private:
    friend struct TrustAnchorLoader;
    TrustBundle() = default;
    std::string path_;
    std::string pem_;
};

struct TrustAnchorLoader {
    struct Result {
        // The bundle to use; none (with an empty error) for an empty list: the system's roots alone.
        std::shared_ptr<const TrustBundle> bundle;
        // Why the list was refused; empty when it was accepted.
        std::string error;
        bool ok() const { return error.empty(); }
    };
    // Reads and checks every file; the first refused one refuses the list.
    static Result load(const std::vector<std::string>& pemPaths);
};

}  // namespace platform
