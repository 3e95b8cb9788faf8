// The order's tag on the stores' lines ends with the order: a line that took the tag while the
// order was under way, and was held up on its way to standard error, is out before the tag is
// cleared, so no line written after the clear names the order.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>

#include "kestrova/platform/foundation/store/StoreDatabase.h"
#include "support/ThreadState.h"

using namespace kestrova::platform;

namespace {

// Standard error into a pipe that is full until `drain` reads it.
class FullStandardError {
public:
    FullStandardError() {
        if (::pipe2(fds_, O_NONBLOCK) != 0) return;
        const std::string page(4096, 'x');
        while (::write(fds_[1], page.data(), page.size()) > 0) {
        }
        while (::write(fds_[1], "x", 1) > 0) {
        }
        ::fcntl(fds_[1], F_SETFL, 0);  // a writer now waits for room
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fds_[1], STDERR_FILENO);
    }
    ~FullStandardError() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
        for (int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
    }
    bool ready() const { return saved_ >= 0; }
    // What the pipe holds past its filling, read until `done` says the writers have finished.
    std::string drain(const std::function<bool()>& done) {
        std::string got;
        char buffer[4096];
        for (bool last = false; !last;) {
            last = done();  // once they are done, one more read takes what they wrote
            for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;)
                got.append(buffer, n);
            if (!last) std::this_thread::yield();
        }
        got.erase(0, std::min(got.find_first_not_of('x'), got.size()));  // the filling
        return got;
    }

private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
};

TEST(StoreLogTagTest, ALineHeldUpOnItsWayOutIsOutBeforeTheOrdersTagIsCleared) {
    FullStandardError standardError;
    ASSERT_TRUE(standardError.ready());
    setStoreLogTag(" [tran_id TAG-1]");  // an order under way

    std::atomic<pid_t> printerTid{0}, clearerTid{0};
    std::atomic<bool> printed{false}, cleared{false};
    std::thread printer([&] {
        printerTid = test_support::currentThreadId();
        storeLog("a line of the order");
        printed = true;
    });
    // The printer waits for room in the pipe, its line formed (a wait that ends on a state the
    // kernel shows, not on a guess of time).
    while (printerTid == 0) std::this_thread::yield();
    test_support::waitUntilAsleep(printerTid);

    std::thread clearer([&] {
        clearerTid = test_support::currentThreadId();
        setStoreLogTag("");  // the order's screens are let go
        cleared = true;
    });
    // The clear either returns, or waits for the line still on its way out.
    while (!cleared && (clearerTid == 0 || test_support::threadState(clearerTid) != 'S')) {
        std::this_thread::yield();
    }
    const bool clearedWhileTheLineWasHeldUp = cleared;

    const std::string out = standardError.drain([&] { return printed && cleared; });
    printer.join();
    clearer.join();
    EXPECT_NE(out.find("Kestrova storage: a line of the order [tran_id TAG-1]"), std::string::npos)
        << out;
    EXPECT_FALSE(clearedWhileTheLineWasHeldUp)
        << "the order's tag was cleared while a line naming it was still to be written: " << out;
}

}  // namespace
