#pragma once
// The one image decoder: a background queue (`SerialQueue`) that makes images from downloaded
// bytes, one at a time in the order given, so that neither the main thread nor the URL session's
// thread ever decodes one (a logo of the caps of ImageDecoder.h takes hundredths of a second, far
// longer than an exchange's own work).
// Each result goes to the main queue once.

#include <cstddef>
#include <functional>
#include <memory>

#include "kestrova/platform/foundation/Data.h"
#include "kestrova/platform/uikit/Geometry.h"

namespace kestrova::platform {

class UIImage;

class ImageDecodeQueue {
public:
    using Done = std::function<void(std::shared_ptr<UIImage>)>;

    // The most encoded bytes that may wait for the decoder; bytes that would take the queue past
    // it are refused (unless nothing waits), as an image would be.
    static constexpr std::size_t maximumWaitingBytes = 16u << 20;

    static ImageDecodeQueue& shared();

    ImageDecodeQueue(const ImageDecodeQueue&) = delete;
    ImageDecodeQueue& operator=(const ImageDecodeQueue&) = delete;

    // Takes `data` to decode, held to fit `fitting` (a box of pixels: `UIImage::fromData`), and
    // returns at once (any thread). When its turn comes, `wanted` is asked on the decoder's
    // thread: false drops the work undecoded. `done` then runs once on the main queue with the
    // image, or none: bytes that are no image or past the caps, work dropped or refused. Once the
    // process has begun to exit, nothing is decoded and `done` is not run.
    void decode(Data data, CGSize fitting, std::function<bool()> wanted, Done done);

    // Test hooks. While held, work waits undecoded (a test can show that nothing else waits for
    // it).
    void holdForTesting(bool held);
    // Work taken and not yet finished (its `done` not yet handed to the main queue).
    std::size_t unfinishedForTesting() const;
    // Whether a test holds the decoder (`holdForTesting`).
    bool heldForTesting() const;

    // Drops the work that waits and takes no more; the decode under way ends unwaited. Runs at
    // exit.
    void stop();

private:
    ImageDecodeQueue();
    ~ImageDecodeQueue() = delete;  // lives until the end of the process; `stop` runs at exit

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova::platform
