// Where a host keeps the data folder: below a link (a home folder, a mount), held by another
// program, on a disk that refuses writes. The folder costs the customer at most what it cannot
// keep or read, never the payment; and what it can read (a registration, a login) is used.

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "E2ETestSupport.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "support/Peer.h"
#include "support/StoredValues.h"

namespace kestrova::e2e {
namespace {

namespace fs = std::filesystem;
using kestrova::platform::DataDirectory;
using kestrova::platform::StoreWriter;

// An environment variable set for a scope, then as it was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* was = std::getenv(name)) was_ = was;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { was_ ? ::setenv(name_, was_->c_str(), 1) : ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> was_;
};

// The lines of the stores' log in `printed`.
std::vector<std::string> storageLines(const std::string& printed) {
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Kestrova storage: ")) lines.push_back(line);
    }
    return lines;
}

// The bytes of the database and its log in `folder` (the shared-memory index is a reader's too).
std::map<std::string, std::string> databaseBytes(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const char* name : {"Kestrova.sqlite", "Kestrova.sqlite-wal"}) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        if (in) files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Sets (or clears) the immutable attribute of `path`, as a disk that refuses every write would
// refuse it to anyone, root included; false where the file system or the user cannot.
bool setImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    int flags = 0;
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                       ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
    return done;
}

class DataFolderPlacesTest : public CheckoutTest {
protected:
    // The customer's first checkout with `folder` in force ("" the default): the device registers,
    // the customer logs in with the code and pays by a saved card; everything is on disk after.
    void firstCheckoutLogsIn(const std::string& folder) {
        ASSERT_TRUE(DataDirectory::set(folder));
        const CheckoutOutcome first = run(savedCardWithTheSentCode());
        ASSERT_EQ(first.ending, Ending::Result) << transcript();
        ASSERT_EQ(first.details->status, "VALID");
        ASSERT_TRUE(dataHandler().customerSession());
        session_ = *dataHandler().customerSession();
        ASSERT_TRUE(StoreWriter::shared().flush());
    }

    // A later run of the host over `folder`: this process lets go of it and reads it again at
    // the next start.
    void nextRunOver(const std::string& folder) {
        checkout_.reset();
        ASSERT_TRUE(test_support::openAsTheNextRun(dataDir_ + "/elsewhere"));
        ASSERT_TRUE(DataDirectory::set(folder));
        sim().clearRequests();
    }

    // How often the customer service was asked `operation` since the requests were cleared.
    static std::size_t asked(const std::string& operation) {
        return sim().requests(customerPath(operation)).size();
    }

    // A checkout by mobile banking that pays, with the host told once; the library's standard
    // error meanwhile into `printed`.
    void paysByMobileBanking(const std::string& tranId, std::string& printed) {
        ::testing::internal::CaptureStderr();
        const CheckoutOutcome outcome = run({}, tranId);
        printed = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(outcome.ending, Ending::Result) << transcript() << printed;
        EXPECT_EQ(outcome.hostCalls, 1);
        EXPECT_EQ(outcome.details->status, "VALID") << transcript();
        EXPECT_EQ(outcome.details->tran_id, tranId);
    }

    std::string session_;  // the first checkout's login
};

// A folder reached through a link above it (a parent that is a link, and the default folder with
// $HOME a link): the second checkout pays with the first's registration and login, read from the
// folder the link leads to.
TEST_F(DataFolderPlacesTest, AFolderBelowALinkKeepsTheRegistrationAndTheLogin) {
    struct Case {
        const char* label;
        const char* home;    // $HOME, below the test's folder (none: as it is)
        const char* folder;  // the folder named, below the test's folder ("": the default)
        const char* real;    // where its files are, below the test's folder
    };
    const Case cases[] = {
        {"a parent that is a link", nullptr, "/linked/kestrova", "/real/kestrova"},
        {"the default folder, $HOME a link", "/home-link", "", "/home/.local/share/kestrova"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string root = dataDir_ + "/" + std::to_string(&c - cases);
        fs::create_directories(root + "/real");
        fs::create_directories(root + "/home");
        fs::create_directory_symlink(root + "/real", root + "/linked");
        fs::create_directory_symlink(root + "/home", root + "/home-link");
        const std::string home = c.home ? root + c.home : "";
        ScopedVariable homeSet("HOME", c.home ? home.c_str() : std::getenv("HOME"));
        ScopedVariable xdgUnset("XDG_DATA_HOME", c.home ? nullptr : std::getenv("XDG_DATA_HOME"));
        const std::string folder = *c.folder ? root + c.folder : "";

        ASSERT_NO_FATAL_FAILURE(firstCheckoutLogsIn(folder));
        const auto registration = test_support::storedValue(
            root + c.real, test_support::Stored::keychain, "RegistrationId");
        ASSERT_TRUE(registration) << "nothing was kept in " << root + c.real;
        ASSERT_NO_FATAL_FAILURE(nextRunOver(folder));
        std::string printed;
        ASSERT_NO_FATAL_FAILURE(paysByMobileBanking("E2E-2", printed));
        EXPECT_EQ(asked("get_token"), 0u) << "the device registered again";
        const auto checks = sim().requests(customerPath("login_status"));
        ASSERT_EQ(checks.size(), 1u) << "the stored login was not used";
        EXPECT_EQ(checks[0].value("cus_session"), session_);
        EXPECT_EQ(checks[0].value("reg_id"), *registration);
        EXPECT_TRUE(storageLines(printed).empty()) << printed;
        ASSERT_NO_FATAL_FAILURE(nextRunOver(dataDir_ + "/elsewhere"));  // lets go of the folder
    }
}

// Another program holds the database exclusively, past the start's bound (and for as long as it
// likes): the start goes on from memory at its bound, the customer pays, the host is told once,
// and one line names the folder, the cause and what is not kept. The database is not touched,
// during the lock or after it.
TEST_F(DataFolderPlacesTest, AnExclusiveLockPastTheStartsBoundCostsTheStoresNotThePayment) {
    const std::string folder = dataDir_ + "/held";
    ASSERT_NO_FATAL_FAILURE(firstCheckoutLogsIn(folder));
    ASSERT_NO_FATAL_FAILURE(nextRunOver(folder));
    const pid_t holder = test_support::holdDatabase(
        folder + "/Kestrova.sqlite", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", "forever");
    ASSERT_GT(holder, 0);
    const auto before = databaseBytes(folder);

    demo::Checkout& checkout = newCheckout({}, "E2E-2");
    ::testing::internal::CaptureStderr();
    kestrova::platform::RunLoop::main().perform([&] { payment_->start(screen_->host, true); });
    // The start's load meets the lock (real time); then the customer waits out the start's bound
    // on the manual clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (StoreWriter::shared().loadTrouble().empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    automation::advance(9);
    const bool earlyScreen = paymentScreen() != nullptr;
    automation::advance(1.5);
    const bool started = automation::runUntil([] { return paymentScreen() != nullptr; }, 20);
    const bool paid = started && checkout.openTab(1) && checkout.chooseGateway("") &&
                      checkout.tapPay() && checkout.followGatewayLink("Pay");
    const CheckoutOutcome outcome = checkout.finish();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The lock gone, this process still writes nothing over what the folder holds.
    EXPECT_FALSE(StoreWriter::shared().flush());

    EXPECT_FALSE(earlyScreen) << "the start went on before its bound";
    ASSERT_TRUE(paid) << transcript() << printed;
    ASSERT_EQ(outcome.ending, Ending::Result) << transcript();
    EXPECT_EQ(outcome.hostCalls, 1);
    EXPECT_EQ(outcome.details->status, "VALID");
    EXPECT_EQ(transcript().find("Something went wrong"), std::string::npos) << transcript();
    EXPECT_EQ(asked("get_token"), 1u) << "what the folder holds is not known: the device registers";
    const auto lines = storageLines(printed);
    ASSERT_EQ(lines.size(), 1u) << printed;
    for (const std::string& said :
         {"the stores in " + folder + " were not read within 10 s",
          std::string("(another process holds the database)"),
          std::string("nothing is kept there"), std::string("[tran_id E2E-2]")}) {
        EXPECT_NE(lines[0].find(said), std::string::npos) << lines[0];
    }
    EXPECT_EQ(databaseBytes(folder), before);
}

// A folder that can only be read, with the database of an earlier run in it: its login and
// registration are used (no new registration), one line says that nothing new is kept, and
// nothing is written. Read-only as its owner made it (mode 0500: honoured even by root), as a
// disk that refuses every write, and as a folder that refuses new files while its database file
// could be written (the immutable attribute: root only), with the database's log beside it (as
// a process leaves it) and without (as SQLite leaves it).
TEST_F(DataFolderPlacesTest, AReadOnlyFolderIsReadAndNothingIsWritten) {
    struct Case {
        const char* label;
        bool refusedByTheDisk;  // the folder immutable (else its mode 0500)
        bool filesToo;          // and its files
        bool withoutLog;
    };
    const Case cases[] = {
        {"made read-only by its owner, its log beside it", false, false, false},
        {"made read-only by its owner, no log", false, false, true},
        {"a disk that refuses writes, its log beside it", true, true, false},
        {"a disk that refuses writes, no log", true, true, true},
        {"a folder that refuses new files, no log", true, false, true},
    };
    const std::string first = dataDir_ + "/first";
    ASSERT_NO_FATAL_FAILURE(firstCheckoutLogsIn(first));
    ASSERT_NO_FATAL_FAILURE(nextRunOver(dataDir_ + "/elsewhere"));
    const auto registration =
        test_support::storedValue(first, test_support::Stored::keychain, "RegistrationId");
    ASSERT_TRUE(registration);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = dataDir_ + "/read-only-" + std::to_string(&c - cases);
        fs::copy(first, folder, fs::copy_options::recursive);
        if (c.withoutLog) {  // the last connection's close copies the log in and removes it
            ASSERT_EQ(test_support::runSql(folder + "/Kestrova.sqlite", "SELECT 1"), "");
            ASSERT_FALSE(fs::exists(folder + "/Kestrova.sqlite-wal"));
        }
        std::vector<std::string> locked;  // made immutable, in order
        const auto unlock = [&locked] {
            for (auto at = locked.rbegin(); at != locked.rend(); ++at) setImmutable(*at, false);
            locked.clear();
        };
        if (c.refusedByTheDisk) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (!c.filesToo || !setImmutable(entry.path(), true)) break;
                locked.push_back(entry.path());
            }
            if (!setImmutable(folder, true)) {
                unlock();
                std::printf("not run: the immutable attribute cannot be set here (root on a file "
                            "system that has it): %s\n",
                            c.label);
                continue;
            }
            locked.push_back(folder);
        } else {
            ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
        }
        const auto before = databaseBytes(folder);
        ASSERT_NO_FATAL_FAILURE(nextRunOver(folder));
        std::string printed;
        const std::string order = "E2E-RO-" + std::to_string(&c - cases);  // each line's own
        paysByMobileBanking(order, printed);
        const std::size_t registrations = asked("get_token");
        const auto checks = sim().requests(customerPath("login_status"));
        const auto after = databaseBytes(folder);
        ASSERT_NO_FATAL_FAILURE(nextRunOver(dataDir_ + "/elsewhere"));
        unlock();
        ::chmod(folder.c_str(), 0700);

        EXPECT_EQ(registrations, 0u) << "the device registered again\n" << printed;
        ASSERT_EQ(checks.size(), 1u) << "the stored login was not used\n" << printed;
        EXPECT_EQ(checks[0].value("cus_session"), session_);
        EXPECT_EQ(checks[0].value("reg_id"), *registration);
        const auto lines = storageLines(printed);
        ASSERT_EQ(lines.size(), 1u) << printed;
        EXPECT_NE(lines[0].find("the stores in " + folder + " can only be read"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("nothing new is kept there"), std::string::npos) << lines[0];
        EXPECT_TRUE(lines[0].ends_with(" [tran_id " + order + "]")) << lines[0];
        EXPECT_EQ(after, before) << "something was written";
    }
}

}  // namespace
}  // namespace kestrova::e2e
