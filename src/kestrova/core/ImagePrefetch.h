#pragma once
// Images fetched before the views that show them ask: the logos whose addresses come in the
// session's reply are downloaded while the rest of the start runs, so that they are here when the
// payment screen is pushed.
//
// A prefetch keeps bytes only: nothing is decoded until a view asks for the image (`loadImage`),
// which then decodes them as it would its own download, at its own slot's size, and drops them
// undecoded when the view has gone meanwhile. A view that asks for an address whose prefetch is
// still downloading joins that download instead of sending a request of its own. Each download is
// an image download like any other: one of the six at once (`ImageTurn`), with the images' bounds
// of time and bytes.
//
// The bytes live as long as their prefetch: its owner (the checkout's screens, or the start until
// it pushes them) lets it go, or cancels it, and whatever it still downloads is cancelled and
// whatever it holds is dropped. All prefetches together hold at most `kPrefetchedImageBytes`; an
// image past that is handed to the views waiting for it and then dropped, and a later view
// downloads it itself.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/Data.h"

namespace kestrova {

// As much as the image decoder lets wait: a few dozen logos as services ship them.
inline constexpr std::size_t kPrefetchedImageBytes = 16u << 20;

class ImagePrefetch {
public:
    // Starts downloading the https addresses of `addresses` in the order given, each text once;
    // skips what no view would download (clear text, no image address) and what the image cache
    // already holds.
    explicit ImagePrefetch(const std::vector<std::string>& addresses);
    // Cancels and drops (`cancel`).
    ~ImagePrefetch();
    ImagePrefetch(const ImagePrefetch&) = delete;
    ImagePrefetch& operator=(const ImagePrefetch&) = delete;

    // Cancels the downloads still under way and drops the bytes held; a view waiting for one of
    // them is told the download failed. Later calls do nothing. Main thread.
    void cancel();

    // Addresses prefetched (downloading or held) by all prefetches alive, and the bytes they hold
    // (tests).
    static std::size_t addressesForTesting();
    static std::size_t heldBytesForTesting();

    struct Entry;

private:
    std::vector<std::shared_ptr<Entry>> entries_;
};

// A view's share of a prefetch: `deliver` gets the bytes (its own copy) or, when the download
// failed or was cancelled, none and `failed`. `wanted` false: the view has gone or asked for
// another image, and nothing is delivered.
struct PrefetchWaiter {
    std::function<bool()> wanted;
    std::function<void(std::optional<platform::Data> bytes, bool failed)> deliver;
};

// Joins the prefetch of `address` (the text exactly as given): `waiter` gets its bytes at once
// when they are here (on this thread), or from the download's end (on the session's thread).
// False, and nothing done, when no prefetch holds or downloads the address.
bool joinImagePrefetch(const std::string& address, PrefetchWaiter waiter);

}  // namespace kestrova
