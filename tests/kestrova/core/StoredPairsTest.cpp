// Values that belong together but live in two files (the phone in the user defaults and the
// customer's session in the keychain; the run mode and the device's registration likewise) are
// never read back split, whatever moment a crash comes at.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "CoreTestSupport.h"
#include "support/Peer.h"
#include "kestrova/core/K.h"
#include "kestrova/platform/foundation/DataDirectory.h"
#include "kestrova/platform/foundation/StoreWriter.h"
#include "kestrova/platform/foundation/UserDefaults.h"

namespace kestrova {
namespace {

using platform::DataDirectory;
using platform::StoreWriter;
using platform::UserDefaults;

class StoredPairsTest : public testing::CoreTest {
protected:
    static std::string fileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The number in "<prefix><number>" found in a file's text, or -1.
    static long numberAfter(const std::string& text, const std::string& prefix) {
        const auto at = text.find(prefix);
        return at == std::string::npos ? -1 : std::stol(text.substr(at + prefix.size()));
    }
};

// Stores pair n as a payment does: the login's phone and session, and the run mode with a
// registration made in it, each pair in one batch, batch after batch.
void storePair(long n) {
    KestrovaDataHandler& data = dataHandler();
    {
        StoreWriter::Together together;
        data.setUserPhone("phone-" + std::to_string(n));
        data.setCustomerSession("session-" + std::to_string(n));
    }
    {
        StoreWriter::Together together;
        UserDefaults::standard().set(n % 2 == 0, K::UserDefaultsKey::previousRunMode);
        data.setRegistrationId("registration-" + std::to_string(n));
        data.setEncryptionKey("key-" + std::to_string(n));
    }
}

// Run only as the child of the next test: stores pair after pair, each batch on disk before the
// next, until it is killed.
TEST(StoredPairsChild, StoresPairsUntilKilled) {
    const char* dir = std::getenv("KESTROVA_PAIRS_DIR");
    const char* first = std::getenv("KESTROVA_PAIRS_FIRST");
    if (!dir || !first) GTEST_SKIP() << "runs as a child process of StoredPairsTest";
    DataDirectory::set(dir);
    for (long n = std::atol(first);; ++n) {
        storePair(n);
        StoreWriter::shared().flush();
    }
}

TEST_F(StoredPairsTest, AKillAtAnyMomentOfATwoFileBatchNeverSplitsAPair) {
    storePair(0);
    ASSERT_TRUE(StoreWriter::shared().flush());
    std::mt19937 random(std::random_device{}());
    long next = 1;
    int splitOnDisk = 0;  // rounds that left the two files of a pair from different batches
    int newPairs = 0;     // rounds in which the child stored at least one pair
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const long first = next;
        next += 100000;
        const pid_t child = test_support::spawnPeer(
            "StoredPairsChild.*",
            {"KESTROVA_PAIRS_DIR=" + dataDir_, "KESTROVA_PAIRS_FIRST=" + std::to_string(first)},
            "/dev/null");
        ASSERT_GT(child, 0);
        // Past the child's start-up (some tens of milliseconds), at a random moment of its
        // batches.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(60000, 300000)(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const std::string defaults = fileText(dataDir_ + "/UserDefaults.json");
        const std::string keychain = fileText(dataDir_ + "/Keychain/keychain.json");
        const long phoneOnDisk = numberAfter(defaults, "phone-");
        const long sessionOnDisk = numberAfter(keychain, "session-");
        splitOnDisk += phoneOnDisk != sessionOnDisk ? 1 : 0;
        newPairs += phoneOnDisk >= first ? 1 : 0;

        DataDirectory::set(dataDir_);  // as the next process: what is on disk
        KestrovaDataHandler& data = dataHandler();
        const auto phone = data.userPhone();
        const auto session = data.customerSession();
        ASSERT_TRUE(phone.has_value());
        if (session) {
            EXPECT_EQ(numberAfter(*session, "session-"), numberAfter(*phone, "phone-"))
                << *session << " read beside " << *phone;
        }
        const auto registration = data.registrationId();
        const auto key = data.encryptionKey();
        EXPECT_EQ(registration.has_value(), key.has_value());
        if (registration) {
            const long n = numberAfter(*registration, "registration-");
            EXPECT_EQ(numberAfter(*key, "key-"), n);
            EXPECT_EQ(UserDefaults::standard().boolForKey(K::UserDefaultsKey::previousRunMode),
                      n % 2 == 0)
                << *registration << " read beside the other run mode";
        }
        // The next round starts from whole pairs, as the next process would store them.
        storePair(next - 1);
        ASSERT_TRUE(StoreWriter::shared().flush());
    }
    RecordProperty("rounds that split a pair on disk", splitOnDisk);
    std::printf("kill rounds: %d, with a new pair: %d, split on disk: %d\n", kRounds, newPairs,
                splitOnDisk);
    EXPECT_GT(newPairs, 0) << "no round got past a whole batch";
}

}  // namespace
}  // namespace kestrova
