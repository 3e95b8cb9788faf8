// What the customer reads of the gateway's messages in a live checkout: a gateway that echoes
// what it received in its customer-facing message (the toast of a refused card, the toast and
// alert of a refused one-time password) shows nothing of the store's password, the session key,
// the device registration and its key or the login token on any screen, in any form; the rest of
// its words stay.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "E2ETestSupport.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "support/SecretPieceCheck.h"
#include "support/TextEncodings.h"

namespace kestrova::e2e {
namespace {

using test_support::jsonText;

// The texts of the toasts on the key window and of the alert in front.
std::vector<std::string> textsOnScreen() {
    std::vector<std::string> texts;
    for (const auto& label : automation::findViews<platform::UILabel>()) {
        if (label->accessibilityIdentifier() == "KestrovaToast")
            texts.push_back(label->text().value_or(""));
    }
    if (const auto alert = automation::presentedAlert()) {
        texts.push_back(alert->title().value_or(""));
        texts.push_back(alert->message().value_or(""));
    }
    return texts;
}

// Whether the gateway's echo has reached a toast or the alert.
bool echoOnScreen() {
    return automation::runUntil(
        [] {
            for (const std::string& t : textsOnScreen()) {
                if (t.find("We could not use") != std::string::npos) return true;
            }
            return false;
        },
        20);
}

// A guest's new card typed and paid for, with the developer's lines held back: whether Pay was
// tapped, and whether the gateway's echo then reached the screen.
struct PaidForEcho {
    bool tapped = false;
    bool toasted = false;
};
PaidForEcho payByNewCardUntilTheEcho(demo::Checkout& checkout, const demo::NewCard& card) {
    ::testing::internal::CaptureStderr();
    PaidForEcho paid;
    paid.tapped = checkout.openTab(0) && checkout.skipLogin() && checkout.typeCard(card) &&
                  checkout.closeKeyboard() && checkout.tapPay();
    paid.toasted = paid.tapped && echoOnScreen();
    (void)::testing::internal::GetCapturedStderr();
    return paid;
}

// The text on screen that shows the gateway's echo.
std::string echoShown() {
    for (const std::string& t : textsOnScreen()) {
        if (t.find("We could not use") != std::string::npos) return t;
    }
    return "";
}

std::string spaced(const std::string& text) {
    std::string out;
    for (const char32_t c : platform::toUTF32(text)) {
        if (!out.empty()) out += ' ';
        platform::appendUTF8(out, c);
    }
    return out;
}

// The secrets of the store and the session, as the simulator received them and as the library
// keeps them, echoed in a customer-facing message: as sent, upper-cased, spaced, reversed, split.
std::string echoOf(const std::vector<std::string>& secrets) {
    std::string echo = "We could not use";
    for (std::size_t i = 0; i < secrets.size(); ++i) {
        const std::string& s = secrets[i];
        if (s.empty()) continue;
        switch (i % 4) {
            case 0:
                echo += " " + s;
                break;
            case 1:
                echo += " " + platform::uppercased(s);
                break;
            case 2:
                echo += " " + spaced(s);
                break;
            default:
                echo += " " + std::string(s.rbegin(), s.rend());
                break;
        }
        echo += ",";
    }
    return echo + " please try again";
}

class CustomerScreenEchoTest : public CheckoutTest {
protected:
    // The store's and the session's secrets the library holds now.
    static std::vector<std::string> keptSecrets() {
        const auto& data = dataHandler();
        std::vector<std::string> kept = {sim().config().storePassword};
        for (const auto& value : {data.sessionKey(), data.loginSessionId(), data.registrationId(),
                                  data.encryptionKey(), data.customerSession()}) {
            if (value && !value->empty()) kept.push_back(*value);
        }
        return kept;
    }

    // Every text on screen shows no four characters in a row of any secret, and the gateway's
    // own words around them stay.
    static void expectNothingOf(const std::vector<std::string>& secrets,
                                const std::vector<std::string>& shown) {
        bool wordsKept = false;
        for (const std::string& text : shown) {
            if (text.find("We could not use") != std::string::npos &&
                text.find("please try again") != std::string::npos)
                wordsKept = true;
            for (const std::string& secret : secrets) {
                EXPECT_EQ(test_support::leakedPiece(text, test_support::comparable(secret),
                                                    SecretPieces::pieceLength),
                          "")
                    << secret << " on screen: " << text;
            }
        }
        EXPECT_TRUE(wordsKept) << ::testing::PrintToString(shown);
    }
};

TEST_F(CustomerScreenEchoTest, ARefusedCardsToastShowsNoSecretOfTheStoreOrTheSession) {
    demo::CheckoutOptions options;
    options.card.number = "4012888888881881";
    options.card.cvv = "737";
    demo::Checkout& checkout = newCheckout(options);
    ASSERT_TRUE(checkout.start(/*testMode=*/false)) << checkout.problem() << transcript();
    const std::vector<std::string> kept = keptSecrets();
    sim().script(customerPath("transact"),
                 {.status = 200, .bodyFromRequest = [kept](const gateway_sim::RecordedRequest& r) {
                      std::vector<std::string> secrets = kept;
                      for (const char* key : {"reg_id", "enc_key", "token", "session_key"})
                          secrets.push_back(r.value(key).value_or(""));
                      return R"({"status":"fail","message":")" + jsonText(echoOf(secrets)) + "\"}";
                  }});
    const auto [tapped, toasted] = payByNewCardUntilTheEcho(checkout, options.card);
    ASSERT_TRUE(tapped) << checkout.problem() << "\n" << transcript();
    ASSERT_TRUE(toasted) << transcript();
    const auto sent = sim().requests(customerPath("transact"));
    ASSERT_EQ(sent.size(), 1u);
    std::vector<std::string> secrets = kept;
    for (const char* key : {"reg_id", "enc_key", "token", "session_key"}) {
        const std::string value = sent[0].value(key).value_or("");
        if (value.size() >= SecretPieces::pieceLength) secrets.push_back(value);
    }
    ASSERT_GE(secrets.size(), 4u) << "the store password, the session key, the registration";
    expectNothingOf(secrets, textsOnScreen());
}

TEST_F(CustomerScreenEchoTest,
       ARefusedCodesToastAndAlertShowNoSecretAndTheAlertIsTitledInTheScreensLanguage) {
    demo::CheckoutOptions options;
    options.readOneTimePassword = [](const std::string& mobile) {
        return sim().lastOneTimePassword(mobile);
    };
    demo::Checkout& checkout = newCheckout(options);
    ASSERT_TRUE(checkout.start(/*testMode=*/false)) << checkout.problem() << transcript();
    const std::vector<std::string> kept = keptSecrets();
    sim().script(customerPath("send_checkout_otp"),
                 {.status = 200, .bodyFromRequest = [kept](const gateway_sim::RecordedRequest& r) {
                      std::vector<std::string> secrets = kept;
                      for (const char* key : {"reg_id", "enc_key"})
                          secrets.push_back(r.value(key).value_or(""));
                      return R"({"status":"fail","message":")" + jsonText(echoOf(secrets)) + "\"}";
                  }});
    ::testing::internal::CaptureStderr();
    const bool opened = checkout.openTab(0);
    // The login is refused: the checkout driver stops there.
    const bool tried = opened && !checkout.logInWithCode();
    const bool alerted =
        tried && automation::runUntil([] { return automation::presentedAlert() != nullptr; }, 20);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(alerted) << checkout.problem() << "\n" << transcript();
    const auto sent = sim().requests(customerPath("send_checkout_otp"));
    ASSERT_FALSE(sent.empty());
    std::vector<std::string> secrets = kept;
    for (const char* key : {"reg_id", "enc_key"}) {
        const std::string value = sent[0].value(key).value_or("");
        if (value.size() >= SecretPieces::pieceLength) secrets.push_back(value);
    }
    const std::vector<std::string> shown = textsOnScreen();
    expectNothingOf(secrets, shown);
    EXPECT_EQ(automation::presentedAlert()->title(), localized(couldNotSendOTPText));
}

// A login the device could not keep is held by its checkout alone, not by the stores: its token,
// echoed in a refused saved card's message, shows on no screen either.
TEST_F(CustomerScreenEchoTest, ARefusedSavedCardShowsNothingOfALoginTheDeviceCouldNotKeep) {
    demo::CheckoutOptions options;
    options.path = demo::Path::SavedCard;
    options.mobile = "01711000000";  // the simulator's customer with saved cards
    options.readOneTimePassword = [](const std::string& mobile) {
        return sim().lastOneTimePassword(mobile);
    };
    demo::Checkout& checkout = newCheckout(options);
    ASSERT_TRUE(checkout.start(/*testMode=*/false)) << checkout.problem() << transcript();
    platform::Keychain::shared().setWritesFailForTesting(true);
    const bool loggedIn = checkout.openTab(0) && checkout.logInWithCode();
    platform::Keychain::shared().setWritesFailForTesting(false);
    ASSERT_TRUE(loggedIn) << checkout.problem() << transcript();
    ASSERT_FALSE(dataHandler().customerSession()) << "the device kept the login";
    sim().script(customerPath("payment/card_index"),
                 {.status = 200, .bodyFromRequest = [](const gateway_sim::RecordedRequest& r) {
                      return R"({"status":"fail","message":")" +
                             jsonText(echoOf({r.value("token").value_or(""),
                                              r.value("token").value_or("")})) +
                             "\"}";
                  }});
    ::testing::internal::CaptureStderr();
    const bool tapped = checkout.chooseSavedCard(0, "123") && checkout.tapPay();
    const bool toasted = tapped && echoOnScreen();
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(toasted) << checkout.problem() << "\n" << transcript();
    const auto sent = sim().requests(customerPath("payment/card_index"));
    ASSERT_EQ(sent.size(), 1u);
    const std::string token = sent[0].value("token").value_or("");
    ASSERT_GE(token.size(), SecretPieces::pieceLength) << "the saved card went without the login";
    expectNothingOf({token}, textsOnScreen());
}

// Echoes written as a page or a hostile gateway writes them: the store password in hexadecimal
// character references and in Cyrillic look-alike letters, the session key in zero-padded
// decimal references. The toast reads them as a browser would before it compares: nothing of
// either shows, and the gateway's words around them stay.
TEST_F(CustomerScreenEchoTest, ARefusedCardsToastShowsNoSecretWrittenInReferencesOrLookAlikes) {
    demo::CheckoutOptions options;
    options.card.number = "4012888888881881";
    options.card.cvv = "737";
    demo::Checkout& checkout = newCheckout(options);
    ASSERT_TRUE(checkout.start(/*testMode=*/false)) << checkout.problem() << transcript();
    const std::string password = sim().config().storePassword;
    sim().script(customerPath("transact"),
                 {.status = 200,
                  .bodyFromRequest = [password](const gateway_sim::RecordedRequest& r) {
                      std::string lookAlike;  // Cyrillic а, е, о, с, р, х for the Latin ones
                      for (const char b : password) {
                          const std::string latin = "aeocpx";
                          const char* const cyrillic[] = {"\u0430", "\u0435", "\u043e",
                                                          "\u0441", "\u0440", "\u0445"};
                          const std::size_t at = latin.find(b);
                          lookAlike += at == std::string::npos ? std::string(1, b) : cyrillic[at];
                      }
                      const std::string echo =
                          "We could not use " + test_support::eachByteAs(password, "&#x%x;") +
                          ", " + lookAlike + ", " +
                          test_support::eachByteAs(r.value("session_key").value_or(""), "&#%05d;") +
                          ", please try again";
                      return R"({"status":"fail","message":")" + jsonText(echo) + "\"}";
                  }});
    const bool toasted = payByNewCardUntilTheEcho(checkout, options.card).toasted;
    ASSERT_TRUE(toasted) << checkout.problem() << "\n" << transcript();
    EXPECT_EQ(echoShown(), "We could not use *, please try again");
}

// The store's password written by a gateway in the capitals of other scripts that imitate Latin
// ones (Greek, Cyrillic, both mixed with Latin), in hex of UTF-16 and in the escapes programs
// write: the toast reads each as its reader would, and shows nothing of it.
TEST_F(CustomerScreenEchoTest, ARefusedCardsToastShowsNoPasswordInLookAlikeCapitalsOrEscapes) {
    sim().configure([](gateway_sim::SimulatorConfig& c) { c.storePassword = "Jamuna$Bridge47"; });
    demo::CheckoutOptions options;
    options.card.number = "4012888888881881";
    options.card.cvv = "737";
    demo::Checkout& checkout = newCheckout(options);
    ASSERT_TRUE(checkout.start(/*testMode=*/false)) << checkout.problem() << transcript();
    const std::vector<std::string> forms = {
        "J\u0391\u039cU\u039d\u0391$\u0392R\u0399DG\u039547",                // Greek
        "J\u0410\u041cUN\u0410$\u0412RIDG\u041547",                          // Cyrillic
        "J\u0391\u041cU\u039d\u0410$\u0412R\u0399DG\u041547",                // both
        // Latin small capitals; Cyrillic with "Н", read as H
        "\u1D0A\u1D00\u1D0D\u1D1C\u0274\u1D00$\u0299\u0280\u026A\u1D05\u0262\u1D0747",
        "J\u0410\u041CU\u041D\u0410$\u0412RIDG\u041547",
        test_support::hex(test_support::utf16("Jamuna$Bridge47", true, true), true),
        test_support::eachCharacterAs("Jamuna$Bridge47", "\\u{%x}"),
    };
    sim().script(customerPath("transact"),
                 {.status = 200, .bodyFromRequest = [forms](const gateway_sim::RecordedRequest&) {
                      std::string echo = "We could not use";
                      for (const std::string& form : forms) echo += " " + form + ",";
                      return R"({"status":"fail","message":")" + jsonText(echo + " please try again") +
                             "\"}";
                  }});
    const bool toasted = payByNewCardUntilTheEcho(checkout, options.card).toasted;
    ASSERT_TRUE(toasted) << checkout.problem() << "\n" << transcript();
    // (What stands between two masked stretches and holds no letter or number is one mark with
    // them; the byte-order mark of the hex shows.)
    EXPECT_EQ(echoShown(), "We could not use *, FEFF*, please try again");
}

// A gateway's message of a mebibyte (the hex of the session key repeated as one word: every
// window of it a piece of the key's encoded form) is cut to
// what a toast shows before anything reads it: the screens' thread reads a few hundred
// characters of it, whatever its length.
TEST_F(CustomerScreenEchoTest, AMessageOfAMebibyteIsCutToWhatAToastShowsBeforeItIsRead) {
    demo::CheckoutOptions options;
    options.card.number = "4012888888881881";
    options.card.cvv = "737";
    demo::Checkout& checkout = newCheckout(options);
    ASSERT_TRUE(checkout.start(/*testMode=*/false)) << checkout.problem() << transcript();
    sim().script(customerPath("transact"),
                 {.status = 200, .bodyFromRequest = [](const gateway_sim::RecordedRequest& r) {
                      const std::string key = test_support::hex(
                          r.value("session_key").value_or(""), false);
                      std::string echo = "We could not use ";
                      while (!key.empty() && echo.size() < (1u << 20)) echo += key;
                      return R"({"status":"fail","message":")" + jsonText(echo) + "\"}";
                  }});
    const bool toasted = payByNewCardUntilTheEcho(checkout, options.card).toasted;
    ASSERT_TRUE(toasted) << checkout.problem() << "\n" << transcript();
    const std::string shown = echoShown();
    EXPECT_EQ(shown, "We could not use *\u2026");
    EXPECT_LE(platform::characterCount(shown), maxShownGatewayCharacters + 1);
}

}  // namespace
}  // namespace kestrova::e2e
