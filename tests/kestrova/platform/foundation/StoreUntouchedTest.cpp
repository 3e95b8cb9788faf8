// What the stores touch and say at the edges of a process: a data directory named before the
// first start is the only one touched (the default one is never made, opened or written), and
// the exit's line names only values the database does not hold.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DataDirectoryFixture.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/CountingVfs.h"
#include "support/Peer.h"
#include "support/StoredValues.h"

using namespace kestrova::platform;
using foundation_test::DataDirectoryFixture;
namespace fs = std::filesystem;

namespace {

using StoreUntouchedTest = DataDirectoryFixture;

}  // namespace

// Run only as a child of the next test: a host that names its directory before anything else,
// stores a value there and ends.
TEST(StoreUntouchedChild, NamesItsDirectoryFirst) {
    const char* dir = std::getenv("KESTROVA_NAMED_DIR");
    if (!dir) GTEST_SKIP() << "runs as a child process of StoreUntouchedTest";
    DataDirectory::set(dir);
    if (!test_support::loadStores()) std::_Exit(2);
    UserDefaults::standard().set("named", "Named");
    std::exit(0);
}

// The host names its own directory before its first start: the default one (here under an empty
// HOME) is neither made nor read nor written, and the named one gets the value.
TEST_F(StoreUntouchedTest, ADirectoryNamedFirstIsTheOnlyOneTouched) {
    const std::string home = root() + "/home";
    fs::create_directories(home);
    const pid_t child = test_support::spawnPeer(
        "StoreUntouchedChild.*", {"KESTROVA_NAMED_DIR=" + dir(), "HOME=" + home, "XDG_DATA_HOME="},
        root() + "/child.log");
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test_support::exitsCleanlyWithin(child, std::chrono::seconds(30)))
        << readFile(root() + "/child.log");
    EXPECT_TRUE(fs::is_empty(home))
        << "something was made under the empty HOME: " << fs::directory_iterator(home)->path();
    EXPECT_EQ(test_support::storedValue(dir(), test_support::Stored::defaults, "Named"), "named");
}

// Run only as a child of the next test: a value stored while every force to the disk stalls 3 s,
// then the process ends (its exit waits 1 s for the writer).
TEST(StoreUntouchedChild, EndsBehindAStalledSync) {
    const char* dir = std::getenv("KESTROVA_STALLED_DIR");
    if (!dir) GTEST_SKIP() << "runs as a child process of StoreUntouchedTest";
    DataDirectory::set(dir);
    if (!test_support::loadStores()) std::_Exit(2);
    UserDefaults::standard().set("before", "Before");
    if (!StoreWriter::shared().flush()) std::_Exit(3);
    test_support::counting_vfs::setSyncDelay(std::chrono::milliseconds(3000));
    UserDefaults::standard().set("end", "EndValue");
    std::exit(0);
}

// The exit's commit has written its log frames when the force to the disk stalls: the next process
// reads the value, and the exit's line does not call it lost. This process leaves the directory
// first: its own writer's commits over the same database would otherwise race the child's (a log
// emptying put off by them and tried again under the stall holds the exit's commit back).
TEST_F(StoreUntouchedTest, TheExitNamesOnlyValuesTheDatabaseDoesNotHold) {
    leaveTheDirectory();
    const pid_t child =
        test_support::spawnPeer("StoreUntouchedChild.EndsBehindAStalledSync",
                                {"KESTROVA_STALLED_DIR=" + dir()}, root() + "/child.log");
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test_support::exitsCleanlyWithin(child, std::chrono::seconds(30)));
    const std::string log = readFile(root() + "/child.log");
    EXPECT_EQ(test_support::storedValue(dir(), test_support::Stored::defaults, "EndValue"), "end")
        << log;
    EXPECT_EQ(log.find("\"EndValue\""), std::string::npos) << log;
}
