// The URL session at the ends of a process's life: a host that used a kept connection returns
// through exit() at once and clean (under the sanitizers too), and so does the child of a fork,
// whose session starts without the parent's transfers and loads on its own.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway-sim/Simulator.h"
#include "support/Peer.h"
#include "support/Sanitizers.h"
#include "support/SimulatorSuite.h"

using gateway_sim::Host;
using gateway_sim::ScriptedReply;

namespace {

const char* kPath = "/validator/api/merchantTransIDvalidationAPI.php";

// Each case runs a small host program of its own (tests/hosts/URLSessionExitHost.cpp): how a
// process ends depends on what it made and in which order, which a test program's own start
// would blur (its other tests' static objects set up the TLS library first).
class URLSessionExitTest : public test_support::SimulatorSuite {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrova-exit-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        sim_->clearScripts();
        sim_->script(kPath, ScriptedReply{200, R"({"status":"VALID"})"});
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Runs the small host program in `mode`; its exit status (-1: it did not exit normally).
    int runHost(const std::string& mode, bool store) {
        std::vector<std::string> arguments = {KESTROVA_URL_SESSION_EXIT_HOST, mode,
                                              sim_->baseURL(Host::Sandbox),
                                              sim_->caCertificatePath()};
        if (store) arguments.push_back(root_ + "/data");
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The host turns its leak check off (its source says why), but a leak check that the
        // suite's ASAN_OPTIONS turns on outranks a program's own default: the host gets this
        // environment with the check off at the end of ASAN_OPTIONS, where the last word wins.
        std::vector<std::string> environment;
        std::string sanitizerOptions = "ASAN_OPTIONS=";
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            if (entry.starts_with("ASAN_OPTIONS=")) {
                sanitizerOptions = entry + ":";
            } else {
                environment.push_back(entry);
            }
        }
        environment.push_back(sanitizerOptions + "detect_leaks=0");
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string log = root_ + "/child.log";
        const pid_t pid = test_support::spawnWritingTo(argv.data(), envp.data(), log);
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    std::string childLog() const {
        std::ifstream in(root_ + "/child.log");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string root_;
};

}  // namespace

// The kept connections are closed before the TLS library's own clean-up at exit: a host built with
// the sanitizers reports nothing and exits 0.
TEST_F(URLSessionExitTest, AHostThatKeptAConnectionExitsCleanly) {
    for (bool store : {false, true}) {
        SCOPED_TRACE(store ? "stored first" : "stored nothing");
        EXPECT_EQ(runHost("exit", store), 0) << childLog();
        EXPECT_EQ(childLog().find("Sanitizer"), std::string::npos) << childLog();
    }
}

// The child of a host that used the network: its sessions start empty, load on their own when
// asked, and its exit neither waits for the parent's threads nor ends by a signal.
TEST_F(URLSessionExitTest, AForkedChildsSessionsAreItsOwnAndItsExitIsPrompt) {
    KESTROVA_SKIP_FORKED_CHILDREN_WITH_THREADS_UNDER_TSAN();
    struct Case {
        const char* mode;
        bool store;
    };
    for (const Case& c : {Case{"fork", false}, Case{"fork", true}, Case{"fork+load", true}}) {
        SCOPED_TRACE(std::string(c.mode) + (c.store ? ", stored first" : ""));
        EXPECT_EQ(runHost(c.mode, c.store), 0) << childLog();
        EXPECT_EQ(childLog().find("Sanitizer"), std::string::npos) << childLog();
        // The child's leak check, which cannot stop the parent's threads, did not run: what it
        // reports depends on what those threads held at the fork.
        EXPECT_EQ(childLog().find("False leaks are possible"), std::string::npos) << childLog();
    }
}
