// A host program as small as the URL session allows, for the tests of how its process ends: it
// makes the shared session first (as a host's start does, before anything sets up the TLS
// library), loads twice over one kept connection and once on a session of its own, stores a value
// when given a data directory, then ends by the mode it is given:
//
//   url-session-exit-host exit|fork|fork+load <base address> <CA file> [<data directory>]
//
// "exit" returns through exit(). "fork" forks with a load of the parent's in flight; the child
// checks that its session has no open task, loads on its own ("fork+load"), stores when the
// parent did, and returns through exit(); the parent prints how the child ended and how long its
// exit took.
// Exit status 0 when all went as it should; the other statuses name the step that failed.

#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/Sanitizers.h"

using namespace kestrova::platform;

#if defined(KESTROVA_TEST_ADDRESS_SANITIZER)
// The forked child's leak check cannot be trusted: the leak checker's list of threads still holds
// the parent's, which do not exist in the child, so it can neither stop nor scan them ("Running
// thread ... was not suspended. False leaks are possible.") and reports what a thread held at the
// fork, or what moved through it, as leaked. This host checks how a process ends (its exit, its
// child's exit and what the sanitizers report of memory errors); leaks are the suite's other
// binaries' to find. An ASAN_OPTIONS that turns the check on outranks this default: the test
// that runs the host turns it off there too.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace {

const char* kPath = "/validator/api/merchantTransIDvalidationAPI.php";

// Loads `address` and waits for the reply; true for a reply with a body.
bool loads(URLSession& session, const std::string& address) {
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    session
        .dataTask(URLRequest(*URL::make(address)),
                  [done](std::optional<Data> data, std::optional<HTTPURLResponse> response,
                         std::optional<URLError> error) {
                      done->set_value(data && response && response->statusCode == 200 && !error);
                  })
        ->resume();
    return result.wait_for(std::chrono::seconds(30)) == std::future_status::ready && result.get();
}

// A session of the host's own, made once and destroyed with the process's static objects.
URLSession& ownSession() {
    static URLSession session;
    return session;
}

void store(const char* key, const char* value) {
    bool loaded = false;
    StoreWriter::shared().whenLoaded([&loaded] { loaded = true; });
    if (!RunLoop::main().runUntil([&loaded] { return loaded; }, 30)) std::exit(12);
    UserDefaults::standard().set(value, key);
    // A busy machine may outlast one flush's patience: asked again, a few times.
    for (int tries = 0; !StoreWriter::shared().flush(); ++tries) {
        if (tries == 10) std::exit(12);
    }
}

// A loopback port that takes no connection: a load there stays in flight.
int unansweredPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::exit(13);
    return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string mode = argv[1];
    const std::string address = std::string(argv[2]) + kPath;
    const bool storing = argc > 4;
    (void)URLSession::shared();
    if (!URLSession::setExtraTrustAnchorFiles({argv[3]})) return 10;
    if (!loads(URLSession::shared(), address) || !loads(URLSession::shared(), address) ||
        !loads(ownSession(), address))
        return 11;
    if (storing) {
        DataDirectory::set(argv[4]);
        store("stored", "Stored");
    }
    if (mode == "exit") std::exit(0);

    // A load in flight at the fork: its completion is the parent's alone.
    bool parentsRan = false;
    std::promise<void> parentsEnded;
    auto pending = URLSession::shared().dataTask(
        URLRequest(*URL::make("https://127.0.0.1:" + std::to_string(unansweredPort()) + "/")),
        [&](auto&&...) {
            parentsRan = true;
            parentsEnded.set_value();
        });
    pending->resume();
    // Where the child notes when its exit began (the steady clock is the machine's, in both
    // processes): the exit alone is timed, not the child's loads and stores before it, which a
    // busy machine stretches.
    auto* exitBegan = static_cast<std::atomic<std::int64_t>*>(
        ::mmap(nullptr, sizeof(std::atomic<std::int64_t>), PROT_READ | PROT_WRITE,
               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (exitBegan == MAP_FAILED) return 14;
    new (exitBegan) std::atomic<std::int64_t>(0);
    const auto now = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); };
    const pid_t child = ::fork();
    if (child < 0) return 14;
    if (child == 0) {
        if (URLSession::openTaskCount() != 0) std::exit(3);
        if (mode == "fork+load" &&
            (!loads(URLSession::shared(), address) || !loads(ownSession(), address)))
            std::exit(4);
        if (storing) store("child", "Child");  // the child's own store writer, started here
        exitBegan->store(now());
        std::exit(parentsRan ? 5 : 0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return 15;
    const double seconds = std::chrono::duration<double>(
                               std::chrono::steady_clock::duration(now() - exitBegan->load()))
                               .count();
    pending->cancel();
    parentsEnded.get_future().wait();
    std::printf("forked child: %s %d, its exit took %.3f s\n",
                WIFEXITED(status) ? "exit status" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), seconds);
    std::fflush(stdout);
    if (!WIFEXITED(status)) return 16;
    if (WEXITSTATUS(status) != 0) return 17;
    // A child's exit takes milliseconds; each session once held it 5 s. (Under AddressSanitizer
    // the leak check at a forked child's exit alone takes seconds on a busy machine: the bound is
    // widened as the tests' are.)
    if (exitBegan->load() == 0 || seconds > test_support::allowingForSanitizers(4.0)) return 18;
    std::exit(0);
}
