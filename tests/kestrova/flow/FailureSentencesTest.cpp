// What the customer reads when an exchange of the screens fails: the library's sentence for the
// kind of fault, in the language of the screens, whatever the fault (a time-out at the exchange's
// bound, a refused, dropped or insecure connection, an HTTP error page), for the card payment and
// for the one-time code; a Bangla screen shows no English word, and every alert has a title.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "kestrova/core/Texts.h"
#include "kestrova/flow/FlowTestSupport.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/widgets/QelOTPViews.h"
#include "support/InputDriver.h"
#include "support/PlainHTTPServer.h"

namespace kestrova::testing {
namespace {

// A loopback port that refuses connections: bound, never listened on.
class ClosedPort {
public:
    ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(fd_); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::string httpsBase() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_;
    int port_ = 0;
};

// Whether the text holds a letter of the Latin script (an English word on a Bangla screen).
bool hasLatinLetter(const std::string& text) {
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    }
    return false;
}

class FailureSentencesTest : public FlowTest {
protected:
    struct Fault {
        const char* what;
        // Makes the next exchange of `path` fail; the test's clock may move.
        std::function<void(const std::string& path)> arrange;
        // After the exchange was sent: what brings its end (the time-out's clock).
        std::function<void()> after;
        const TextPair* sentence;
    };

    void useLanguage(Language language) {
        ASSERT_TRUE(test_support::tapSegment(home()->languageSegmentControl(),
                                             language == Language::Bangla ? 1 : 0));
        ASSERT_EQ(languageHandler().currentLanguage(), language);
    }

    std::vector<Fault> faults() {
        auto scripted = [](gateway_sim::ScriptedReply reply) {
            return [reply](const std::string& path) { sim().script(path, reply); };
        };
        auto host = [](std::function<std::string()> base) {
            return [base](const std::string&) {
                ASSERT_TRUE(Settings::shared().setSandboxHost(base()));
            };
        };
        const auto nothing = [] {};
        return {
            {"no reply within the exchange's bound", scripted({.heldUntilCleared = true}),
             [] { test_support::advance(APIRequest::kExchangeSeconds); }, &requestTimedOutText},
            {"refused connection", host([this] { return closedPort_.httpsBase(); }), nothing,
             &couldNotConnectToServerText},
            {"dropped connection", scripted({.dropConnection = true}), nothing,
             &connectionLostText},
            {"handshake dropped", host([this] { return dropper_.httpsBase(); }), nothing,
             &secureConnectionFailedText},
            {"HTTP 500 page",
             scripted(
                 {.status = 500, .body = "Internal Server Error", .contentType = "text/plain"}),
             nothing, &unreadableReplyText},
            {"HTTP 404 page",
             scripted(
                 {.status = 404, .body = "<html>Not Found</html>", .contentType = "text/html"}),
             nothing, &unreadableReplyText},
        };
    }

    // The fault's end: the simulator and the settings as they were.
    void undo() {
        sim().clearScripts();
        ASSERT_TRUE(Settings::shared().setSandboxHost(sim().baseURL(gateway_sim::Host::Sandbox)));
    }

    ClosedPort closedPort_;
    test_support::HandshakeDroppingServer dropper_;
};

TEST_F(FailureSentencesTest, AFailedCardPaymentIsToldInTheScreensLanguage) {
    for (const Language language : {Language::English, Language::Bangla}) {
        for (const Fault& fault : faults()) {
            SCOPED_TRACE(std::string(fault.what) +
                         (language == Language::Bangla ? ", Bangla" : ""));
            ASSERT_NO_FATAL_FAILURE(openPaymentScreenOnTheCardForm());
            ASSERT_NO_FATAL_FAILURE(useLanguage(language));
            ASSERT_TRUE(typeCard({}));
            ASSERT_TRUE(home()->buttonPay()->isEnabled());
            const std::string expected = localized(*fault.sentence, language);
            // The library's own sentence is no gateway's echo: a secret that shares its words
            // (as a random key shares four letters with a word now and then) takes none of them.
            // (The card payment does not send the store's password.)
            ASSERT_TRUE(dataHandler().integrationInformation);
            std::string& password = dataHandler().integrationInformation->storePassword;
            const std::string storePassword = std::exchange(password, expected);
            ::testing::internal::CaptureStderr();  // the developer's line
            ASSERT_NO_FATAL_FAILURE(fault.arrange(customerPath("transact")));
            ASSERT_TRUE(test_support::tap(home()->buttonPay()));
            fault.after();
            const bool told = waitFor([&] {
                const auto shown = toasts();
                return std::find(shown.begin(), shown.end(), expected) != shown.end();
            });
            (void)::testing::internal::GetCapturedStderr();
            dataHandler().integrationInformation->storePassword = storePassword;
            EXPECT_TRUE(told) << "shown: " << ::testing::PrintToString(toasts());
            if (language == Language::Bangla) {
                for (const std::string& shown : toasts())
                    EXPECT_FALSE(hasLatinLetter(shown)) << shown;
            }
            ASSERT_NO_FATAL_FAILURE(undo());
            closeThePayment();
            test_support::advance(5);  // the toasts go: the next case finds only its own
            releaseStartedMainObjectsForTesting();
        }
    }
}

TEST_F(FailureSentencesTest, AFailedCodeIsAnAlertWithATitleInTheScreensLanguage) {
    enum class Step { send, verify };
    for (const Step step : {Step::send, Step::verify}) {
        for (const Language language : {Language::English, Language::Bangla}) {
            for (const Fault& fault : faults()) {
                SCOPED_TRACE(
                    std::string(step == Step::send ? "sending the code, " : "checking it, ") +
                    fault.what + (language == Language::Bangla ? ", Bangla" : ""));
                ASSERT_NO_FATAL_FAILURE(openPaymentScreen());  // a guest: the login first
                ASSERT_NO_FATAL_FAILURE(useLanguage(language));
                auto cards = cardsPage();
                ASSERT_EQ(cards->getVisibleView(), 1);
                ASSERT_TRUE(test_support::typeText(cards->tfMobileNumber(), "01711000000"));
                ::testing::internal::CaptureStderr();  // the developer's line
                const std::string path =
                    customerPath(step == Step::send ? "send_checkout_otp" : "verify_checkout_otp");
                if (step == Step::verify) {
                    ASSERT_TRUE(test_support::tap(cards->confirmBtn()));
                    ASSERT_TRUE(waitFor([&] { return cards->getVisibleView() == 3; }))
                        << test_support::dumpViewTree();
                    test_support::advance(kTransition);
                }
                ASSERT_NO_FATAL_FAILURE(fault.arrange(path));
                if (step == Step::send) {
                    ASSERT_TRUE(test_support::tap(cards->confirmBtn()));
                } else {
                    auto first = std::dynamic_pointer_cast<kestrova::platform::UITextField>(
                        cards->qelOTPVIEW()->viewWithTag(1));
                    ASSERT_TRUE(first);
                    ASSERT_TRUE(test_support::focus(first));
                    for (int i = 0; i < 6; ++i) {
                        auto* box = dynamic_cast<kestrova::platform::UITextField*>(
                            kestrova::platform::UIResponder::currentFirstResponder());
                        ASSERT_NE(box, nullptr);
                        box->insertText("1");
                    }
                }
                fault.after();
                const bool alerted =
                    waitFor([] { return test_support::presentedAlert() != nullptr; });
                (void)::testing::internal::GetCapturedStderr();
                auto alert = test_support::presentedAlert();
                ASSERT_TRUE(alerted && alert) << test_support::dumpViewTree();
                const TextPair& title =
                    step == Step::send ? couldNotSendOTPText : couldNotCheckOTPText;
                EXPECT_EQ(alert->title(), localized(title, language));
                EXPECT_EQ(alert->message(), localized(*fault.sentence, language));
                if (language == Language::Bangla) {
                    EXPECT_FALSE(hasLatinLetter(alert->title().value_or("")));
                    EXPECT_FALSE(hasLatinLetter(alert->message().value_or("")));
                    for (const auto& action : alert->actions())
                        EXPECT_FALSE(hasLatinLetter(action->title().value_or("")));
                }
                ASSERT_NO_FATAL_FAILURE(undo());
                ASSERT_TRUE(alert->tapAction(localized(okText, language)));
                test_support::advance(kTransition);
                closeThePayment();
                releaseStartedMainObjectsForTesting();
            }
        }
    }
}

}  // namespace
}  // namespace kestrova::testing
