// Every URL session's core, for the fork handlers: a forked child's sessions start empty, with
// the parent's work set aside.
#include <mutex>
#include <vector>

#include "kestrova/platform/foundation/ForkGuard.h"
#include "kestrova/platform/foundation/NoDestructor.h"
#include "kestrova/platform/foundation/ThreadMemory.h"
#include "kestrova/platform/foundation/URLSessionCore.h"

namespace kestrova::platform::url_session_detail {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<SessionCore>> cores;
    std::vector<std::shared_ptr<SessionCore>> forking;  // between the fork's prepare and its end
    // Never destroyed nor used again; held here so that a leak checker sees them reachable.
    std::vector<std::shared_ptr<void>> setAside;
};

Registry& registry() {
    static NoDestructor<Registry> r;
    return *r;
}

// The I/O threads' work in curl takes the state's lock and the settings' lock inside it: it is
// waited for with the queues' rank, and the state's lock is taken with the inner ones.
void prepareWork(void*) {
    Registry& r = registry();
    r.mutex.lock();
    for (auto it = r.cores.begin(); it != r.cores.end();) {
        if (auto core = it->lock()) {
            r.forking.push_back(std::move(core));
            ++it;
        } else {
            it = r.cores.erase(it);
        }
    }
    for (auto& core : r.forking) core->lockWork();
}

void prepareState(void*) {
    for (auto& core : registry().forking) core->lockState();
}

void releaseState(void*) {
    for (auto& core : registry().forking) core->unlockState();
}

void workInParent(void*) {
    Registry& r = registry();
    for (auto& core : r.forking) core->unlockWork();
    r.forking.clear();
    r.mutex.unlock();
}

// The child's only thread runs this, after the inner ranks were let go.
void workInChild(void*) {
    Registry& r = registry();
    startCountingAnew();
    thread_memory::keepParentsReachable();  // a completion under way there, curl's and TLS state
    for (auto& core : r.forking) {
        core->lockState();
        r.setAside.push_back(core->forgetParent());
        core->unlockState();
        core->unlockWork();
    }
    r.forking.clear();
    r.mutex.unlock();
}

}  // namespace

void enrol(const std::shared_ptr<SessionCore>& core) {
    static std::once_flag once;
    std::call_once(once, [] {
        fork_guard::add(fork_guard::Rank::queues,
                        {prepareWork, workInParent, workInChild, nullptr});
        fork_guard::add(fork_guard::Rank::leaf,
                        {prepareState, releaseState, releaseState, nullptr});
    });
    std::lock_guard lock(registry().mutex);
    registry().cores.push_back(core);
}

void setAside(std::shared_ptr<void> leftover) {
    if (!leftover) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.setAside.push_back(std::move(leftover));
}

}  // namespace kestrova::platform::url_session_detail
