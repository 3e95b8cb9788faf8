// The order's tag on the stores' lines ends with the order: a line that took the tag while the
// order was under way, and was held up on its way to standard error, is out before the tag is
// cleared, so no line written after the clear names the order.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "kestrova/platform/foundation/store/StoreDatabase.h"

using namespace kestrova::platform;

namespace {

// The state the kernel gives thread `tid` of this process ('R' running, 'S' asleep in a call that
// waits: a full pipe's write, a held lock).
char threadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    const auto name = stat.rfind(')');  // the name, in brackets, may hold anything
    return name == std::string::npos || name + 2 >= stat.size() ? '?' : stat[name + 2];
}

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
        printerTid = static_cast<pid_t>(::syscall(SYS_gettid));
        storeLog("a line of the order");
        printed = true;
    });
    // The printer waits for room in the pipe, its line formed (a wait that ends on a state the
    // kernel shows, not on a guess of time).
    while (printerTid == 0 || threadState(printerTid) != 'S') std::this_thread::yield();

    std::thread clearer([&] {
        clearerTid = static_cast<pid_t>(::syscall(SYS_gettid));
        setStoreLogTag("");  // the order's screens are let go
        cleared = true;
    });
    // The clear either returns, or waits for the line still on its way out.
    while (!cleared && (clearerTid == 0 || threadState(clearerTid) != 'S')) {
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
