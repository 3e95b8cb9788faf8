// The host's sign-out (`Kestrova::clearUserData`): it acts in the folder the host named (or a
// checkout used) and says which; before either it is refused, touching no folder, and a user
// switch right after it keeps the next user's login. It never holds the main thread for the disk:
// it returns at once, and its completion says when the folder holds it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "KestrovaFixture.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "support/CountingVfs.h"
#include "support/Peer.h"

namespace kestrova::public_test {
namespace {

namespace fs = std::filesystem;
using platform::DataDirectory;
using platform::StoreWriter;

constexpr const char* kPhone = "01711000042";
constexpr const char* kSession = "customer-session-of-the-signed-in-user";
constexpr const char* kName = "Rahima Chowdhury";

// The customer of a folder: logged in, with the card-holder name typed.
void storeCustomer(const std::string& phone, const std::string& session) {
    ASSERT_TRUE(dataHandler().storeLogin(phone, session));
    dataHandler().setCustomerDisplayName(std::string(kName));
}

// Every byte of the files in `dir`.
std::string filesOf(const std::string& dir) {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        all += bytes.str();
    }
    return all;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class SignOutTest : public KestrovaTest {
protected:
    std::string dir() const { return dataDir_.string(); }
    void TearDown() override {
        test_support::counting_vfs::holdReads(false);
        KestrovaTest::TearDown();
        std::error_code ignored;
        fs::remove_all(dir() + "-next", ignored);
        fs::remove_all(dir() + "-xdg", ignored);
    }

    // The sign-out as a host makes it, its answer kept: `returned` what the call returned.
    struct SignOut {
        bool returned = false;
        std::shared_ptr<std::optional<bool>> onDisk = std::make_shared<std::optional<bool>>();
        bool answered() const { return onDisk->has_value(); }
        bool waitForAnswer() const {
            auto answer = onDisk;
            return RunLoop::main().runUntil([answer] { return answer->has_value(); }, 30);
        }
    };
    static SignOut signOut() {
        SignOut made;
        auto answer = made.onDisk;
        made.returned = Kestrova::clearUserData(false, [answer](bool written) { *answer = written; });
        return made;
    }

    void expectSignedOutOnDisk(const std::string& dir) {
        const std::string files = filesOf(dir);
        for (const char* gone : {kPhone, kSession, kName}) {
            EXPECT_EQ(files.find(gone), std::string::npos) << gone << " is still in " << dir;
        }
    }
};

// The sign-out returns at once while the folder's first read is held in the disk (a new process
// whose stores are not read yet), and while another process holds the database's write lock; its
// completion comes once the disk has it. The call never waited for either: the read or the lock
// is still held when it returns.
TEST_F(SignOutTest, ReturnsWithoutWaitingForTheDiskAndItsCompletionSaysWhenTheDiskHasIt) {
    namespace vfs = test_support::counting_vfs;
    ASSERT_NO_FATAL_FAILURE(storeCustomer(kPhone, kSession));
    ASSERT_TRUE(StoreWriter::shared().flush());

    {
        SCOPED_TRACE("the first read of the folder held");
        resetLibraryForTesting();  // the next process: its stores not read yet
        ASSERT_TRUE(DataDirectory::set(dir()));
        vfs::holdReads(true);
        const SignOut made = signOut();
        EXPECT_TRUE(made.returned);
        EXPECT_FALSE(made.answered());
        EXPECT_FALSE(StoreWriter::shared().loaded()) << "the read was not held";
        vfs::holdReads(false);
        ASSERT_TRUE(made.waitForAnswer());
        EXPECT_EQ(*made.onDisk, true);
        expectSignedOutOnDisk(dir());
    }
    {
        SCOPED_TRACE("another process holds the write lock");
        ASSERT_NO_FATAL_FAILURE(storeCustomer(kPhone, kSession));
        ASSERT_TRUE(StoreWriter::shared().flush());
        test_support::DatabaseLockHolder holder(dir());
        ASSERT_TRUE(holder.locked());
        const SignOut made = signOut();
        EXPECT_TRUE(made.returned);
        EXPECT_FALSE(made.answered());
        EXPECT_TRUE(holder.locked());
        holder.release();
        ASSERT_TRUE(made.waitForAnswer());
        EXPECT_EQ(*made.onDisk, true);
        expectSignedOutOnDisk(dir());
    }
}

// Run only as a child of the next test: a new process that signs out before naming any folder,
// then in the app's folder, and switches to the next user's folder at once.
TEST(SignOutChild, SignsOutBeforeAndAfterNamingAFolder) {
    const char* app = std::getenv("KESTROVA_SIGN_OUT_APP_DIR");
    const char* next = std::getenv("KESTROVA_SIGN_OUT_NEXT_DIR");
    if (!app || !next) GTEST_SKIP() << "runs as a child process of SignOutTest";
    bool answered = false;
    const auto mark = [&answered](bool) { answered = true; };
    if (Kestrova::clearUserData(false, mark)) std::_Exit(3);
    if (DataDirectory::path() == app || !DataDirectory::set(app)) std::_Exit(4);
    auto onDisk = std::make_shared<std::optional<bool>>();
    if (!Kestrova::clearUserData(false, [onDisk](bool written) { *onDisk = written; })) {
        std::_Exit(5);
    }
    if (!DataDirectory::set(next)) std::_Exit(6);  // the next user, before the disk had it
    (void)RunLoop::main().runUntil([onDisk] { return onDisk->has_value(); }, 30);
    if (*onDisk != true) std::_Exit(7);
    std::_Exit(answered ? 8 : 0);  // the refused sign-out's completion never runs
}

// Before the process has named a folder or run a checkout, the sign-out is refused and says
// why: it cannot know whether the app's customer is in the default folder or in the one named
// next. Nothing is made in the default folder. A sign-out in the app's folder, followed at once
// by a switch to the next user's folder, signs out the first and keeps the next user's login.
TEST_F(SignOutTest, BeforeAnyFolderIsNamedItIsRefusedAndAUserSwitchAfterItKeepsTheNextLogin) {
    const std::string next = dir() + "-next", xdg = dir() + "-xdg";
    ASSERT_NO_FATAL_FAILURE(storeCustomer(kPhone, kSession));
    ASSERT_TRUE(DataDirectory::set(next));
    ASSERT_TRUE(test_support::loadStores());
    ASSERT_NO_FATAL_FAILURE(storeCustomer("01811000042", "customer-session-of-the-next-user"));
    ASSERT_TRUE(DataDirectory::set(""));  // both written, nothing open in them
    fs::create_directories(xdg);

    const std::string log = xdg + ".log";
    const pid_t child = test_support::spawnPeer(
        "SignOutChild.*",
        {"KESTROVA_SIGN_OUT_APP_DIR=" + dir(), "KESTROVA_SIGN_OUT_NEXT_DIR=" + next,
         "XDG_DATA_HOME=" + xdg},
        log);
    ASSERT_GT(child, 0);
    const bool clean = test_support::exitsCleanlyWithin(child, std::chrono::seconds(60));
    const std::string printed = readFile(log);
    fs::remove(log);
    ASSERT_TRUE(clean) << printed;

    EXPECT_NE(printed.find("Kestrova::clearUserData refused: no data directory is in use in this "
                           "process yet"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(xdg + "/kestrova"), std::string::npos) << "the default not named";
    EXPECT_FALSE(fs::exists(xdg + "/kestrova")) << "the refused sign-out made the default folder";
    EXPECT_NE(printed.find("the customer is signed out in " + dir() + ":"), std::string::npos)
        << printed;
    expectSignedOutOnDisk(dir());
    EXPECT_EQ(test_support::storedValue(next, test_support::Stored::keychain, "CustomerSession"),
              "customer-session-of-the-next-user");
    EXPECT_EQ(test_support::storedValue(next, test_support::Stored::defaults, "UserPhone"),
              "01811000042");
}

}  // namespace
}  // namespace kestrova::public_test
