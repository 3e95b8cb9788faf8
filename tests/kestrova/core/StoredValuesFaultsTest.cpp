// What the stores keep across processes when values are too large, files go missing, an earlier
// version left a split pair, or another process holds the database at a payment's end.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "CoreTestSupport.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/K.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/CountingVfs.h"
#include "support/Peer.h"
#include "support/StoredValues.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using platform::DataDirectory;
using platform::Keychain;
using platform::StoreWriter;
using platform::UserDefaults;

class StoredValuesFaultsTest : public testing::CoreTest {
protected:
    // As the next process would: what is on disk, read afresh.
    void restart() { test_support::openAsTheNextRun(dataDir_); }
    static void logIn(const std::string& phone, const std::string& session) {
        StoreWriter::Together together;  // as the one-time password login stores them
        setUserPhoneForTesting(phone);
        setCustomerSessionForTesting(session);
    }
};

// Customer A's login on disk; customer B logs in with a session too large to store: the next
// process never serves B's phone with A's session (nor A's session at all: its pair is gone).
TEST_F(StoredValuesFaultsTest, ASessionTooLargeToStoreNeverLeavesTheLastCustomersSession) {
    logIn("01700000111", "session-A");
    ASSERT_TRUE(StoreWriter::shared().flush());
    logIn("01700000222", std::string(70 * 1024, 'B'));
    StoreWriter::shared().flush();
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "the next process" : "this process");
        if (restarted) restart();
        const auto phone = dataHandler().userPhone();
        const auto session = dataHandler().customerSession();
        EXPECT_NE(session, std::optional<std::string>("session-A"))
            << "A's session served with phone " << phone.value_or("none");
        if (session) {
            EXPECT_EQ(phone, "01700000222");
        }
    }
}

// Values stored, the database (or, earlier, the store's file) deleted, then a batch with a value
// too large and a small one: every value the process holds reaches the disk again.
TEST_F(StoredValuesFaultsTest, AfterTheFilesAreDeletedEveryValueReachesTheDiskAgain) {
    auto& defaults = UserDefaults::standard();
    defaults.set("a", "A");
    defaults.set("b", "B");
    ASSERT_EQ(Keychain::shared().add("C", "c"), Keychain::Status::Success);
    ASSERT_TRUE(StoreWriter::shared().flush());
    for (const auto& entry : fs::directory_iterator(dataDir_)) {
        if (entry.is_regular_file()) fs::remove(entry.path());
    }
    fs::remove_all(fs::path(dataDir_) / "Keychain");
    defaults.set(std::string(70 * 1024, 'x'), "Huge");
    defaults.set("d", "D");
    StoreWriter::shared().flush();
    restart();
    EXPECT_EQ(defaults.stringForKey("A"), "a");
    EXPECT_EQ(defaults.stringForKey("B"), "b");
    EXPECT_EQ(Keychain::shared().read("C"), "c");
    EXPECT_EQ(defaults.stringForKey("D"), "d");
    EXPECT_FALSE(defaults.objectForKey("Huge").has_value());
}

// An earlier version's files hold a customer's phone beside another login's session, without
// the value that would tie them: the session is dropped at the import, never adopted.
TEST_F(StoredValuesFaultsTest, ASplitPairOfAnEarlierVersionIsDroppedNotSealed) {
    const struct {
        const char* label;
        std::string keychainItems;  // beside the phone "phone-2" and run mode test
        bool sessionKept;
        bool registrationKept;
    } cases[] = {
        {"no companions", R"([{"account":"CustomerSession","value":"session-1"},
                              {"account":"RegistrationId","value":"r"},
                              {"account":"EncryptionKey","value":"k"}])",
         false, false},
        {"companions naming other halves",
         R"([{"account":"CustomerSession","value":"session-1"},
             {"account":"CustomerSessionPhone","value":"=phone-1"},
             {"account":"RegistrationId","value":"r"},{"account":"EncryptionKey","value":"k"},
             {"account":"RegistrationIdRunMode","value":"=live"}])",
         false, false},
        {"companions naming these halves",
         R"([{"account":"CustomerSession","value":"session-2"},
             {"account":"CustomerSessionPhone","value":"=phone-2"},
             {"account":"RegistrationId","value":"r"},{"account":"EncryptionKey","value":"k"},
             {"account":"RegistrationIdRunMode","value":"=test"}])",
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The writer done with the directory (the load's own writes included) before it goes.
        (void)test_support::onDiskAfterRetries();
        fs::remove_all(dataDir_);
        fs::create_directories(fs::path(dataDir_) / "Keychain");
        std::ofstream(dataDir_ + "/UserDefaults.json")
            << R"({"entries":[{"key":")" << K::UserDefaultsKey::userPhone
            << R"(","string":"phone-2"},{"key":")" << K::UserDefaultsKey::previousRunMode
            << R"(","bool":true}]})";
        std::ofstream(dataDir_ + "/Keychain/keychain.json")
            << R"({"items":)" << c.keychainItems << "}";
        restart();
        EXPECT_EQ(dataHandler().userPhone(), "phone-2");
        const auto session = dataHandler().customerSession();
        EXPECT_EQ(session.has_value(), c.sessionKept) << session.value_or("");
        EXPECT_EQ(dataHandler().registrationId().has_value(), c.registrationKept);
        EXPECT_EQ(dataHandler().encryptionKey().has_value(), c.registrationKept);
        ASSERT_TRUE(StoreWriter::shared().flush());
        restart();  // and as it was imported
        EXPECT_EQ(dataHandler().customerSession().has_value(), c.sessionKept);
        EXPECT_EQ(dataHandler().registrationId().has_value(), c.registrationKept);
        EXPECT_FALSE(fs::exists(dataDir_ + "/UserDefaults.json")) << "imported once";
        EXPECT_FALSE(Keychain::shared().read("CustomerSessionPhone").has_value());
    }
}

// Another process holds the database for longer than one try of a batch: the host's call (the
// payment's end) waits for the commit, and when it comes the values are on disk.
TEST_F(StoredValuesFaultsTest, TheEndWaitsForALockHeldLongerThanOneTry) {
    UserDefaults::standard().set("before", "Before");
    ASSERT_TRUE(StoreWriter::shared().flush());
    // Past the first try's patience, and ended well before the end's own bound (the second try
    // starts one patience after the first fails): a busy machine's slowness fits between.
    const auto hold = StoreWriter::kLockPatience + std::chrono::milliseconds(100);
    test_support::DatabaseLockHolder holder(dataDir_, hold);
    ASSERT_TRUE(holder.locked());
    UserDefaults::standard().set("session-at-the-end", "SessionKey");
    std::optional<std::string> onDiskWhenHeard;
    bool heard = false;
    bool written = false;
    StoreWriter::shared().whenOnDisk([&](bool ok) {
        heard = true;
        written = ok;
        onDiskWhenHeard =
            test_support::storedValue(dataDir_, test_support::Stored::defaults, "SessionKey");
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!heard && std::chrono::steady_clock::now() < deadline) {
        platform::RunLoop::main().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(heard);
    EXPECT_TRUE(written);
    EXPECT_EQ(onDiskWhenHeard, "session-at-the-end");
}

// Run only as a child of the next test: a flush waits for the writer, whose commit waits for the
// disk, while a fork comes. Exits 0 unless it hangs.
TEST(StoredValuesForkChild, ForksDuringAFlush) {
    const char* dir = std::getenv("KESTROVA_FORK_FLUSH_DIR");
    if (!dir) GTEST_SKIP() << "runs as a child process of StoredValuesFaultsTest";
    DataDirectory::set(dir);
    if (!test_support::loadStores()) std::_Exit(2);
    (void)Keychain::shared().read("A");
    test_support::counting_vfs::setSyncDelay(std::chrono::milliseconds(300));
    UserDefaults::standard().set("v", "K");
    std::thread flushing([] { (void)StoreWriter::shared().flush(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the flush is waiting
    const pid_t child = ::fork();
    if (child == 0) _exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    flushing.join();
    std::_Exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
}

TEST_F(StoredValuesFaultsTest, AForkDuringAFlushNeverHangs) {
    const pid_t child = test_support::spawnPeer(
        "StoredValuesForkChild.*", {"KESTROVA_FORK_FLUSH_DIR=" + dataDir_}, "/dev/null");
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test_support::exitsCleanlyWithin(child, std::chrono::seconds(20)))
        << "the fork, the flush and the writer waited for each other";
}

}  // namespace
}  // namespace kestrova
