/*
 * Turns the simulator's command line into a checked configuration and fetches the registration key
 * that must outlive a restart. readProgramOptions only parses: a value passes a check or is taken
 * as it stands, and a bad one ends in std::invalid_argument. prepareKeptState then does the work
 * on disk, settling the state folder and the key; a fault in the key file is a std::runtime_error.
 * The HTTP error pairs gathered while parsing wait in ProgramOptions until scriptHTTPErrors gives
 * them to a Simulator. The usage text and the parser share the defaults of SimulatorConfig and the
 * table of transaction statuses.
 */
#include "gateway-sim/ProgramOptions.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "gateway-sim/CommandLine.h"
#include "gateway-sim/StateFolder.h"

namespace gateway_sim {

namespace {

// What the gateway's transaction query reports, each a status a host must handle.
constexpr std::array<const char*, 6> kTransactionStatuses = {"VALID",     "VALIDATED",   "FAILED",
                                                             "CANCELLED", "UNATTEMPTED", "EXPIRED"};

// The exchanges --http-error names, by the path each is served at.
std::string exchangePath(const std::string& name) {
    // scriptHTTPErrors works by path, so the names users type are turned into paths here:
    // "get_emi" becomes "/securepay/api.php/get_emi". The match is exact, and an unknown name
    // throws, so a typing error does not pass unnoticed.
    if (name == "session") return "/gwprocess/v4/sdk.php";
    if (name == "transaction-query") return "/validator/api/merchantTransIDvalidationAPI.php";
    static const char* const customerOperations[] = {"get_token",
                                                     "login_status",
                                                     "get_emi",
                                                     "get_offer",
                                                     "send_checkout_otp",
                                                     "resend_checkout_otp",
                                                     "verify_checkout_otp",
                                                     "transact",
                                                     "payment/card_index",
                                                     "delete_card",
                                                     "logoff"};
    for (const char* operation : customerOperations) {
        if (name == operation) return std::string("/securepay/api.php/") + operation;
    }
    throw std::invalid_argument("not an exchange: " + name);
}

// 0 asks for any free port, as the defaults do.
int portArgument(const std::string& text) {
    // strtol alone would take leading blanks and a sign, hence the digits-only test. A number too
    // large for long comes back as LONG_MAX and fails the 65535 limit.
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || *end != '\0' ||
        value < 0 || value > 65535) {
        throw std::invalid_argument("not a port number (0 to 65535, 0: a free port): " + text);
    }
    return static_cast<int>(value);
}

// Splits at the first '=' and checks the status before the name: "session=503" gives
// {"/gwprocess/v4/sdk.php", 503}. "session" has no '=', "session=" has no status and "session=200"
// is below the error range, so each of these throws.
std::pair<std::string, int> httpErrorArgument(const std::string& text) {
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        throw std::invalid_argument("not EXCHANGE=STATUS: " + text);
    }
    const std::string statusText = text.substr(equals + 1);
    char* end = nullptr;
    const long status = std::strtol(statusText.c_str(), &end, 10);
    if (statusText.empty() || *end != '\0' || status < 400 || status > 599) {
        throw std::invalid_argument("not an HTTP error status (400 to 599): " + statusText);
    }
    return {exchangePath(text.substr(0, equals)), static_cast<int>(status)};
}

std::string transactionStatusArgument(const std::string& text) {
    for (const char* status : kTransactionStatuses) {
        if (text == status) return text;
    }
    throw std::invalid_argument("not a transaction status: " + text);
}

// The code stays text, because as a number "012345" would lose its leading zero.
std::string oneTimePasswordArgument(const std::string& text) {
    if (text.size() != 6 || text.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument("not a one-time password of six digits: " + text);
    }
    return text;
}

// An amount the query can report as given: the simulator writes every amount to the cent (two
// decimal places, the minor unit of the taka and of the currencies a session names), so a finer
// amount would be reported as another one (0.004 as "0.00"), and one below a cent as none.
double queryAmountArgument(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The character test shuts out what strtod accepts beyond plain decimals: signs, exponents,
    // hex, "inf" and "nan". A second point, as in "1.2.3", stops strtod early and shows in *end.
    // Zero fails !(value > 0), and the upper limit also catches an overflow to infinity.
    if (text.empty() || *end != '\0' ||
        text.find_first_not_of("0123456789.") != std::string::npos || !(value > 0) ||
        value > 1e12) {
        throw std::invalid_argument("not an amount (a positive number, e.g. 1.00): " + text);
    }
    // Tested ahead of the decimal places, so that "0.004" is reported as below a cent and not as
    // having too many places.
    if (value < 0.01) {
        throw std::invalid_argument("below the currency's minor unit (0.01): " + text);
    }
    const auto point = text.find('.');
    // Counts the characters after the point: "1.005" has 5 - 1 - 1 = 3 and is refused, "1.50" has
    // 2 and passes, and "7." has 0 and passes as well.
    if (point != std::string::npos && text.size() - point - 1 > 2) {
        throw std::invalid_argument(
            "not an amount to the cent (at most two decimal places, the currency's minor unit): " +
            text);
    }
    return value;
}

// Checks the form alone; no list of existing currencies is consulted, so "ABC" passes.
std::string queryCurrencyArgument(const std::string& text) {
    if (text.size() != 3 ||
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
        throw std::invalid_argument("not a currency code (three capital letters, e.g. USD): " +
                                    text);
    }
    return text;
}

// Ids start at 256, above every value of an unsigned char, so none can equal 'h' (104), the id of
// --help. A new option needs an entry here, a row and a case in readProgramOptions, and its lines
// in programUsage.
enum Option {
    SandboxPort = 256,
    PaymentPort,
    CustomerPort,
    StoreId,
    StorePassword,
    TransactionStatus,
    RefuseSession,
    HTTPError,
    RegistrationKeyFile,
    StateDirectory,
    OneTimePassword,
    QueryAmount,
    QueryCurrency,
    KeepAlive
};

// Whole seconds, as servers set and announce their keep-alive: a day at most.
double keepAliveArgument(const std::string& text) {
    // The order of the conditions matters: at most five characters, all digits, keep std::stoi
    // within int and from throwing its own exceptions. "86400" passes, "99999" fails the range and
    // "1.5" fails the digit test.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(text) < 1 || std::stoi(text) > 86400) {
        throw std::invalid_argument("not a keep-alive time (whole seconds, 1 to 86400): " + text);
    }
    return std::stoi(text);
}

}  // namespace

// Starts from the default configuration and overwrites what the options name. A repeated option
// replaces its earlier value, except --http-error, which adds to a list. The state folder and the
// key are left to prepareKeptState, so a caller can answer --help before either is made.
ProgramOptions readProgramOptions(int argc, char** argv) {
    ProgramOptions options;
    SimulatorConfig& config = options.config;
    const auto fault = readCommandLine(
        argc, argv,
        {{"sandbox-port", required_argument, nullptr, SandboxPort},
         {"payment-port", required_argument, nullptr, PaymentPort},
         {"customer-port", required_argument, nullptr, CustomerPort},
         {"store-id", required_argument, nullptr, StoreId},
         {"store-password", required_argument, nullptr, StorePassword},
         {"transaction-status", required_argument, nullptr, TransactionStatus},
         {"refuse-session", required_argument, nullptr, RefuseSession},
         {"http-error", required_argument, nullptr, HTTPError},
         {"registration-key-file", required_argument, nullptr, RegistrationKeyFile},
         {"state-dir", required_argument, nullptr, StateDirectory},
         {"one-time-password", required_argument, nullptr, OneTimePassword},
         {"query-amount", required_argument, nullptr, QueryAmount},
         {"query-currency", required_argument, nullptr, QueryCurrency},
         {"keep-alive", required_argument, nullptr, KeepAlive},
         {"help", no_argument, nullptr, 'h'}},
        [&](int id, const char* value) {
            switch (id) {
                case SandboxPort:
                    config.sandboxPort = portArgument(value);
                    break;
                case PaymentPort:
                    config.livePaymentPort = portArgument(value);
                    break;
                case CustomerPort:
                    config.liveCustomerPort = portArgument(value);
                    break;
                case StoreId:
                    config.storeId = value;
                    break;
                case StorePassword:
                    config.storePassword = value;
                    break;
                case TransactionStatus:
                    config.finalStatus = transactionStatusArgument(value);
                    break;
                case RefuseSession:
                    config.sessionRefusal = value;
                    break;
                case HTTPError:
                    options.httpErrors.push_back(httpErrorArgument(value));
                    break;
                case RegistrationKeyFile:
                    // prepareKeptState takes an empty path as "not given" and would quietly use
                    // the key in the state folder, so an explicit empty value is an error.
                    if (!*value) throw std::invalid_argument("an empty registration key file");
                    options.registrationKeyFile = value;
                    break;
                case StateDirectory:
                    // Refused for the same reason: an empty stateDirectory stands for the default
                    // folder.
                    if (!*value) throw std::invalid_argument("an empty state folder");
                    config.stateDirectory = value;
                    break;
                case OneTimePassword:
                    config.oneTimePassword = oneTimePasswordArgument(value);
                    break;
                case QueryAmount:
                    config.queryAmount = queryAmountArgument(value);
                    break;
                case QueryCurrency:
                    config.queryCurrency = queryCurrencyArgument(value);
                    break;
                case KeepAlive:
                    config.idleTimeoutSeconds = keepAliveArgument(value);
                    break;
                case 'h':
                    options.help = true;
                    break;
            }
        });
    // Faults that readCommandLine returns are thrown as the type the value checks use, so the
    // caller has one kind of error for a wrong command line.
    if (fault) throw std::invalid_argument(*fault);
    return options;
}

void programUsage(std::ostream& out) {
    // A fresh SimulatorConfig supplies the defaults printed below, so a changed default reaches
    // the help by itself. The option names, limits and test cards are fixed text and must be kept
    // in step by hand.
    const SimulatorConfig defaults;
    const auto port = [](int value) {
        return value == 0 ? std::string("0: a free port") : std::to_string(value);
    };
    std::string statuses;
    // Joins the same table that transactionStatusArgument checks against, as "VALID, VALIDATED,
    // FAILED" and so on, so the help lists exactly the statuses the parser takes.
    for (const char* status : kTransactionStatuses) {
        statuses += (statuses.empty() ? "" : ", ") + std::string(status);
    }
    out << "usage: gateway-sim [options]\n"
           "\n"
           "The local gateway simulator: serves the payment gateway's three HTTPS services (the\n"
           "sandbox, the live payment and the live customer host) on 127.0.0.1 with a certificate\n"
           "authority kept in its state folder (made at its first run, so that a client that\n"
           "trusts it outlives a restart), until it is ended with Ctrl-C, SIGTERM or SIGHUP. It\n"
           "prints the three base addresses, the result page and the CA certificate file that\n"
           "clients must trust, then one line per request: host, method and path (never a query,\n"
           "a body or a header). It answers payments as a gateway's sandbox would: every gateway\n"
           "page (and the page after a card payment) has a \"Pay\" and a \"Cancel\" link that end\n"
           "at the result page. The transaction query answers the --transaction-status (VALID\n"
           "unless set) for a session paid with \"Pay\", CANCELLED for one ended with \"Cancel\" "
           "and\n"
           "UNATTEMPTED for one that neither link has ended.\n"
           "\n"
           "Options:\n"
           "  --sandbox-port N           the sandbox host's port (default "
        << port(defaults.sandboxPort)
        << ")\n"
           "  --payment-port N           the live payment host's port (default "
        << port(defaults.livePaymentPort)
        << ")\n"
           "  --customer-port N          the live customer host's port (default "
        << port(defaults.liveCustomerPort)
        << ")\n"
           "  --store-id ID              the store login it accepts (default "
        << defaults.storeId
        << ")\n"
           "  --store-password PASSWORD  (default "
        << defaults.storePassword
        << ")\n"
           "  --transaction-status S     what \"Pay\" records and the transaction query then\n"
           "                             answers: "
        << statuses
        << "\n"
           "                             (\"Pay\" leads to the success address for VALID and\n"
           "                             VALIDATED, to the fail address otherwise)\n"
           "  --refuse-session REASON    refuse every payment session (status FAILED) with this\n"
           "                             \"failedreason\", as the gateway refuses a store\n"
           "  --http-error EXCHANGE=N    answer every request of EXCHANGE with HTTP status N\n"
           "                             (400 to 599): session, transaction-query, or a customer\n"
           "                             service operation (get_token, login_status, get_emi,\n"
           "                             get_offer, send_checkout_otp, resend_checkout_otp,\n"
           "                             verify_checkout_otp, transact, payment/card_index,\n"
           "                             delete_card, logoff); may be given again\n"
           "  --state-dir DIR            the folder that keeps the certificate authority\n"
           "                             (authority.pem: its key and certificate; ca.pem: the\n"
           "                             certificate to trust) and, unless given apart, the\n"
           "                             registration key (default "
        << defaultStateDirectory()
        << "):\n"
           "                             its owner's only (0700; a wider one is narrowed), its\n"
           "                             files 0600; a symbolic link or another user's folder or\n"
           "                             file is refused\n"
           "  --registration-key-file F  the key that makes and checks device registrations,\n"
           "                             made at the first run (default registration-key in the\n"
           "                             state folder):\n"
           "                             registrations stay valid across restarts with one file;\n"
           "                             it must be a regular file of its owner's only (0600),\n"
           "                             its first line a key of at least 16 characters\n"
           "  --one-time-password CODE   the six-digit code every text message carries (default:\n"
           "                             a random code each time); a customer who logs in on\n"
           "                             the card page (01711000000 has two saved cards) types it\n"
           "  --query-amount AMOUNT      the transaction query reports every order as one of\n"
           "                             AMOUNT (currency_amount, and amount charged), as a\n"
           "                             reply rewritten on its way would: a host's order check\n"
           "                             must turn it down\n"
           "  --query-currency CODE      the same with another currency (currency_type), e.g. USD\n"
           "  --keep-alive SECONDS       how long an idle connection is kept, announced in each\n"
           "                             reply (Keep-Alive: timeout=); default "
        << defaults.idleTimeoutSeconds << " (Apache's)\n"
           "  -h, --help                 this text\n"
           "\n"
           "A payment session opened with any other store login is refused, as the gateway does.\n"
           "\n"
           "Test cards (any expiry to come, any name): 4012 8888 8888 1881, 4111 1111 1111\n"
           "1111 (City Bank: EMI and an offer), 5555 5555 5555 4444 (BRAC Bank: EMI and an\n"
           "offer) and 3782 822463 10005 (AMEX, a four-digit CVV) pay. 4000 0000 0000 0002 is\n"
           "declined by its bank: its page opens, and \"Pay\" there ends the payment FAILED\n"
           "(the transaction query answers FAILED). The CVV 000 (AMEX 0000) is refused for any\n"
           "card, new or saved: the card payment's reply is status \"fail\" with the message\n"
           "\""
        << kRefusedCVVMessage
        << "\", and no page opens.\n"
           "\n"
           "Exit status:\n"
           "  0  ended by a signal\n"
           "  1  could not start (a port in use, no certificate made, no registration key)\n"
           "  2  a wrong command line\n";
}

// Takes $XDG_DATA_HOME, else .local/share under $HOME, else the same below the working directory;
// a variable set to nothing counts as unset. With only HOME=/home/user the result is
// /home/user/.local/share/gateway-sim. The path is composed here, not created.
std::string defaultStateDirectory() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path base;
    if (dataHome && *dataHome) {
        base = dataHome;
    } else {
        base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
    }
    return (base / "gateway-sim").string();
}

namespace {

// A key file is a line of text; anything far larger is not one.
constexpr std::size_t kMaximumKeyFileBytes = 4096;
// Spaces count towards neither figure. "abcdefghabcdefgh" just passes, with 16 characters and 8
// different ones; sixteen times "a" is long enough but has only 1.
constexpr std::size_t kMinimumKeyCharacters = 16, kMinimumDistinctCharacters = 8;

// Why a file of this kind, mode and owner cannot hold the key; empty when it can. The key signs
// every registration, so a key others could read (or write) lets them make registrations of their
// own, as a private key others can read is no longer private.
std::string keyFileFault(const struct stat& st) {
    // The kinds are told apart only to name them in the message; S_ISREG alone would refuse them
    // all. They come before owner and mode, so that a directory is not answered with advice to
    // chmod it.
    if (S_ISDIR(st.st_mode)) return "is a directory, not a key file";
    if (S_ISFIFO(st.st_mode)) return "is a named pipe, not a key file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a key file";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (st.st_uid != ::geteuid()) return "belongs to another user";
    // 077 covers all the group and other bits: 0640 & 077 is 040 and is refused, while 0600 and
    // 0400 give 0. The message prints the mode in octal, as chmod takes it.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("is open to others than its owner (mode ") + mode +
               "): make it readable by its owner only (chmod 600)";
    }
    // A file of exactly 4096 bytes still passes. This refuses early by the recorded size; the read
    // loop in readOrMakeKeyAt keeps its own limit.
    if (static_cast<std::size_t>(st.st_size) > kMaximumKeyFileBytes) {
        return "is larger than " + std::to_string(kMaximumKeyFileBytes) + " bytes, not a key file";
    }
    return {};
}

// Why the first line of a key file is no key to sign with; empty when it is one.
std::string keyFault(const std::string& key) {
    std::size_t characters = 0;
    bool seen[256] = {};
    std::size_t distinct = 0;
    for (const char c : key) {
        // The unsigned byte is the index into seen, so bytes above 0x7F stay within its 256
        // places. They count one by one: a letter of two UTF-8 bytes is two characters here.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return "the key holds a control character";
        // Spaces are passed over in the counts but remain part of the key that signs.
        if (c == ' ') continue;
        ++characters;
        if (!seen[byte]) {
            seen[byte] = true;
            ++distinct;
        }
    }
    if (characters == 0) return "it holds no key (the first line is blank)";
    if (characters < kMinimumKeyCharacters) {
        return "the key has fewer than " + std::to_string(kMinimumKeyCharacters) +
               " characters besides spaces";
    }
    if (distinct < kMinimumDistinctCharacters) {
        return "the key is too weak: fewer than " + std::to_string(kMinimumDistinctCharacters) +
               " different characters";
    }
    return {};
}

}  // namespace

namespace {

// The key in the file `name` of the folder open as `folder` (`path` names it in messages), made
// when it does not exist yet; see readOrMakeRegistrationKey.
std::string readOrMakeKeyAt(int folder, const char* name, const std::string& path) {
    // Builds the exception and leaves the throw to the caller. The reasons describe the fault and
    // do not quote the key, so an error message does not give it away.
    const auto fail = [&path](const std::string& why) {
        return std::runtime_error("registration key file " + path + ": " + why);
    };
    // A new key goes into a file of the owner's only; an existing one is checked, then read.
    // O_EXCL never follows a symbolic link at the path: it counts as an existing file.
    const int made = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only the run that created the file gets here. After writing, it goes on to the opening below
    // like every other run, so a new key is read back and passes the same checks as an old one.
    if (made >= 0) {
        unsigned char bytes[32];
        if (RAND_bytes(bytes, sizeof bytes) != 1) {
            ::close(made);
            throw fail("no random bytes");
        }
        static constexpr char digits[] = "0123456789abcdef";
        std::string key;
        // 32 random bytes become 64 hex digits, high half first: 0xA7 is written "a7".
        for (unsigned char b : bytes) {
            key += digits[b >> 4];
            key += digits[b & 0x0F];
        }
        key += '\n';
        // write may take fewer bytes than asked; anything short of all 65 counts as a failure.
        const bool written =
            ::write(made, key.data(), key.size()) == static_cast<ssize_t>(key.size());
        ::close(made);
        if (!written) throw fail("it cannot be written");
    } else if (errno != EEXIST) {
        // EEXIST is the usual case, a key from an earlier run, and goes on to the reading below;
        // any other error, such as a folder without write permission, ends here.
        throw fail(std::strerror(errno));
    }
    // O_NOFOLLOW refuses a symbolic link in the file's place; O_NONBLOCK keeps a named pipe
    // without a writer from holding the start for ever. What was opened is judged by fstat, so a
    // file swapped in after a check is never the one read.
    const int fd =
        ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) throw fail("is a symbolic link, not a key file");
        throw fail(std::string("it cannot be read: ") + std::strerror(errno));
    }
    struct stat st {};
    // From here an empty reason means no fault so far. Faults are collected and not thrown at
    // once, so that the one close of fd below serves them all.
    std::string reason = ::fstat(fd, &st) != 0
                             ? std::string("it cannot be read: ") + std::strerror(errno)
                             : keyFileFault(st);
    std::string text;
    // The file may have grown since fstat, so the loop has its own limit. It stops once text is
    // past 4096 bytes; with reads of up to 1024 bytes that is at most 5120.
    while (reason.empty() && text.size() <= kMaximumKeyFileBytes) {
        char buffer[1024];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) reason = std::string("it cannot be read: ") + std::strerror(errno);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (reason.empty() && text.size() > kMaximumKeyFileBytes) {
        reason =
            "is larger than " + std::to_string(kMaximumKeyFileBytes) + " bytes, not a key file";
    }
    if (!reason.empty()) throw fail(reason);
    // Lines after the first are ignored. Without a newline find gives npos, and substr takes the
    // whole text.
    std::string key = text.substr(0, text.find('\n'));
    // Allows for a file saved with CR LF line ends, whose CR keyFault would refuse as a control
    // character.
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (reason = keyFault(key); !reason.empty()) throw fail(reason);
    return key;
}

}  // namespace

// Makes the folders above path when needed, opens the last one and hands its descriptor to
// readOrMakeKeyAt, which finds the file relative to it. Once open, it stays the same folder even
// if its path is renamed or replaced between the steps.
std::string readOrMakeRegistrationKey(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file(path);
    const std::filesystem::path folder = file.parent_path();
    // A bare file name such as "my.key" has no parent path: nothing is made, and "." is opened
    // below. A folder that already exists leaves error clear.
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    if (error) {
        throw std::runtime_error("registration key file " + path +
                                 ": its folder cannot be made: " + error.message());
    }
    const int at = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) {
        throw std::runtime_error("registration key file " + path +
                                 ": its folder cannot be opened: " + std::strerror(errno));
    }
    try {
        std::string key = readOrMakeKeyAt(at, file.filename().c_str(), path);
        ::close(at);
        return key;
    } catch (...) {
        ::close(at);
        // The original error goes on to the caller once the descriptor is closed, so neither way
        // out leaks it.
        throw;
    }
}

// Completes the options from readProgramOptions in place. On return config.stateDirectory is set
// and config.registrationKey holds a key that passed keyFault; otherwise an exception has left the
// function.
void prepareKeptState(ProgramOptions& options) {
    SimulatorConfig& config = options.config;
    if (config.stateDirectory.empty()) config.stateDirectory = defaultStateDirectory();
    // The state folder passes its guard before anything is written in it, the key included.
    const detail::StateFolder folder(config.stateDirectory);
    constexpr char kKeyFile[] = "registration-key";
    // The state folder is opened even when the key lies elsewhere, as the certificate authority is
    // kept there too. folder must live through readOrMakeKeyAt, which works through its
    // descriptor.
    config.registrationKey =
        options.registrationKeyFile.empty()
            ? readOrMakeKeyAt(folder.descriptor(), kKeyFile, folder.pathOf(kKeyFile))
            : readOrMakeRegistrationKey(options.registrationKeyFile);
}

// httpErrorArgument has already turned names into paths and checked the statuses, so nothing is
// tested again. With --http-error session=503 the session path is scripted with status 503 and the
// text "HTTP error 503 (gateway-sim --http-error)".
void scriptHTTPErrors(Simulator& simulator,
                      const std::vector<std::pair<std::string, int>>& errors) {
    for (const auto& [path, status] : errors) {
        ScriptedReply reply;
        reply.status = status;
        reply.body = "HTTP error " + std::to_string(status) + " (gateway-sim --http-error)";
        reply.contentType = "text/plain";
        simulator.script(path, reply);
    }
}

}  // namespace gateway_sim
