// Values that belong together but live in two stores (the phone in the user defaults and the
// customer's session in the keychain; the run mode and the device's registration likewise) are
// never found split on disk, whatever moment a kill comes at.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "CoreTestSupport.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/K.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/CountingVfs.h"
#include "support/Peer.h"
#include "support/Sanitizers.h"
#include "support/StoredValues.h"

namespace kestrova {
namespace {

using platform::DataDirectory;
using platform::StoreWriter;
using platform::UserDefaults;

class StoredPairsTest : public testing::CoreTest {
protected:
    // The number in "<prefix><number>", or -1.
    static long numberAfter(const std::optional<std::string>& text, const std::string& prefix) {
        if (!text) return -1;
        const auto at = text->find(prefix);
        return at == std::string::npos ? -1 : std::stol(text->substr(at + prefix.size()));
    }
};

// Stores pair n as a payment does: the login's phone and session, and the run mode with a
// registration made in it, each pair in one batch, batch after batch.
void storePair(long n) {
    {
        StoreWriter::Together together;
        setUserPhoneForTesting("phone-" + std::to_string(n));
        setCustomerSessionForTesting("session-" + std::to_string(n));
    }
    {
        StoreWriter::Together together;
        UserDefaults::standard().set(n % 2 == 0, K::UserDefaultsKey::previousRunMode);
        setRegistrationIdForTesting("registration-" + std::to_string(n));
        setEncryptionKeyForTesting("key-" + std::to_string(n));
    }
}

// What the child tells the test of its progress, through a pipe: "+<n>" when it begins pair n,
// "=<n> <time>" once pair n is on disk (the time on the steady clock, which the two processes
// share).
void tell(int fd, const std::string& report) {
    const std::string line = report + "\n";
    (void)!::write(fd, line.data(), line.size());
}

// In a forked child of the next test: stores pair after pair, each batch on disk before the
// next, until it is killed.
[[noreturn]] void storePairsUntilKilled(long first, int fd) {
    for (long n = first;; ++n) {
        tell(fd, "+" + std::to_string(n));
        storePair(n);
        if (StoreWriter::shared().flush()) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            tell(fd, "=" + std::to_string(n) + " " +
                         std::to_string(std::chrono::nanoseconds(now).count()));
        }
    }
}

// The child's progress as its reports tell it.
class ChildProgress {
public:
    using Clock = std::chrono::steady_clock;

    // Reads the reports that come until `done` holds or `limit` has passed (then false), or, with
    // no `done`, until the child's end closes the pipe.
    bool readUntil(int fd, const std::function<bool()>& done, Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        while (!done || !done()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) return !done;  // the child's end
            pending_.append(buffer, static_cast<std::size_t>(got));
            for (auto end = pending_.find('\n'); end != std::string::npos;
                 end = pending_.find('\n')) {
                take(pending_.substr(0, end));
                pending_.erase(0, end + 1);
            }
        }
        return true;
    }

    long begun = -1;   // the last pair the child began to store
    long onDisk = -1;  // the last pair it told was on disk
    std::map<long, Clock::time_point> onDiskAt;

private:
    void take(const std::string& line) {
        if (line.empty()) return;
        const long n = std::atol(line.c_str() + 1);
        if (line[0] == '+') {
            begun = n;
        } else if (line[0] == '=') {
            onDisk = n;
            const auto space = line.find(' ');
            onDiskAt[n] = Clock::time_point(Clock::duration(std::atoll(line.c_str() + space + 1)));
        }
    }

    std::string pending_;
};

TEST_F(StoredPairsTest, AKillAtAnyMomentNeverLeavesASplitPairOnDisk) {
    KESTROVA_SKIP_FORKED_CHILDREN_WITH_THREADS_UNDER_TSAN();
    using test_support::Stored;
    storePair(0);
    ASSERT_TRUE(test_support::onDiskAfterRetries());
    std::mt19937 random(std::random_device{}());
    long next = 1;
    int splitOnDisk = 0;  // rounds that left the halves of a pair from different batches
    int beforeWhole = 0;  // rounds killed while the pair begun last was not all on disk
    int afterWhole = 0;   // rounds killed once it was
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const long first = next;
        next += 100000;
        int reports[2];
        ASSERT_EQ(::pipe2(reports, O_CLOEXEC), 0);
        // A forked child: it opens its own connection to the database, as any child does, and
        // stores pair after pair until it is killed.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(reports[0]);
            storePairsUntilKilled(first, reports[1]);
        }
        ::close(reports[1]);
        ASSERT_GT(child, 0);
        // Past the child's start-up, however long it takes on a busy machine: its first pair on
        // disk. The kill then comes at a random moment of the next few batches.
        ChildProgress progress;
        const bool started = progress.readUntil(
            reports[0], [&] { return progress.onDisk >= first; }, std::chrono::seconds(60));
        if (started) {
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<long>(0, 8000)(random)));
        }
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        progress.readUntil(reports[0], nullptr, std::chrono::seconds(10));
        ::close(reports[0]);
        ASSERT_TRUE(started) << "the child stored no pair in a minute";

        // Read with SQLite itself, not through the stores.
        const auto defaults = test_support::storedValues(dataDir_, Stored::defaults);
        const auto keychain = test_support::storedValues(dataDir_, Stored::keychain);
        const auto valueOf = [](const auto& values, const std::string& key) {
            auto it = values.find(key);
            return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        const long phone = numberAfter(valueOf(defaults, K::UserDefaultsKey::userPhone), "phone-");
        const long session =
            numberAfter(valueOf(keychain, K::UserDefaultsKey::customerSession), "session-");
        const long registration =
            numberAfter(valueOf(keychain, K::UserDefaultsKey::registrationId), "registration-");
        const long key = numberAfter(valueOf(keychain, K::UserDefaultsKey::encryptionKey), "key-");
        const auto mode = valueOf(defaults, K::UserDefaultsKey::previousRunMode);
        // Whatever the child told was on disk is, and nothing it had not begun.
        for (const long n : {phone, session, registration, key}) {
            EXPECT_GE(n, progress.onDisk);
            EXPECT_LE(n, progress.begun);
        }
        const bool split = phone != session || registration != key ||
                           mode != std::optional<std::string>(registration % 2 == 0 ? "1" : "0");
        EXPECT_FALSE(split) << "phone " << phone << ", session " << session << ", registration "
                            << registration << ", key " << key << ", mode " << mode.value_or("-");
        splitOnDisk += split ? 1 : 0;
        (phone == progress.begun && !split ? afterWhole : beforeWhole) += 1;

        test_support::openAsTheNextRun(dataDir_);  // as the next process: what is on disk
        KestrovaDataHandler& data = dataHandler();
        EXPECT_EQ(numberAfter(data.customerSession(), "session-"),
                  numberAfter(data.userPhone(), "phone-"));
        // The next round starts from whole pairs, as the next process would store them (flushed
        // again where a busy machine outlasts one flush's patience).
        storePair(next - 1);
        ASSERT_TRUE(test_support::onDiskAfterRetries());
    }
    RecordProperty("rounds that split a pair on disk", splitOnDisk);
    std::printf(
        "kill rounds: %d, before the last pair begun was on disk: %d, after: %d, split "
        "on disk: %d\n",
        kRounds, beforeWhole, afterWhole, splitOnDisk);
    EXPECT_EQ(splitOnDisk, 0);
    EXPECT_GT(beforeWhole, 0) << "no kill came in the middle of a batch";
}

// The pairs on disk, read with SQLite itself: the customer's phone and session, the run mode and
// the registration made in it.
struct PairsOnDisk {
    std::optional<std::string> phone, session, mode, registration, key;
    explicit PairsOnDisk(const std::string& dataDir) {
        using test_support::Stored;
        using test_support::storedValue;
        phone = storedValue(dataDir, Stored::defaults, K::UserDefaultsKey::userPhone);
        session = storedValue(dataDir, Stored::keychain, K::UserDefaultsKey::customerSession);
        mode = storedValue(dataDir, Stored::defaults, K::UserDefaultsKey::previousRunMode);
        registration = storedValue(dataDir, Stored::keychain, K::UserDefaultsKey::registrationId);
        key = storedValue(dataDir, Stored::keychain, K::UserDefaultsKey::encryptionKey);
    }
    // Both halves of each pair, of one customer and of one mode, or neither.
    void expectWhole() const {
        EXPECT_EQ(phone.has_value(), session.has_value())
            << "phone " << phone.value_or("-") << ", session " << session.value_or("-");
        if (phone && session) {
            EXPECT_EQ(*session, "SESSION-OF-" + *phone) << "a session beside another's phone";
        }
        EXPECT_EQ(registration.has_value(), key.has_value());
        // The registration on disk was made in live mode.
        if (registration) {
            EXPECT_EQ(mode, "0") << "a live registration beside mode " << mode.value_or("-");
        }
    }
};

void logIn(const std::string& phone) {
    StoreWriter::Together together;  // as the one-time password login stores the pair
    setUserPhoneForTesting(phone);
    setCustomerSessionForTesting("SESSION-OF-" + phone);
}

// A login, a logout then a login, and a switch of the run mode, made while the stores' load is
// late (asked for, and held on the disk): once it lands, the disk holds each pair whole, of one
// customer and one mode, or not at all; every refusal is said.
TEST_F(StoredPairsTest, PairsChangedWhileTheLoadIsLateAreWholeOrNone) {
    namespace counting_vfs = test_support::counting_vfs;
    const struct {
        const char* label;
        std::function<void()> change;
    } cases[] = {
        {"a login", [] { logIn("01799999999"); }},
        {"a logout then a login",
         [] {
             {
                 StoreWriter::Together together;
                 setUserPhoneForTesting(std::nullopt);
                 setCustomerSessionForTesting(std::nullopt);
             }
             logIn("01799999999");
         }},
        {"a switch to test mode", [] { (void)dataHandler().setRunMode(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The previous customer logged in, and the device registered in live mode.
        ASSERT_TRUE(test_support::openAsTheNextRun(dataDir_));
        logIn("01711111111");
        {
            StoreWriter::Together together;
            UserDefaults::standard().set(false, K::UserDefaultsKey::previousRunMode);
            setRegistrationIdForTesting("registration-live");
            setEncryptionKeyForTesting("key-live");
        }
        ASSERT_TRUE(test_support::onDiskAfterRetries());

        // The next run: its load asked for, and late.
        DataDirectory::set(dataDir_);
        counting_vfs::holdReads(true);
        auto loaded = std::make_shared<bool>(false);
        StoreWriter::shared().whenLoaded([loaded] { *loaded = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!counting_vfs::readWaits() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::testing::internal::CaptureStderr();
        c.change();
        const std::string log = ::testing::internal::GetCapturedStderr();
        counting_vfs::holdReads(false);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([loaded] { return *loaded; }, 10));
        ASSERT_TRUE(test_support::onDiskAfterRetries());

        const PairsOnDisk onDisk(dataDir_);
        onDisk.expectWhole();
        EXPECT_NE(log.find("kept both or neither"), std::string::npos) << log;
        EXPECT_EQ(log.find("SESSION-OF-"), std::string::npos) << "a secret in the log: " << log;
        // And as the next process reads it.
        ASSERT_TRUE(test_support::openAsTheNextRun(dataDir_));
        EXPECT_EQ(dataHandler().customerSession().has_value(), dataHandler().userPhone().has_value());
    }
}

}  // namespace
}  // namespace kestrova
