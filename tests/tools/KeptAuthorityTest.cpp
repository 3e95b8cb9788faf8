// The simulator's certificate authority kept in its state folder: the same authority after a
// restart (a client that trusts it outlives the restart), in files of its owner's only, and a
// folder or file that cannot be trusted with the key refused with the reason.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "SimClient.h"
#include "gateway-sim/Simulator.h"

namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

class KeptAuthorityTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("gwsim-state-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base);
        folder = base / "nested" / "state";
    }
    void TearDown() override { fs::remove_all(base); }

    // A simulator kept in `folder`, started; fails the test when it cannot be made.
    std::unique_ptr<gateway_sim::Simulator> started() {
        gateway_sim::SimulatorConfig config;
        config.stateDirectory = folder.string();
        auto sim = std::make_unique<gateway_sim::Simulator>(std::move(config));
        sim->start();
        return sim;
    }

    fs::path base, folder;
};

TEST_F(KeptAuthorityTest, ARestartedSimulatorServesUnderTheSameAuthority) {
    std::string pem, path;
    {
        auto first = started();
        pem = first->caCertificatePEM();
        path = first->caCertificatePath();
        EXPECT_EQ(path, (folder / "ca.pem").string());
        EXPECT_TRUE(simtest::get(*first, gateway_sim::Host::Sandbox, "/").ok);
    }
    EXPECT_TRUE(fs::exists(path)) << "the certificate to trust outlives the simulator";
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "authority.pem"), 0600u);
    EXPECT_EQ(modeOf(folder / "ca.pem"), 0600u);

    auto second = started();
    EXPECT_EQ(second->caCertificatePEM(), pem);
    EXPECT_EQ(second->caCertificatePath(), path);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), pem);
    // Its own new server certificate, under the kept authority: a client trusting the file it had
    // before the restart is answered.
    EXPECT_TRUE(simtest::get(*second, gateway_sim::Host::Sandbox, "/").ok);

    // Without a state folder each simulator has an authority of its own, gone with it.
    gateway_sim::Simulator alone;
    EXPECT_NE(alone.caCertificatePEM(), pem);
}

TEST_F(KeptAuthorityTest, AFolderOpenToOthersIsNarrowedToItsOwner) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    auto sim = started();
    EXPECT_EQ(modeOf(folder), 0700u);
}

// Each is refused at the simulator's making, saying why; none is ever used or replaced.
TEST_F(KeptAuthorityTest, AStateThatCannotHoldTheKeyIsRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string why;
    };
    const fs::path elsewhere = base / "elsewhere";
    const Case cases[] = {
        {"the folder a symbolic link",
         [&] {
             fs::create_directories(elsewhere);
             fs::create_directories(folder.parent_path());
             fs::create_symlink(elsewhere, folder);
         },
         "is a symbolic link, not a folder"},
        {"the folder a file",
         [&] {
             fs::create_directories(folder.parent_path());
             std::ofstream(folder) << "x";
         },
         "is not a folder"},
        {"the authority a symbolic link",
         [&] {
             fs::create_directories(folder);
             std::ofstream(elsewhere) << "x";
             fs::create_symlink(elsewhere, folder / "authority.pem");
         },
         "authority.pem is a symbolic link"},
        {"the authority open to others",
         [&] {
             { auto sim = started(); }
             fs::permissions(folder / "authority.pem", fs::perms::others_read,
                             fs::perm_options::add);
         },
         "authority.pem is open to others than its owner (mode 0604)"},
        {"the authority a folder", [&] { fs::create_directories(folder / "authority.pem"); },
         "authority.pem is not a regular file"},
        {"no authority in the file",
         [&] {
             fs::create_directories(folder);
             std::ofstream(folder / "authority.pem") << "not a key\n";
             fs::permissions(folder / "authority.pem",
                             fs::perms::owner_read | fs::perms::owner_write);
         },
         "authority.pem holds no usable authority (no key and certificate)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        fs::create_directories(base);
        c.make();
        try {
            started();
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string said = e.what();
            EXPECT_NE(said.find("state folder " + folder.string() + ": "), std::string::npos)
                << said;
            EXPECT_NE(said.find(c.why), std::string::npos) << said;
        }
        EXPECT_FALSE(fs::exists(elsewhere / "authority.pem")) << "nothing written through a link";
    }
}

}  // namespace
