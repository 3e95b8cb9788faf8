#pragma once
// Extra trust anchors (certificates in PEM files) for the HTTP client: the one place that reads
// them, so that every load (data tasks, web pages) trusts exactly the same authorities.
//
// A file is accepted only when it is a regular file of at most 4 MiB (not a directory, FIFO or
// device, which may never answer or never end) that can be read, holds at least one certificate,
// and every PEM block in it is a well-formed certificate; text between blocks (comments) is
// allowed. Anything else is refused with a message naming the file and the reason, so that a bad
// file never silently hides the certificates after it.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
struct x509_store_st;

namespace kestrova::platform {

struct SystemRoots;

// What TLS peers are verified against while extra anchors are set: the system's roots, read once
// and kept parsed, and the anchors. Nothing is written to disk.
class TrustBundle {
public:
    ~TrustBundle();
    TrustBundle(const TrustBundle&) = delete;
    TrustBundle& operator=(const TrustBundle&) = delete;

    // The extra anchors alone, as PEM text: curl's in-memory CA bundle. It also keeps connections
    // and TLS sessions made under other anchors apart from this trust's.
    const std::string& anchorsPEM() const { return pem_; }
    // Has a new TLS context verify against the system's roots and the anchors: one store, built
    // once and shared by every context (curl makes a context per connection, and adding a few
    // hundred roots to each, one by one, cost every new connection a millisecond).
    void useIn(SSL_CTX* context) const;
    // The certificates trusted: the system's roots and the anchors.
    std::size_t certificateCount() const;

private:
    friend struct TrustAnchorLoader;
    TrustBundle() = default;
    std::shared_ptr<const SystemRoots> roots_;
    std::string pem_;
    std::size_t anchors_ = 0;
    // The roots and the anchors, with the flags curl gives a store it fills; none when it could
    // not be built (each context then gets the roots added, and the anchors from curl).
    std::unique_ptr<x509_store_st, void (*)(x509_store_st*)> store_{nullptr, nullptr};
};

struct TrustAnchorLoader {
    struct Result {
        // The bundle to use; none (with an empty error) for an empty list: the system's roots
        // alone.
        std::shared_ptr<const TrustBundle> bundle;
        // Why the list was refused; empty when it was accepted.
        std::string error;
        bool ok() const { return error.empty(); }
    };
    // Reads and checks every file; the first refused one refuses the list.
    static Result load(const std::vector<std::string>& pemPaths);
};

}  // namespace kestrova::platform
