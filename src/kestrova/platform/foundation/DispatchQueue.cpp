/*
 * Hands blocks to the main run loop, whose clock also supplies the time that deadlines are
 * measured from; only the synchronous call waits, and it carries the block's exception back to its
 * caller.
 */
#include "kestrova/platform/foundation/DispatchQueue.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "kestrova/platform/foundation/RunLoop.h"

namespace kestrova::platform {

DispatchTime DispatchTime::now() {
    return {RunLoop::main().now()};
}

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue queue;
    return queue;
}

void DispatchQueue::async(std::function<void()> block) {
    RunLoop::main().enqueue(std::move(block));
}

void DispatchQueue::asyncAfter(DispatchTime deadline, std::function<void()> block) {
    RunLoop::main().schedule(deadline.seconds, std::move(block));
}

void DispatchQueue::sync(const std::function<void()>& block) {
    // Queueing here would wait for the very thread that has to run the block.
    if (RunLoop::main().isMainThread()) {
        block();
        return;
    }
    struct Handover {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr error;
    };
    // Shared ownership keeps the mutex and condition alive while the main thread finishes
    // notifying, even if the waiter has already returned. `block` can be captured by reference
    // because the caller stays here until it has run.
    auto handover = std::make_shared<Handover>();
    RunLoop::main().enqueue([handover, &block] {
        try {
            block();
        } catch (...) {
            handover->error = std::current_exception();
        }
        std::lock_guard lock(handover->mutex);
        handover->finished = true;
        handover->done.notify_all();
    });
    std::unique_lock lock(handover->mutex);
    handover->done.wait(lock, [&] { return handover->finished; });
    if (handover->error) std::rethrow_exception(handover->error);
}

}  // namespace kestrova::platform
