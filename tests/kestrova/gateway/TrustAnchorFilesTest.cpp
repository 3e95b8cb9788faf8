// Trust-anchor paths that name no certificate file: each is refused through the library's setting
// with the file named and the reason, without an exception escaping and without waiting on the
// file for ever; the anchors in force stay. (A directory once threw out of the setter, /dev/zero
// was read until memory ran out, and a FIFO with no writer blocked the host for good.)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>

#include "gateway-sim/Simulator.h"
#include "kestrova/core/Settings.h"

namespace kestrova::gateway_test {
namespace {

class TrustAnchorFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Settings::shared();
        dir_ = std::filesystem::temp_directory_path() /
               ("kestrova-anchor-kinds-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        (void)Settings::shared().setExtraTrustAnchorFiles({});
        Settings::shared() = saved_;
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    Settings saved_;
    std::filesystem::path dir_;
};

struct Refusal {
    bool accepted = false;
    std::string error;
    std::string thrown;
};

TEST_F(TrustAnchorFilesTest, WhatIsNoRegularFileIsRefusedWithItsReasonAtOnce) {
    Settings& settings = Settings::shared();
    const std::string good = path("good.pem");
    std::ofstream(good) << gateway_sim::Simulator().caCertificatePEM();
    ASSERT_TRUE(settings.setExtraTrustAnchorFiles({good}));

    const std::string fifo = path("anchors.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = path("huge.pem");
    std::ofstream{huge}.close();
    std::filesystem::resize_file(huge, 64u << 20);  // sparse: no disk used
    const std::string locked = path("locked.pem");
    std::ofstream(locked) << gateway_sim::Simulator().caCertificatePEM();
    std::filesystem::permissions(locked, std::filesystem::perms::none);

    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"a directory", dir_.string(), "is a directory"},
        {"a FIFO without a writer", fifo, "is a named pipe"},
        {"an endless character device", "/dev/zero", "is a device"},
        {"a file whose reads fail", "/proc/self/mem", "cannot be read"},
        {"a file far larger than any certificate bundle", huge, "is larger than"},
    };
    if (::geteuid() == 0) {
        // Permissions do not stop root; the failing reads of /proc/self/mem stand in for them.
        std::cout << "[ NOTE     ] running as root: the row of a file without read permission is "
                     "skipped\n";
    } else {
        cases.push_back({"a file without read permission", locked, "cannot be read"});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto call = std::async(std::launch::async, [&settings, &good, p = c.path] {
            Refusal r;
            try {
                r.accepted = settings.setExtraTrustAnchorFiles({good, p}, &r.error);
            } catch (const std::exception& e) {
                r.thrown = e.what();
            }
            return r;
        });
        if (call.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the setter still waits on the file after 5 s";
            // A writer that comes and goes ends a reader's wait on the FIFO.
            if (int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
        }
        const Refusal r = call.get();
        EXPECT_EQ(r.thrown, "") << "an exception escaped the setter";
        EXPECT_FALSE(r.accepted);
        EXPECT_NE(r.error.find("\"" + c.path + "\""), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        EXPECT_EQ(settings.extraTrustAnchorFiles(), std::vector<std::string>{good});
    }
}

}  // namespace
}  // namespace kestrova::gateway_test
