// A start whose stores come late from the disk, as a cheap phone's flash is slow: the chain
// decides nothing on stored values (registration, login, device identifier, run mode) before
// they are loaded, and what was changed while they were on their way stays changed on disk.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/K.h"
#include "kestrova/core/Texts.h"
#include "kestrova/flow/FlowTestSupport.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "kestrova/platform/uikit/UIDevice.h"
#include "support/CountingVfs.h"
#include "support/StoredValues.h"

namespace kestrova::testing {
namespace {

using Ops = std::vector<std::string>;
using test_support::Stored;
using test_support::storedValue;
namespace counting_vfs = test_support::counting_vfs;

// The first database reads of a warm start made this late: each of the first few, or the first.
struct LateReads {
    int ms;
    int count;
};
constexpr LateReads kLateReads[] = {{3, 4}, {300, 1}, {1500, 1}};

class StartOverASlowDiskTest : public FlowTest {
protected:
    void TearDown() override {
        counting_vfs::stallNextRead(std::chrono::milliseconds(0));
        counting_vfs::stallReadsOnClock({});
        FlowTest::TearDown();
    }

    // What an earlier run left in `data`: a device registered in test mode and a customer logged
    // in on it (the simulator's customer), all on disk.
    struct Earlier {
        std::string regId, encKey, session, identifier;
    };
    Earlier storeAnEarlierRun(const std::string& data, const std::string& mobile) {
        test_support::openAsTheNextRun(data);
        Earlier earlier;
        earlier.identifier = platform::UIDevice::current().identifierForVendor().value_or("");
        const gateway_sim::DeviceCredentials device = sim().registerDevice(earlier.identifier);
        earlier.regId = device.regId;
        earlier.encKey = device.encKey;
        earlier.session = sim().openCustomerSession(device.regId, mobile);
        {
            kestrova::platform::StoreWriter::Together together;
            setRegistrationIdForTesting(earlier.regId);
            setEncryptionKeyForTesting(earlier.encKey);
            kestrova::platform::UserDefaults::standard().set(true,
                                                             K::UserDefaultsKey::previousRunMode);
        }
        {
            kestrova::platform::StoreWriter::Together together;
            setCustomerSessionForTesting(earlier.session);
            setUserPhoneForTesting(mobile);
        }
        EXPECT_TRUE(kestrova::platform::StoreWriter::shared().flush());
        sim().configure([mobile](gateway_sim::SimulatorConfig& c) { c.customerMobile = mobile; });
        return earlier;
    }

    // The next run over `data`: the data directory named, its first database read `lateMs` late
    // on the customer's clock.
    void nextRunWithALateRead(const std::string& data, int lateMs, int count = 1) {
        kestrova::platform::DataDirectory::set(data);
        counting_vfs::stallReadsOnClock([] { return kestrova::platform::RunLoop::main().now(); });
        counting_vfs::stallNextRead(std::chrono::milliseconds(lateMs), count);
    }

    // The start's chain runs to its end (the payment screen or an alert): the network in real
    // time, and the clock moved on while, and only while, nothing but a late read is waited for.
    bool waitForChainEndOverALateDisk() {
        const auto ended = [this] { return home() != nullptr || test_support::presentedAlert(); };
        for (int step = 0; step < 400; ++step) {
            if (!waitFor([&] {
                    return ended() ||
                           (counting_vfs::readStalledOnClock() && test_support::isIdle());
                })) {
                return false;
            }
            if (ended()) return true;
            test_support::advance(0.25);
        }
        return false;
    }
};

}  // namespace

// A registered device with a logged-in customer starts with its first reads late: no second
// registration, the login checked and kept, the device identifier the same, and all of it on
// disk after the start.
TEST_F(StartOverASlowDiskTest, AWarmStartWithLateReadsKeepsTheDeviceAndTheLogin) {
    const std::string mobile = "01755000000";
    for (const LateReads late : kLateReads) {
        SCOPED_TRACE(std::to_string(late.ms) + " ms late");
        const std::string data = dataDir_ + "/late-" + std::to_string(late.ms);
        const Earlier earlier = storeAnEarlierRun(data, mobile);
        sim().clearRequests();
        nextRunWithALateRead(data, late.ms, late.count);

        start();
        ASSERT_TRUE(waitForChainEndOverALateDisk());
        ASSERT_TRUE(home()) << test_support::dumpViewTree();
        test_support::advance(kTransition);
        EXPECT_EQ(customerOperations(), (Ops{"sdk.php", "login_status", "get_emi", "get_offer"}));
        EXPECT_TRUE(dataHandler().existingUser()) << "the stored login was not used";
        EXPECT_EQ(dataHandler().registrationId(), earlier.regId);
        EXPECT_EQ(platform::UIDevice::current().identifierForVendor().value_or(""),
                  earlier.identifier);

        EXPECT_TRUE(kestrova::platform::StoreWriter::shared().flush());
        EXPECT_EQ(storedValue(data, Stored::keychain, K::UserDefaultsKey::registrationId),
                  earlier.regId);
        EXPECT_EQ(storedValue(data, Stored::keychain, K::UserDefaultsKey::encryptionKey),
                  earlier.encKey);
        EXPECT_EQ(storedValue(data, Stored::keychain, K::UserDefaultsKey::customerSession),
                  earlier.session);
        EXPECT_EQ(storedValue(data, Stored::device, "identifierForVendor"), earlier.identifier);
        closeThePayment();
        releaseStartedMainObjectsForTesting();
        kestrova.reset();
        resetHandlers();
    }
}

// While the first read is late: the customer's logout (as the gateway client makes it), made as
// soon as the start has begun, and the switch from test to live mode that the start makes, stay
// done in memory and on disk when the stores' values land. (The gateway refuses the session, so
// that no step of the chain registers the device again over what the switch left.)
TEST_F(StartOverASlowDiskTest, ChangesMadeWhileTheLoadIsLateStayDone) {
    const std::string mobile = "01766000000";
    for (const int lateMs : {300, 1500}) {
        SCOPED_TRACE(std::to_string(lateMs) + " ms late");
        const std::string data = dataDir_ + "/changes-" + std::to_string(lateMs);
        const Earlier earlier = storeAnEarlierRun(data, mobile);
        sim().script(kSessionPath, {.status = 500, .body = "{}"});
        nextRunWithALateRead(data, lateMs);

        kestrova = Kestrova::make(integration);
        kestrova->delegate = hostDelegate;
        kestrova->start(host(), /*shouldRunInTestMode=*/false);  // the stored mode is test
        setCustomerSessionForTesting(std::nullopt);
        setUserPhoneForTesting(std::nullopt);
        ASSERT_TRUE(waitForChainEndOverALateDisk());
        ASSERT_TRUE(test_support::presentedAlert()) << test_support::dumpViewTree();

        EXPECT_FALSE(dataHandler().customerSession()) << "the logout was undone";
        EXPECT_FALSE(dataHandler().userPhone());
        EXPECT_FALSE(dataHandler().registrationId())
            << "the test mode's registration stayed beside live mode";
        EXPECT_TRUE(kestrova::platform::StoreWriter::shared().flush());
        for (const auto& [store, key] :
             {std::pair{Stored::keychain, K::UserDefaultsKey::customerSession},
              std::pair{Stored::defaults, K::UserDefaultsKey::userPhone},
              std::pair{Stored::keychain, K::UserDefaultsKey::registrationId},
              std::pair{Stored::keychain, K::UserDefaultsKey::encryptionKey}}) {
            EXPECT_EQ(storedValue(data, store, key), std::nullopt) << key;
        }
        EXPECT_EQ(storedValue(data, Stored::defaults, K::UserDefaultsKey::previousRunMode), "0");
        sim().clearScripts();
        test_support::presentedAlert()->tapAction(localized(okText));
        test_support::advance(1);
        releaseStartedMainObjectsForTesting();
        kestrova.reset();
        resetHandlers();
    }
}

// The disk does not answer the start's load: after 10 s the start goes on from memory (one line
// says why and what that costs): the device registers, the payment screen opens, and nothing was
// sent before the bound. The load landing later changes nothing, and writes nothing over what
// the folder holds.
TEST_F(StartOverASlowDiskTest, AStartWhoseStoresDoNotComeGoesOnFromMemoryAtItsBound) {
    const std::string data = dataDir_ + "/stalled";
    const Earlier earlier = storeAnEarlierRun(data, "01777000000");
    sim().clearRequests();
    kestrova::platform::DataDirectory::set(data);
    counting_vfs::holdReads(true);
    ::testing::internal::CaptureStderr();
    start();
    test_support::advance(9);
    test_support::runUntilIdle();
    EXPECT_TRUE(sim().requests().empty()) << "a request left before the stores were loaded";
    test_support::advance(1.5);
    const bool ended = waitForChainEnd();
    const std::string log = ::testing::internal::GetCapturedStderr();
    counting_vfs::holdReads(false);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(test_support::presentedAlert()) << test_support::dumpViewTree();
    ASSERT_TRUE(home()) << test_support::dumpViewTree();
    EXPECT_EQ(customerOperations(), (Ops{"sdk.php", "get_token", "get_emi", "get_offer"}));
    EXPECT_NE(log.find("Kestrova storage: the stores in " + data +
                       " were not read within 10 s (the disk does not answer); what they hold is "
                       "not used"),
              std::string::npos)
        << log;
    const std::string registration = dataHandler().registrationId().value_or("");
    EXPECT_NE(registration, earlier.regId);
    // The writer's queue is past the late load once a flush is answered (nothing is written).
    EXPECT_FALSE(kestrova::platform::StoreWriter::shared().flush());
    test_support::runUntilIdle();
    EXPECT_EQ(dataHandler().registrationId(), registration) << "the late load changed it";
    EXPECT_EQ(storedValue(data, Stored::keychain, K::UserDefaultsKey::registrationId),
              earlier.regId);
    closeThePayment();
}

// Another process holds the stores' database at a start, and keeps it past the start's bound:
// one line, with the order's tran_id as every line of the checkout, names the folder, the cause
// and what it costs; the start goes on from memory.
TEST_F(StartOverASlowDiskTest, AStartWhileAnotherProcessHoldsTheStoresSaysWhyWithTheOrder) {
    const std::string data = dataDir_ + "/held";
    storeAnEarlierRun(data, "01777000000");
    sim().clearRequests();
    test_support::openAsTheNextRun(dataDir_);  // this process lets go of the database
    const pid_t holder = test_support::holdDatabase(
        data + "/Kestrova.sqlite", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", "forever");
    ASSERT_GT(holder, 0);
    kestrova::platform::DataDirectory::set(data);
    ::testing::internal::CaptureStderr();
    start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kestrova::platform::StoreWriter::shared().loadTrouble().empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    test_support::runUntilIdle();
    test_support::advance(10.5);
    const bool ended = waitForChainEnd();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    std::vector<std::string> storeLines;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("database") != std::string::npos || line.find("stores") != std::string::npos) {
            storeLines.push_back(line);
        }
    }
    ASSERT_EQ(storeLines.size(), 1u) << log;
    EXPECT_NE(storeLines[0].find("the stores in " + data +
                                 " were not read within 10 s (another process holds the "
                                 "database); what they hold is not used"),
              std::string::npos)
        << storeLines[0];
    EXPECT_TRUE(storeLines[0].ends_with(" [tran_id T-FLOW-1]")) << storeLines[0];
    ASSERT_TRUE(ended);
    EXPECT_FALSE(test_support::presentedAlert()) << test_support::dumpViewTree();
    EXPECT_TRUE(home()) << test_support::dumpViewTree();
    closeThePayment();
}

}  // namespace kestrova::testing
