// The simulator program's command line: what each option sets, its --help text, the faults it
// refuses, and the endings a host must test that its options make the simulator answer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "GatewayFixture.h"
#include "gateway-sim/ProgramOptions.h"

using gateway_sim::Host;
using namespace simtest;

namespace {

gateway_sim::ProgramOptions read(std::vector<std::string> words) {
    words.insert(words.begin(), "gateway-sim");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return gateway_sim::readProgramOptions(static_cast<int>(words.size()), argv.data());
}

TEST(ProgramOptionsTest, EachOptionSetsWhatItSays) {
    const auto options =
        read({"--sandbox-port", "8443", "--transaction-status", "FAILED", "--refuse-session",
              "Store is De-active", "--http-error", "transaction-query=500", "--http-error",
              "get_token=503", "--registration-key-file", "/tmp/k", "--store-id=shop",
              "--one-time-password", "123456"});
    EXPECT_EQ(options.config.oneTimePassword, "123456");
    EXPECT_EQ(options.config.sandboxPort, 8443);
    EXPECT_EQ(options.config.finalStatus, "FAILED");
    EXPECT_EQ(options.config.sessionRefusal, "Store is De-active");
    EXPECT_EQ(options.config.storeId, "shop");
    EXPECT_EQ(options.registrationKeyFile, "/tmp/k");
    EXPECT_EQ(options.httpErrors, (std::vector<std::pair<std::string, int>>{
                                      {"/validator/api/merchantTransIDvalidationAPI.php", 500},
                                      {"/securepay/api.php/get_token", 503}}));
    EXPECT_FALSE(options.help);
    EXPECT_TRUE(read({"-h"}).help);
    EXPECT_EQ(read({"--state-dir", "/tmp/s"}).config.stateDirectory, "/tmp/s");
}

// --help says a port of 0 is a free port, as the defaults are: each host's option takes it, and
// the smallest amounts the query can name to the cent are taken.
TEST(ProgramOptionsTest, APortOfZeroAndAnAmountToTheCentAreTaken) {
    const auto options =
        read({"--sandbox-port", "0", "--payment-port", "0", "--customer-port", "8445"});
    EXPECT_EQ(options.config.sandboxPort, 0);
    EXPECT_EQ(options.config.livePaymentPort, 0);
    EXPECT_EQ(options.config.liveCustomerPort, 8445);
    std::ostringstream help;
    gateway_sim::programUsage(help);
    EXPECT_NE(help.str().find("0: a free port"), std::string::npos);
    for (const auto& [text, amount] : std::vector<std::pair<std::string, double>>{
             {"0.01", 0.01}, {"0.1", 0.1}, {"1", 1}, {"99.5", 99.5}, {"1500.25", 1500.25}}) {
        EXPECT_DOUBLE_EQ(*read({"--query-amount", text}).config.queryAmount, amount) << text;
    }
}

TEST(ProgramOptionsTest, AWrongCommandLineSaysWhy) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--transaction-status", "PAID"}, "not a transaction status: PAID"},
        {{"--transaction-status", "valid"}, "not a transaction status: valid"},
        {{"--http-error", "session"}, "not EXCHANGE=STATUS: session"},
        {{"--http-error", "checkout=500"}, "not an exchange: checkout"},
        {{"--http-error", "session=200"}, "not an HTTP error status (400 to 599): 200"},
        {{"--http-error", "session=5x"}, "not an HTTP error status (400 to 599): 5x"},
        {{"--sandbox-port", "65536"}, "not a port number (0 to 65535, 0: a free port): 65536"},
        {{"--payment-port", "-1"}, "not a port number (0 to 65535, 0: a free port): -1"},
        {{"--customer-port", "84x"}, "not a port number (0 to 65535, 0: a free port): 84x"},
        {{"--one-time-password", "12345"}, "not a one-time password of six digits: 12345"},
        {{"--registration-key-file", ""}, "an empty registration key file"},
        {{"--state-dir", ""}, "an empty state folder"},
        {{"--refuse-session"}, "option '--refuse-session' needs a value"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--query-amount", "0"}, "not an amount (a positive number, e.g. 1.00): 0"},
        {{"--query-amount", "-1"}, "not an amount (a positive number, e.g. 1.00): -1"},
        {{"--query-amount", "1e3"}, "not an amount (a positive number, e.g. 1.00): 1e3"},
        {{"--query-amount", "nan"}, "not an amount (a positive number, e.g. 1.00): nan"},
        // The query writes amounts to the cent: a finer one would be reported as another.
        {{"--query-amount", "0.004"}, "below the currency's minor unit (0.01): 0.004"},
        {{"--query-amount", "0.009"}, "below the currency's minor unit (0.01): 0.009"},
        {{"--query-amount", "0.001"}, "below the currency's minor unit (0.01): 0.001"},
        {{"--query-amount", "1.005"},
         "not an amount to the cent (at most two decimal places, the currency's minor unit): "
         "1.005"},
        {{"--query-amount", "1.000"},
         "not an amount to the cent (at most two decimal places, the currency's minor unit): "
         "1.000"},
        {{"--query-currency", "usd"}, "not a currency code (three capital letters, e.g. USD): usd"},
        {{"--query-currency", "TAKA"},
         "not a currency code (three capital letters, e.g. USD): TAKA"},
    };
    for (const auto& [words, fault] : cases) {
        try {
            read(words);
            ADD_FAILURE() << words.front() << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), fault);
        }
    }
}

TEST(ProgramOptionsTest, HelpListsEveryOptionAndEachTransactionStatus) {
    std::ostringstream help;
    gateway_sim::programUsage(help);
    for (const char* text : {"--sandbox-port",
                             "--payment-port",
                             "--customer-port",
                             "--store-id",
                             "--store-password",
                             "--transaction-status",
                             "--refuse-session",
                             "--http-error",
                             "--registration-key-file",
                             "--state-dir",
                             "--one-time-password",
                             "--query-amount",
                             "--query-currency",
                             "4000 0000 0000 0002",
                             "The CVV 000",
                             "VALID, VALIDATED, FAILED, CANCELLED, UNATTEMPTED, EXPIRED",
                             "transaction-query",
                             "get_token",
                             "--help",
                             "Exit status"}) {
        EXPECT_NE(help.str().find(text), std::string::npos) << text;
    }
}

// The key is made once, readable by its owner only, and read back the same at the next start.
TEST(ProgramOptionsTest, TheRegistrationKeyFileIsMadeOnceAndKept) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("gwsim-key-" + std::to_string(::getpid()));
    const std::string file = (folder / "nested" / "registration-key").string();
    const std::string key = gateway_sim::readOrMakeRegistrationKey(file);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(gateway_sim::readOrMakeRegistrationKey(file), key);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::ofstream(file) << "short\n";
    EXPECT_THROW(gateway_sim::readOrMakeRegistrationKey(file), std::runtime_error);
    std::filesystem::remove_all(folder);
}

// The state folder passes its guard before anything is written in it: a symbolic link given as
// the folder is refused with nothing written through it (the registration key once was), and a
// folder that passes gets the key, its owner's only.
TEST(ProgramOptionsTest, AStateFolderIsCheckedBeforeTheKeyIsWrittenInIt) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("gwsim-state-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path target = root / "elsewhere";
    fs::create_directories(target);
    fs::create_symlink(target, root / "link");
    for (const bool keyFileOfItsOwn : {false, true}) {
        SCOPED_TRACE(keyFileOfItsOwn ? "with --registration-key-file" : "the key in the folder");
        std::vector<std::string> words = {"--state-dir", (root / "link").string()};
        if (keyFileOfItsOwn) {
            words.push_back("--registration-key-file");
            words.push_back((root / "own-key").string());
        }
        gateway_sim::ProgramOptions options = read(words);
        try {
            gateway_sim::prepareKeptState(options);
            ADD_FAILURE() << "a symbolic link was taken as the state folder";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("is a symbolic link, not a folder"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(fs::is_empty(target)) << "written through the link";
        EXPECT_FALSE(fs::exists(root / "own-key"));
        EXPECT_TRUE(options.config.registrationKey.empty());
    }

    gateway_sim::ProgramOptions options = read({"--state-dir", (root / "state").string()});
    gateway_sim::prepareKeptState(options);
    EXPECT_EQ(options.config.registrationKey.size(), 64u);
    struct stat status {};
    ASSERT_EQ(::stat((root / "state" / "registration-key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root / "state").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    gateway_sim::ProgramOptions again = read({"--state-dir", (root / "state").string()});
    gateway_sim::prepareKeptState(again);
    EXPECT_EQ(again.config.registrationKey, options.config.registrationKey);
    fs::remove_all(root);
}

// A key file that is no key to trust is refused with the reason, never used: one others can read,
// a symbolic link (followed before), a blank or weak key (16 spaces were taken), anything but a
// regular file. A named pipe is refused at once: its start once waited for a writer for ever.
TEST(ProgramOptionsTest, AKeyFileThatIsNoKeyToTrustIsRefusedWithTheReason) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("gwsim-keys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string goodKey = "3f9a1c0e7b2d4f6a8c1e3b5d7f9a0c2e";
    const auto write = [&](const std::string& name, const std::string& text, mode_t mode) {
        const std::string file = (folder / name).string();
        std::ofstream(file, std::ios::binary) << text;
        ::chmod(file.c_str(), mode);
        return file;
    };
    struct Case {
        std::string name;
        std::function<std::string()> make;  // makes the file, gives its path
        std::string reason;                 // a part of the reason; empty: the key is taken
    };
    const std::vector<Case> cases = {
        {"owner only", [&] { return write("good", goodKey + "\r\n", 0600); }, ""},
        {"owner only, read-only", [&] { return write("read-only", goodKey, 0400); }, ""},
        {"world-readable", [&] { return write("world", goodKey + "\n", 0644); }, "mode 0644"},
        {"group-readable", [&] { return write("group", goodKey + "\n", 0640); }, "mode 0640"},
        {"group-writable", [&] { return write("group-w", goodKey + "\n", 0620); }, "chmod 600"},
        {"symbolic link",
         [&] {
             const std::string target = write("target", goodKey + "\n", 0600);
             const std::string link = (folder / "link").string();
             std::filesystem::create_symlink(target, link);
             return link;
         },
         "symbolic link"},
        {"dangling symbolic link",
         [&] {
             const std::string link = (folder / "dangling").string();
             std::filesystem::create_symlink(folder / "nowhere", link);
             return link;
         },
         "symbolic link"},
        {"16 spaces", [&] { return write("spaces", std::string(16, ' ') + "\n", 0600); }, "no key"},
        {"empty", [&] { return write("empty", "", 0600); }, "no key"},
        {"blank first line", [&] { return write("blank", "\n" + goodKey + "\n", 0600); }, "no key"},
        {"short besides spaces", [&] { return write("short", "abcd efgh ijkl mno\n", 0600); },
         "fewer than 16 characters"},
        {"one character repeated",
         [&] { return write("repeated", std::string(64, 'a') + "\n", 0600); }, "too weak"},
        {"few different characters", [&] { return write("few", "abcabcabcabcabcabcabc\n", 0600); },
         "too weak"},
        {"control character", [&] { return write("control", goodKey + "\x1b[2J\n", 0600); },
         "control character"},
        {"too large", [&] { return write("large", goodKey + "\n" + std::string(8192, 'x'), 0600); },
         "larger than"},
        {"directory",
         [&] {
             std::filesystem::create_directory(folder / "dir");
             return (folder / "dir").string();
         },
         "directory"},
        {"named pipe",
         [&] {
             const std::string fifo = (folder / "fifo").string();
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             return fifo;
         },
         "named pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.make();
        // Read on another thread, so that a start that waits on a pipe fails this test instead of
        // hanging it: after a generous wait a writer is opened, which releases the reader.
        auto reading = std::async(std::launch::async, [&file]() -> std::pair<std::string, bool> {
            try {
                return {gateway_sim::readOrMakeRegistrationKey(file), true};
            } catch (const std::runtime_error& e) {
                return {e.what(), false};
            }
        });
        if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the key file's reading waits";
            const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        const auto [text, taken] = reading.get();
        if (c.reason.empty()) {
            EXPECT_TRUE(taken) << text;
            EXPECT_EQ(text, goodKey);
        } else {
            EXPECT_FALSE(taken) << "taken: " << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            EXPECT_NE(text.find(file), std::string::npos) << text;  // names the file
        }
    }
    std::filesystem::remove_all(folder);
}

// Another user's key file is refused even when it is closed to everyone else.
TEST(ProgramOptionsTest, AnotherUsersKeyFileIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("gwsim-key-other-" + std::to_string(::getpid()));
    std::ofstream(file) << "3f9a1c0e7b2d4f6a8c1e3b5d7f9a0c2e\n";
    ::chmod(file.c_str(), 0600);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    try {
        gateway_sim::readOrMakeRegistrationKey(file.string());
        ADD_FAILURE() << "another user's key file was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("another user"), std::string::npos) << e.what();
    }
    std::filesystem::remove(file);
}

// Each ending a host must test, made by the program's options on a running simulator.
class ProgramEndingsTest : public GatewayFixture {
protected:
    void SetUp() override {}  // each test starts the simulator with its own options
    void startWith(const std::vector<std::string>& words) {
        const gateway_sim::ProgramOptions options = read(words);
        sim.setConfig(options.config);
        gateway_sim::scriptHTTPErrors(sim, options.httpErrors);
        sim.start();
    }
    // Opens a session and follows its gateway page's link; gives the query's reply.
    Json payAndQuery(const std::string& link) {
        const std::string key = openSession()["sessionkey"];
        Reply paid = get(sim, Host::LivePayment,
                         "/gw/apps/checkout.php?session=" + key + "&method=bkash&action=" + link);
        EXPECT_EQ(paid.status, 302);
        return query(key);
    }
};

TEST_F(ProgramEndingsTest, TheTransactionQueryAnswersTheStatusAsked) {
    for (const std::string status :
         {"VALID", "VALIDATED", "FAILED", "CANCELLED", "UNATTEMPTED", "EXPIRED"}) {
        SCOPED_TRACE(status);
        sim.stop();
        startWith({"--transaction-status", status});
        EXPECT_EQ(payAndQuery("pay")["status"], status);
        EXPECT_EQ(payAndQuery("cancel")["status"], "CANCELLED");
    }
}

// A host tests its order check with a query that names another order, as a reply rewritten on its
// way would: the amount (as the order's and as charged) or the currency, each alone.
TEST_F(ProgramEndingsTest, TheTransactionQueryNamesTheAmountOrCurrencyAsked) {
    struct Case {
        std::vector<std::string> words;
        std::string amount, currency;
    };
    const Case cases[] = {
        {{}, "1500.00", "BDT"},
        {{"--query-amount", "1.00"}, "1.00", "BDT"},
        {{"--query-currency", "USD"}, "1500.00", "USD"},
        {{"--query-amount", "99.5", "--query-currency", "EUR"}, "99.50", "EUR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "as opened" : c.words.front());
        sim.stop();
        startWith(c.words);
        const Json paid = payAndQuery("pay");
        EXPECT_EQ(paid["status"], "VALID");
        EXPECT_EQ(paid["currency_amount"], c.amount);
        EXPECT_EQ(paid["currency_type"], c.currency);
        if (!c.words.empty() && c.words.front() == "--query-amount") {
            EXPECT_EQ(paid["amount"], c.amount);  // charged: the same rewritten amount
        }
        // The session was opened for the real order all the same.
        EXPECT_EQ(sim.requests(kSdk).back().value("total_amount"), "1500");
    }
}

TEST_F(ProgramEndingsTest, ASessionIsRefusedWithTheReasonAsked) {
    startWith({"--refuse-session", "Store is De-active"});
    Reply r = post(sim, Host::Sandbox, kSdk, sessionForm());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.json()["status"], "FAILED");
    EXPECT_EQ(r.json()["failedreason"], "Store is De-active");
}

TEST_F(ProgramEndingsTest, AnExchangeAnswersTheHTTPErrorAsked) {
    startWith({"--http-error", "session=503", "--http-error", "transaction-query=500"});
    EXPECT_EQ(post(sim, Host::Sandbox, kSdk, sessionForm()).status, 503);
    EXPECT_EQ(get(sim, Host::LivePayment, std::string(kQuery) + "?sessionkey=x").status, 500);
}

}  // namespace
