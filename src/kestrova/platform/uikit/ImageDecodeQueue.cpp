#include "kestrova/platform/uikit/ImageDecodeQueue.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/SerialQueue.h"
#include "kestrova/platform/uikit/UIImage.h"

namespace kestrova::platform {

namespace {

struct Job {
    Data data;
    CGSize fitting;
    std::function<bool()> wanted;
    ImageDecodeQueue::Done done;
};

void reply(ImageDecodeQueue::Done done, std::shared_ptr<UIImage> image) {
    DispatchQueue::main().async(
        [done = std::move(done), image = std::move(image)]() mutable { done(std::move(image)); });
}

}  // namespace

struct ImageDecodeQueue::Impl {
    SerialQueue queue{"image decoder", SerialQueue::StopAtExit::yes};
    mutable std::mutex mutex;
    std::size_t waiting = 0;       // work not yet taken by the decoder
    std::size_t waitingBytes = 0;  // its bytes
    std::size_t unfinished = 0;    // work taken and its `done` not yet handed on
    bool held = false;             // by a test

    void run(Job& job) {
        // Below the main thread and the network's, as the platform runs image work at a utility
        // quality of service: a logo decoded while a screen is being built or an exchange read
        // takes the core only when they leave it free (on a busy phone's few cores, the screen
        // first). Once per thread (a forked child's queue has a thread of its own).
        static thread_local bool lowered = false;
        if (!lowered) {
            lowered = true;
            (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
        }
        {
            std::lock_guard lock(mutex);
            --waiting;
            waitingBytes -= job.data.size();
        }
        std::shared_ptr<UIImage> image;
        if (!job.wanted || job.wanted()) image = UIImage::fromData(job.data, job.fitting);
        job.data = Data();
        job.wanted = nullptr;
        // Handed on and no longer counted in one step: a result that the main queue has run is
        // never still counted here (the count once lagged behind it while this thread waited).
        std::lock_guard lock(mutex);
        reply(std::move(job.done), std::move(image));
        --unfinished;
    }
};

ImageDecodeQueue& ImageDecodeQueue::shared() {
    // Never destroyed: a download may still hand over bytes while static objects are destroyed
    // (its queue stops at exit).
    static ImageDecodeQueue* queue = new ImageDecodeQueue();
    return *queue;
}

ImageDecodeQueue::ImageDecodeQueue() : impl_(std::make_unique<Impl>()) {}

void ImageDecodeQueue::decode(Data data, CGSize fitting, std::function<bool()> wanted, Done done) {
    if (!done) return;
    std::unique_lock lock(impl_->mutex);
    if (impl_->waiting > 0 && impl_->waitingBytes + data.size() > maximumWaitingBytes) {
        lock.unlock();
        reply(std::move(done), nullptr);
        return;
    }
    ++impl_->waiting;
    impl_->waitingBytes += data.size();
    ++impl_->unfinished;
    lock.unlock();
    auto job =
        std::make_shared<Job>(Job{std::move(data), fitting, std::move(wanted), std::move(done)});
    impl_->queue.post([impl = impl_.get(), job] { impl->run(*job); });
}

void ImageDecodeQueue::holdForTesting(bool held) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->held = held;
    }
    impl_->queue.holdForTesting(held);
}

bool ImageDecodeQueue::heldForTesting() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->held;
}

std::size_t ImageDecodeQueue::unfinishedForTesting() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->unfinished;
}

void ImageDecodeQueue::stop() {
    impl_->queue.stop();
}

}  // namespace kestrova::platform
