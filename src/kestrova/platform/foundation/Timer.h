#pragma once
// Timers on the main run loop. A scheduled timer is kept by the run loop until it is invalidated
// (or, when it does not repeat, until it fired). A timer never owns its target: the target form
// holds it weakly, and a timer whose target is gone invalidates itself at its next fire.

#include <functional>
#include <memory>

#include "kestrova/platform/foundation/RunLoop.h"

namespace kestrova::platform {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // First fire at now + interval; a repeating timer then fires every `interval` seconds. When the
    // main thread falls behind, missed fires coalesce into one.
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);

    // Target-action form: calls `(target->*action)(timer)` while the target lives.
    template <class T>
    static std::shared_ptr<Timer> scheduledTimer(double interval, const std::shared_ptr<T>& target,
                                                 void (T::*action)(Timer&), bool repeats) {
        std::weak_ptr<T> weak = target;
        return scheduledTimer(interval, repeats, [weak, action](Timer& t) {
            if (auto strong = weak.lock()) {
                ((*strong).*action)(t);
            } else {
                t.invalidate();
            }
        });
    }

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    void invalidate();
    bool isValid() const { return valid_; }
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Seconds on the run loop's clock at which the timer fires next.
    double fireDate() const { return fireDate_; }
    // Fires now, outside the schedule; a non-repeating timer is invalidated by it.
    void fire();

private:
    Timer(double interval, bool repeats, Block block);
    void arm();
    void onDue();

    double interval_;
    bool repeats_;
    Block block_;
    bool valid_ = true;
    double fireDate_ = 0;
    RunLoop::TimedId pending_ = 0;
};

}  // namespace kestrova::platform
