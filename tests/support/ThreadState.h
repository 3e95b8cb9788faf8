#pragma once
// Whether another thread of this process has come to a wait, as the kernel shows it: a test that
// needs a thread to be waiting (in a lock, a condition, a full pipe's write) before it acts waits
// for that state instead of guessing a time, which a busy machine would outlast.

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace test_support {

// The calling thread's id as the kernel knows it.
inline pid_t currentThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The state the kernel gives thread `tid` of this process: 'R' running or ready to run, 'S' asleep
// in a call that waits; '?' when it cannot be read.
inline char threadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    const auto name = stat.rfind(')');  // the name, in brackets, may hold anything
    return name == std::string::npos || name + 2 >= stat.size() ? '?' : stat[name + 2];
}

// Returns once thread `tid` sleeps in a call that waits (or has ended).
inline void waitUntilAsleep(pid_t tid) {
    for (char state; (state = threadState(tid)) != 'S' && state != '?';) {
        std::this_thread::yield();
    }
}

}  // namespace test_support
