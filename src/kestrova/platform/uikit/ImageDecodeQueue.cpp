#include "kestrova/platform/uikit/ImageDecodeQueue.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/uikit/UIImage.h"

namespace kestrova::platform {

namespace {

struct Job {
    Data data;
    std::function<bool()> wanted;
    ImageDecodeQueue::Done done;
};

void reply(ImageDecodeQueue::Done done, std::shared_ptr<UIImage> image) {
    DispatchQueue::main().async(
        [done = std::move(done), image = std::move(image)]() mutable { done(std::move(image)); });
}

}  // namespace

struct ImageDecodeQueue::Impl {
    mutable std::mutex mutex;
    std::condition_variable work;
    std::deque<Job> waiting;
    std::size_t waitingBytes = 0;
    bool busy = false;
    bool held = false;
    bool stopping = false;
    std::thread thread;

    void run() {
        std::unique_lock lock(mutex);
        while (true) {
            work.wait(lock, [&] { return stopping || (!held && !waiting.empty()); });
            if (stopping) break;
            Job job = std::move(waiting.front());
            waiting.pop_front();
            waitingBytes -= job.data.size();
            busy = true;
            lock.unlock();
            std::shared_ptr<UIImage> image;
            if (!job.wanted || job.wanted()) image = UIImage::fromData(job.data);
            job.data = Data();
            job.wanted = nullptr;
            reply(std::move(job.done), std::move(image));
            lock.lock();
            busy = false;
        }
    }
};

ImageDecodeQueue& ImageDecodeQueue::shared() {
    // Never destroyed: a download may still hand over bytes while static objects are destroyed.
    static ImageDecodeQueue* queue = [] {
        auto* made = new ImageDecodeQueue();
        std::atexit([] { ImageDecodeQueue::shared().stop(); });
        return made;
    }();
    return *queue;
}

ImageDecodeQueue::ImageDecodeQueue() : impl_(std::make_unique<Impl>()) {}

void ImageDecodeQueue::decode(Data data, std::function<bool()> wanted, Done done) {
    if (!done) return;
    std::unique_lock lock(impl_->mutex);
    if (impl_->stopping) return;
    if (!impl_->waiting.empty() && impl_->waitingBytes + data.size() > maximumWaitingBytes) {
        lock.unlock();
        reply(std::move(done), nullptr);
        return;
    }
    impl_->waitingBytes += data.size();
    impl_->waiting.push_back(Job{std::move(data), std::move(wanted), std::move(done)});
    // One of the few threads the platform starts (the URL session's, the stores' writer and
    // this decoder).
    if (!impl_->thread.joinable())
        impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    impl_->work.notify_one();
}

void ImageDecodeQueue::holdForTesting(bool held) {
    std::lock_guard lock(impl_->mutex);
    impl_->held = held;
    impl_->work.notify_one();
}

std::size_t ImageDecodeQueue::unfinishedForTesting() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->waiting.size() + (impl_->busy ? 1 : 0);
}

void ImageDecodeQueue::stop() {
    std::unique_lock lock(impl_->mutex);
    impl_->stopping = true;
    impl_->work.notify_one();
    std::thread thread = std::move(impl_->thread);
    std::deque<Job> dropped;
    dropped.swap(impl_->waiting);
    impl_->waitingBytes = 0;
    lock.unlock();
    if (thread.joinable()) thread.join();
}

}  // namespace kestrova::platform
