#include "kestrova/platform/foundation/Timer.h"

#include <cmath>

#include "kestrova/platform/foundation/ThreadCheck.h"

namespace kestrova::platform {

namespace {
// A tiny floor keeps a zero interval from turning a repeating timer into a busy loop.
constexpr double kMinimumInterval = 0.0001;
}  // namespace

Timer::Timer(double interval, bool repeats, Block block)
    : interval_(interval > kMinimumInterval ? interval : kMinimumInterval),
      repeats_(repeats),
      block_(std::move(block)) {}

Timer::~Timer() {
    if (pending_ != 0) RunLoop::main().cancel(pending_);
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    assertMainThread("Timer::scheduledTimer");
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(block)));
    timer->fireDate_ = RunLoop::main().now() + timer->interval_;
    timer->arm();
    return timer;
}

void Timer::arm() {
    // The run loop keeps the timer alive through this block until it fires or is invalidated.
    auto self = shared_from_this();
    pending_ = RunLoop::main().schedule(fireDate_, [self] { self->onDue(); });
}

void Timer::onDue() {
    pending_ = 0;
    if (!valid_) return;
    if (repeats_) {
        // Coalesce: the next fire is the first multiple of the interval after now.
        double now = RunLoop::main().now();
        double next = fireDate_ + interval_;
        if (next <= now) next += std::floor((now - next) / interval_ + 1) * interval_;
        fireDate_ = next;
    }
    auto keepAlive = shared_from_this();
    auto block = block_;  // the block may invalidate the timer, which drops block_
    block(*this);
    if (!repeats_) {
        invalidate();
    } else if (valid_ && pending_ == 0) {
        arm();
    }
}

void Timer::fire() {
    assertMainThread("Timer::fire");
    if (!valid_) return;
    auto keepAlive = shared_from_this();
    auto block = block_;
    block(*this);
    if (!repeats_) invalidate();
}

void Timer::invalidate() {
    assertMainThread("Timer::invalidate");
    if (!valid_) return;
    auto keepAlive = weak_from_this().lock();  // cancelling drops the run loop's reference
    valid_ = false;
    if (pending_ != 0) {
        auto id = pending_;
        pending_ = 0;
        RunLoop::main().cancel(id);  // drops the run loop's reference
    }
    block_ = nullptr;
}

}  // namespace kestrova::platform
