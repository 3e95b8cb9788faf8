// What the stores keep when the files around the database are not as they left them: side files
// that are not theirs or have a narrow mode, another process's lock at the first read, a schema
// that is not exactly theirs, and a reader that holds the log after a logout.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
using test_support::Stored;
using test_support::holdDatabase;
using test_support::storedValue;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

class StoreRepairTest : public DataDirectoryFixture {
protected:
    // A database as the stores leave it at the end of a run with a customer logged in.
    static void makeLoggedInDatabase(const std::string& data) {
        fs::create_directories(data);
        ASSERT_EQ(test_support::runSql(
                      data + "/Kestrova.sqlite",
                      std::string("PRAGMA journal_mode=WAL;") + test_support::kStoreTable +
                          ";INSERT INTO value VALUES(1, CAST('CustomerSession' AS BLOB), 3, "
                          "CAST('session-of-the-customer' AS BLOB));"
                          "INSERT INTO value VALUES(0, CAST('UserPhone' AS BLOB), 3, "
                          "CAST('01700000111' AS BLOB))"),
                  "");
    }
    // What the database's schema holds: its table alone when it is ours.
    static int schemaEntries(const std::string& data) {
        sqlite3* db = nullptr;
        sqlite3_stmt* s = nullptr;
        int entries = -1;
        if (sqlite3_open_v2((data + "/Kestrova.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &s, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            entries = sqlite3_column_int(s, 0);
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return entries;
    }
};

}  // namespace

// A -wal or -shm that is not a file of ours (a link, another user's) is no part of the
// database: it goes aside, and the customer is still logged in, the device still registered.
TEST_F(StoreRepairTest, ASideFileNotOursKeepsTheCustomerLoggedIn) {
    const std::string outside = root() + "/outside";
    const struct {
        const char* label;
        const char* side;
        std::function<void(const std::string& file)> plant;
        bool needsRoot;
    } cases[] = {
        {"a dangling link as its log", "-wal",
         [](const std::string& file) { fs::create_symlink("/nonexistent/kestrova-wal", file); },
         false},
        {"a link to a file as its log", "-wal",
         [&outside](const std::string& file) {
             std::ofstream(outside) << "someone else's";
             fs::create_symlink(outside, file);
         },
         false},
        {"a link to a file as its index", "-shm",
         [&outside](const std::string& file) {
             std::ofstream(outside) << "someone else's";
             fs::create_symlink(outside, file);
         },
         false},
        {"another user's log", "-wal",
         [](const std::string& file) {
             std::ofstream(file) << std::string(32, '\0');
             (void)::chown(file.c_str(), 12345, 12345);
         },
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsRoot && ::geteuid() != 0) continue;
        const std::string data = root() + "/case-" + std::to_string(++n);  // a run of its own
        fs::remove(outside);
        makeLoggedInDatabase(data);
        c.plant(data + "/Kestrova.sqlite" + c.side);
        const std::string before = readFile(outside);
        ::testing::internal::CaptureStderr();
        DataDirectory::set(data);
        ASSERT_TRUE(test_support::loadStores());
        (void)flushed();  // the load is done
        EXPECT_EQ(Keychain::shared().read("CustomerSession"), "session-of-the-customer");
        EXPECT_EQ(UserDefaults::standard().stringForKey("UserPhone"), "01700000111");
        UserDefaults::standard().set("later", "Later");
        EXPECT_TRUE(onDiskAfterRetries());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(storedValue(data, Stored::defaults, "Later"), "later") << log;
        EXPECT_TRUE(setAside(data).empty()) << "the database was set aside:\n" << log;
        EXPECT_EQ(occurrences(log, "not a file of the database"), 1u) << log;
        EXPECT_EQ(readFile(outside), before) << "written through a link";
    }
}

// Run only as a child of the next test, held to the files' modes as any user is (root gives up
// overriding them): a run over an index of ours left at 0400.
TEST(StoreRepairChild, RunsOverANarrowIndex) {
    const char* dir = std::getenv("KESTROVA_NARROW_DIR");
    if (!dir) GTEST_SKIP() << "runs as a child process of StoreRepairTest";
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    if (::syscall(SYS_capget, &header, caps) != 0) std::_Exit(2);
    caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (::syscall(SYS_capset, &header, caps) != 0) std::_Exit(2);
    DataDirectory::set(dir);
    if (!test_support::loadStores()) std::_Exit(3);
    if (UserDefaults::standard().stringForKey("UserPhone") != "01700000111") std::_Exit(3);
    UserDefaults::standard().set("later", "Later");
    if (!StoreWriter::shared().flush()) std::_Exit(4);
    // Looked at while the connection is open (the last one to close removes the index).
    struct stat st {};
    const std::string index = std::string(dir) + "/Kestrova.sqlite-shm";
    std::_Exit(::stat(index.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600 ? 0 : 5);
}

// A -shm of ours with mode 0400 (as a copy or a backup tool may leave it) is narrowed back to
// 0600: the values are read and the next ones reach the disk (the child exits 3 when the values
// were not read, 4 when the next did not reach the disk, 5 when the index was not narrowed).
TEST_F(StoreRepairTest, ANarrowIndexOfOursIsNarrowedBackAndTheValuesStayOnDisk) {
    ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
    makeLoggedInDatabase(dir());
    std::ofstream(database() + "-shm") << std::string(32 * 1024, '\0');
    ASSERT_EQ(::chmod((database() + "-shm").c_str(), 0400), 0);
    const pid_t child = test_support::spawnPeer(
        "StoreRepairChild.*", {"KESTROVA_NARROW_DIR=" + dir()}, root() + "/child.log");
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test_support::exitsCleanlyWithin(child, std::chrono::seconds(30)))
        << readFile(root() + "/child.log");
    EXPECT_EQ(storedValue(dir(), Stored::defaults, "Later"), "later");
    EXPECT_TRUE(setAside().empty());
}

// Another process holds the database at the first read for a second: the stores go on with
// what they have, and read it once the lock is gone.
TEST_F(StoreRepairTest, ALockHeldAtTheFirstReadLeavesTheStoresLoaded) {
    const std::string data = root() + "/held";
    makeLoggedInDatabase(data);
    const pid_t holder = holdDatabase(data + "/Kestrova.sqlite",
                                      "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                      "INSERT OR REPLACE INTO value VALUES(0, X'4c', 1, 1); COMMIT",
                                      "1000");
    ASSERT_GT(holder, 0);
    DataDirectory::set(data);
    ASSERT_TRUE(test_support::loadStores());
    (void)UserDefaults::standard().stringForKey("UserPhone");
    bool loaded = false;
    const auto began = Clock::now();
    while (!loaded && Clock::now() - began < std::chrono::seconds(5)) {
        loaded = UserDefaults::standard().stringForKey("UserPhone") == "01700000111" &&
                 Keychain::shared().read("CustomerSession") == "session-of-the-customer";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(test_support::exitsCleanlyWithin(holder, std::chrono::seconds(5)));
    EXPECT_TRUE(loaded) << "the stores stayed without the disk's values";
}

// A schema that is not exactly the one table (a trigger that copies every session, a `value`
// view, a trigger that refuses writes) is set aside once, and the values reach a new database
// where nothing of it runs.
TEST_F(StoreRepairTest, ASchemaNotExactlyOursIsSetAsideOnceAndTheValuesReachANewOne) {
    const struct {
        const char* label;
        std::string sql;
    } cases[] = {
        {"a trigger that copies every session",
         std::string(test_support::kStoreTable) +
             ";CREATE TABLE copies(k, v);"
             "CREATE TRIGGER copy AFTER INSERT ON value BEGIN "
             "INSERT INTO copies VALUES(new.key, new.value); END"},
        {"a value view",
         "CREATE TABLE rows(store, key, kind, value);"
         "CREATE VIEW value(store, key, kind, value) AS SELECT * FROM rows"},
        {"a trigger that refuses writes",
         std::string(test_support::kStoreTable) +
             ";CREATE TRIGGER refuse BEFORE INSERT ON value BEGIN SELECT RAISE(ABORT, 'no'); "
             "END"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string data = root() + "/case-" + std::to_string(++n);  // a run of its own
        fs::create_directories(data);
        ASSERT_EQ(test_support::runSql(data + "/Kestrova.sqlite", c.sql), "");
        ::testing::internal::CaptureStderr();
        DataDirectory::set(data);
        ASSERT_TRUE(test_support::loadStores());
        ASSERT_EQ(Keychain::shared().add("CustomerSession", "session-copied?"),
                  Keychain::Status::Success);
        const bool committed = onDiskAfterRetries();
        UserDefaults::standard().set("v", "Next");
        const bool again = onDiskAfterRetries();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(committed && again) << log;
        EXPECT_EQ(storedValue(data, Stored::keychain, "CustomerSession"), "session-copied?") << log;
        EXPECT_EQ(occurrences(log, "could not be used"), 1u) << log;
        EXPECT_EQ(setAside(data).size(), 1u) << log;
        EXPECT_EQ(schemaEntries(data), 1) << "the new database holds more than the table";
    }
}

// A logout while another process holds a read snapshot of the database: that reader keeps the
// log from being emptied, but once it ends, no file of the directory holds the session.
TEST_F(StoreRepairTest, ALogoutBehindAReaderLeavesTheSessionInNoFileOnceTheReaderEnds) {
    const std::string secret = "session-secret-of-the-customer";
    ASSERT_EQ(Keychain::shared().add("CustomerSession", secret), Keychain::Status::Success);
    ASSERT_TRUE(onDiskAfterRetries());
    const pid_t reader = holdDatabase(database(), "BEGIN; SELECT count(*) FROM value",
                                      "1500");
    ASSERT_GT(reader, 0);
    ASSERT_EQ(Keychain::shared().remove("CustomerSession"), Keychain::Status::Success);  // logout
    EXPECT_TRUE(onDiskAfterRetries());
    ASSERT_TRUE(test_support::exitsCleanlyWithin(reader, std::chrono::seconds(10)));
    std::vector<std::string> holding = filesHolding(secret);
    const auto ended = Clock::now();
    while (!holding.empty() && Clock::now() - ended < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        holding = filesHolding(secret);
    }
    EXPECT_TRUE(holding.empty()) << holding.size() << " file(s), first: " << holding[0];
}

// The database is replaced under the running app (a restore, say), with its last rows still in
// its own log, or alone while another process has the old one open: the old connection's log
// is never applied to it nor left in its place, and its own log is never removed.
TEST_F(StoreRepairTest, ADatabaseReplacedUnderTheAppKeepsItsOwnRows) {
    int n = 0;
    for (const bool withItsLog : {true, false}) {
        SCOPED_TRACE(withItsLog ? "replaced with its own log" : "replaced alone, the old one open");
        const std::string data = root() + "/case-" + std::to_string(++n);
        const std::string ours = data + "/Kestrova.sqlite";
        DataDirectory::set(data);
        ASSERT_TRUE(test_support::loadStores());
        UserDefaults::standard().set("ours", "Ours");
        ASSERT_TRUE(onDiskAfterRetries());
        UserDefaults::standard().set("ours, in the log", "OursLogged");
        ASSERT_TRUE(onDiskAfterRetries());
        const pid_t other =
            withItsLog ? 0
                       : holdDatabase(ours, "SELECT count(*) FROM value", "3000");
        ASSERT_GE(other, 0);
        // The replacement, made elsewhere and renamed in.
        const std::string made = root() + "/made-" + std::to_string(n) + ".sqlite";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(made.c_str(), &db), SQLITE_OK);
        const std::string sql = std::string(withItsLog ? "PRAGMA journal_mode=WAL;" : "") +
                                test_support::kStoreTable +
                                ";INSERT INTO value VALUES(0, CAST('Theirs' AS BLOB), 3, "
                                "CAST('theirs' AS BLOB))";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        if (withItsLog) {  // copied while its rows are in its log only
            fs::copy_file(made, made + ".copy");
            fs::copy_file(made + "-wal", made + ".copy-wal");
        }
        sqlite3_close(db);
        if (withItsLog) {
            fs::rename(made + ".copy-wal", ours + "-wal");
            fs::rename(made + ".copy", ours);
            fs::remove(ours + "-shm");
        } else {
            fs::rename(made, ours);
        }
        UserDefaults::standard().set("later", "Later");
        EXPECT_TRUE(onDiskAfterRetries());
        EXPECT_EQ(storedValue(data, Stored::defaults, "Theirs"), "theirs")
            << "the database's own rows were lost";
        EXPECT_EQ(storedValue(data, Stored::defaults, "OursLogged"), "ours, in the log");
        EXPECT_EQ(storedValue(data, Stored::defaults, "Later"), "later");
        if (other > 0) {
            EXPECT_TRUE(test_support::exitsCleanlyWithin(other, std::chrono::seconds(10)));
        }
    }
}

// The database is deleted between the load and the first batch, which has nothing to commit and
// only empties the log: the database made in its place gets every value loaded, as the line
// about it says, not only those changed later.
TEST_F(StoreRepairTest, ADatabaseDeletedBeforeTheLogIsEmptiedAfterTheLoadIsWrittenWhole) {
    const std::string data = root() + "/deleted";
    DataDirectory::set(data);
    ASSERT_TRUE(test_support::loadStores());
    UserDefaults::standard().set("ours", "Ours");
    ASSERT_TRUE(onDiskAfterRetries());
    const auto identifier = storedValue(data, Stored::device, "identifierForVendor");
    ASSERT_TRUE(identifier.has_value());
    DataDirectory::set(data);  // the next run: nothing is changed after its load
    {
        StoreWriter::Together held;  // no batch until the files are gone
        ASSERT_TRUE(test_support::loadStores());
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(data + "/Kestrova.sqlite" + suffix);
        }
        ASSERT_TRUE(held.end());
    }
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(storedValue(data, Stored::defaults, "Ours"), "ours");
    EXPECT_EQ(storedValue(data, Stored::device, "identifierForVendor"), identifier);
}


// Every kind of removal, in any store, leaves no byte of the value in the database, its log or
// its index: removed or replaced, in the run that stored it (the value still in the log) or in a
// later one (the value copied into the database file, where a copy of that file alone would read
// it as a live row), voided with the other half of its group, or removed before the load landed.
TEST_F(StoreRepairTest, NoByteOfARemovedValueStaysInAnyFile) {
    struct Case {
        const char* label;
        Stored store;
        std::function<void(const std::string& key)> remove;
    };
    auto& defaults = UserDefaults::standard();
    auto& keychain = Keychain::shared();
    const Case cases[] = {
        {"a user-defaults value removed (a card-holder name at a sign-out)", Stored::defaults,
         [&](const std::string& key) { defaults.removeObject(key); }},
        {"a user-defaults value replaced", Stored::defaults,
         [&](const std::string& key) { defaults.set("another value", key); }},
        {"a user-defaults value replaced by one too large to keep", Stored::defaults,
         [&](const std::string& key) {
             defaults.set(std::string(StoreWriter::kValueLimit + 1, 'x'), key);
         }},
        {"a keychain value removed (a logout's session)", Stored::keychain,
         [&](const std::string& key) {
             EXPECT_EQ(keychain.remove(key), Keychain::Status::Success);
         }},
        {"a keychain value replaced", Stored::keychain,
         [&](const std::string& key) {
             EXPECT_EQ(keychain.update(key, "another session"), Keychain::Status::Success);
         }},
        {"a user-defaults half voided by its group's refused keychain half", Stored::defaults,
         [&](const std::string& key) {
             StoreWriter::Together group;
             defaults.set("a new phone", key);
             keychain.setWritesFailForTesting(true);
             (void)keychain.add("PairedSession", "refused");
             keychain.setWritesFailForTesting(false);
             EXPECT_FALSE(group.end());
         }},
    };
    int n = 0;
    for (const bool laterRun : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (laterRun ? ", in a later run" : ""));
            const std::string key = "Key" + std::to_string(++n);
            const std::string value = "removed-value-" + std::to_string(n) + "-Rahima Chowdhury";
            if (c.store == Stored::keychain) {
                ASSERT_EQ(keychain.add(key, value), Keychain::Status::Success);
            } else {
                defaults.set(value, key);
            }
            ASSERT_TRUE(onDiskAfterRetries());
            ASSERT_FALSE(filesHolding(value).empty()) << "the value never reached a file";
            if (laterRun) {  // its load copies the log into the database file, and empties it
                ASSERT_TRUE(test_support::openAsTheNextRun(dir()));
                ASSERT_TRUE(onDiskAfterRetries());
            }
            c.remove(key);
            ASSERT_TRUE(onDiskAfterRetries());
            const auto holding = filesHolding(value);
            EXPECT_TRUE(holding.empty()) << holding.size() << " file(s), first: " << holding[0];
            // The database file alone, as a copy of it would be read.
            const std::string copy = root() + "/copy-" + std::to_string(n);
            fs::create_directories(copy);
            fs::copy_file(dir() + "/Kestrova.sqlite", copy + "/Kestrova.sqlite");
            EXPECT_NE(storedValue(copy, c.store, key), value);
            fs::remove_all(copy);
        }
    }
    // Removed before the next run's load landed: laid over it, then wiped from the files too.
    const std::string value = "removed-before-the-load-Rahima Chowdhury";
    defaults.set(value, "BeforeTheLoad");
    ASSERT_TRUE(onDiskAfterRetries());
    DataDirectory::set(dir());  // the next run
    ASSERT_FALSE(StoreWriter::shared().loaded());
    defaults.removeObject("BeforeTheLoad");
    ASSERT_TRUE(test_support::loadStores());
    ASSERT_TRUE(onDiskAfterRetries());
    const auto holding = filesHolding(value);
    EXPECT_TRUE(holding.empty()) << holding.size() << " file(s), first: " << holding[0];
}
