#pragma once
// Grand-Central-Dispatch-style queues over the main run loop.

#include <functional>

namespace kestrova::platform {

// A point in time on the main run loop's clock, in seconds: `DispatchTime::now() + 3.0`.
struct DispatchTime {
    double seconds = 0;
    static DispatchTime now();
    friend DispatchTime operator+(DispatchTime t, double s) { return {t.seconds + s}; }
};

class DispatchQueue {
public:
    static DispatchQueue& main();

    // Runs `block` on the main thread after the current call returns, in FIFO order. Any thread.
    void async(std::function<void()> block);
    // Runs `block` on the main thread once the clock reaches `deadline`.
    void asyncAfter(DispatchTime deadline, std::function<void()> block);
    // Runs `block` on the main thread and waits for it. On the main thread it runs inline (never a
    // deadlock); from another thread it waits until the main thread has run it.
    void sync(const std::function<void()>& block);

private:
    DispatchQueue() = default;
};

}  // namespace kestrova::platform
