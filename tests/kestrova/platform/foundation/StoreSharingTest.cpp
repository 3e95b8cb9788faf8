// Two processes that share one data directory: each store's read-modify-write is serialised by
// the directory's lock and laid over what the other process wrote, so neither loses a value,
// both use one device identifier, values stored together stay together, and neither removes
// the other's temporary file in the middle of a write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DataDirectoryFixture.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/Peer.h"
#include "support/StoredValues.h"

using namespace kestrova::platform;
using foundation_test::DataDirectoryFixture;
namespace fs = std::filesystem;

namespace {

constexpr int kSharingSteps = 40;

void storeInKeychain(const std::string& account, const std::string& value) {
    if (Keychain::shared().update(account, value) == Keychain::Status::ItemNotFound) {
        Keychain::shared().add(account, value);
    }
}

std::chrono::system_clock::time_point fromMilliseconds(long long ms) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

long long millisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

using test_support::spawnPeer;

int exitCodeOf(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

class StoreSharingTest : public DataDirectoryFixture {};

}  // namespace

// One process of the pair, run by the next test: what a payment stores at its start (the device
// identifier, and the registration made for it), then a stream of its own values, a value both
// processes write, and, in process A, a customer session stored once.
TEST(StoreSharingPeer, StoresItsValues) {
    const char* dir = std::getenv("KESTROVA_SHARING_DIR");
    const char* name = std::getenv("KESTROVA_SHARING_NAME");
    const char* start = std::getenv("KESTROVA_SHARING_START");
    if (!dir || !name || !start) {
        GTEST_SKIP() << "runs as a child process of StoreSharingTest";
    }
    const std::string me = name;
    DataDirectory::set(dir);
    std::this_thread::sleep_until(fromMilliseconds(std::atoll(start)));

    UserDefaults& defaults = UserDefaults::standard();
    // Found by the load, or made there and committed next: the first stored stands.
    ASSERT_TRUE(test_support::loadStores());
    // On a busy machine the other process may hold the database past one flush's patience; what
    // that flush could not write waits in memory for the next.
    const auto flushedSoon = [] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!StoreWriter::shared().flush()) {
            if (std::chrono::steady_clock::now() >= giveUp) return false;
        }
        return true;
    };
    ASSERT_TRUE(flushedSoon());
    const std::string id = test_support::storedDeviceIdentifier();
    {
        StoreWriter::Together together;
        storeInKeychain("RegistrationId", me + "|" + id);
        storeInKeychain("EncryptionKey", me + "|" + id + "|key");
    }
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    for (int i = 0; i < kSharingSteps; ++i) {
        defaults.set(i, me + ".count");
        defaults.set(me + std::to_string(i), "Shared");
        storeInKeychain(me + ".item", std::to_string(i));
        if (i == 5) defaults.set("soon gone", me + ".gone");
        if (i == 25) defaults.removeObject(me + ".gone");
        if (i == 10 && me == "A") storeInKeychain("CustomerSession", "session of A");
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    }
    std::cout << "identifier " << id << std::endl;
    std::exit(0);  // what is still queued is written at exit
}

TEST_F(StoreSharingTest, TwoProcessesOnOneDataDirectoryLoseAndMixNothing) {
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string data = root() + "/shared-" + std::to_string(round);
        // Both begin at the same moment, after the slower one has started up.
        const std::string start = std::to_string(millisecondsNow() + 200);
        std::vector<pid_t> peers;
        for (const char* name : {"A", "B"}) {
            peers.push_back(spawnPeer(
                "StoreSharingPeer.*",
                {"KESTROVA_SHARING_DIR=" + data, std::string("KESTROVA_SHARING_NAME=") + name,
                 "KESTROVA_SHARING_START=" + start},
                root() + "/peer-" + name + ".log"));
            ASSERT_GT(peers.back(), 0);
        }
        std::vector<std::string> identifiers;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            const std::string name = i == 0 ? "A" : "B";
            EXPECT_EQ(exitCodeOf(peers[i]), 0);
            const std::string log = readFile(root() + "/peer-" + name + ".log");
            // The other process's lock may outlast a try on a busy machine, and a flush's whole
            // patience (the peer asks again): the notices of the retry and of the wait are the
            // only lines the stores may write (no value lost, none refused, nothing set aside).
            std::istringstream lines(log);
            for (std::string line; std::getline(lines, line);) {
                if (line.find("Kestrova storage") == std::string::npos) continue;
                const bool retried = line.find(
                                         "(another process holds the database); they are "
                                         "kept in memory and tried again") != std::string::npos;
                const bool waited =
                    line.find("a flush gives up: the database has not answered for ") !=
                        std::string::npos &&
                    line.find("; not on disk yet: ") != std::string::npos;
                EXPECT_TRUE(retried || waited) << name << ": " << log;
            }
            const auto at = log.find("identifier ");
            ASSERT_NE(at, std::string::npos) << log;
            identifiers.push_back(log.substr(at + 11, 36));
        }

        EXPECT_EQ(identifiers[0], identifiers[1]) << "the two processes used one identifier";
        EXPECT_EQ(
            test_support::storedValue(data, test_support::Stored::device, "identifierForVendor"),
            identifiers[0]);

        test_support::openAsTheNextRun(data);  // read back what is on disk
        UserDefaults& defaults = UserDefaults::standard();
        Keychain& keychain = Keychain::shared();
        const auto registration = keychain.read("RegistrationId").value_or("");
        const auto key = keychain.read("EncryptionKey").value_or("");
        EXPECT_EQ(key, registration + "|key") << "a registration id with another one's key";
        EXPECT_NE(registration.find("|" + identifiers[0]), std::string::npos)
            << "a registration made for another identifier: " << registration;
        for (const std::string name : {"A", "B"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(defaults.integerForKey(name + ".count"), kSharingSteps - 1);
            EXPECT_FALSE(defaults.objectForKey(name + ".gone").has_value());
            EXPECT_EQ(keychain.read(name + ".item"), std::to_string(kSharingSteps - 1));
        }
        EXPECT_EQ(keychain.read("CustomerSession"), "session of A");
        const auto shared = defaults.stringForKey("Shared").value_or("");
        EXPECT_TRUE(shared == "A" + std::to_string(kSharingSteps - 1) ||
                    shared == "B" + std::to_string(kSharingSteps - 1))
            << shared;
        for (const std::string& folder : {data}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string file = entry.path().filename().string();
                EXPECT_TRUE(file.find(".tmp-") == std::string::npos &&
                            file.find(".corrupt-") == std::string::npos)
                    << "left behind: " << file;
            }
        }
    }
}
