#pragma once
// One whole checkout driven through the library's real screens as a customer would: taps, typing,
// picks and the gateway page's links. On the manual clock (the end-to-end tests) the customer's
// pauses move it and nothing else does; on the steady clock (the demonstration host, as any host
// runs) they pass in real time, and so do the library's bounds on what takes real time. Shared by
// the demonstration host and the end-to-end tests.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kestrova/host/PaymentReading.h"

namespace kestrova {
class Kestrova;
class TransactionDetails;
}  // namespace kestrova

namespace kestrova::platform {
class UIViewController;
}

namespace demo {

enum class Path {
    MobileBanking,    // a mobile-banking gateway, paid on its page
    InternetBanking,  // an internet-banking gateway, paid on its page
    NewCard,          // a new card typed in
    NewCardWithEMI,   // a new card paid in instalments
    SavedCard,        // a saved card after the one-time-password login
    Offer,            // an offer applied, then paid
    Closed,           // the customer closes the screens without paying
};

enum class Language { English, Bangla };

// "mobile-banking", "internet-banking", "new-card", "new-card-emi", "saved-card", "offer",
// "closed"; none for an unknown name.
std::optional<Path> pathNamed(const std::string& name);
std::vector<std::string> pathNames();

// A new card as the customer types it. Without a number the path chooses one of the simulator's
// cards: 4012 8888 8888 1881 (no offer, no EMI) for a new card, 4111 1111 1111 1111 (in its EMI
// list and its first offer's) for EMI and the offer.
struct NewCard {
    std::string number;
    int monthRow = 8;  // "09"
    int yearRow = 3;   // this year + 3
    std::string cvv = "123";
    std::string name = "Rahim Uddin";
};

struct CheckoutOptions {
    Path path = Path::MobileBanking;
    Language language = Language::English;
    // The gateway the customer chooses; empty: the first of the tab.
    std::string gateway;
    // On the gateway's page: follow "Pay" (else "Cancel").
    bool payOnGatewayPage = true;
    // The card typed on the card paths; the EMI tenure's row on the EMI path; the offer chosen
    // on the offer path.
    NewCard card;
    int emiTenureRow = 0;
    std::size_t offerIndex = 0;
    // The customer's mobile number, and how the customer reads the one-time password sent to it
    // (none: the saved-card path cannot be taken).
    std::string mobile = "01711000000";
    std::function<std::optional<std::string>(const std::string& mobile)> readOneTimePassword;
    // Real seconds to wait for the network at each step.
    double networkLimitSeconds = 30;
};

struct CheckoutOutcome {
    enum class Ending {
        Result,        // the host was called with a TransactionDetails
        NoObject,      // the host was called without one
        NotCalled,     // the screens closed, the host was not called
        NotAvailable,  // the path needs a screen the library does not have yet
        Stuck,         // the screens did not do what a customer would expect
    };
    Ending ending = Ending::Stuck;
    int hostCalls = 0;
    std::shared_ptr<kestrova::TransactionDetails> details;
    // The library's reading of the result, when the host was called.
    std::optional<kestrova::PaymentReading> reading;
    std::string problem;  // for NotAvailable and Stuck
};

class Recorder;
class Transcript;

// The customer's steps, each followed by a look at the screen. Each returns whether the screens
// did what the customer expected; when not, `problem()` says what was seen instead.
class Checkout {
public:
    Checkout(std::shared_ptr<kestrova::platform::UIViewController> host,
             std::shared_ptr<kestrova::Kestrova> payment, CheckoutOptions options,
             std::ostream& out);
    ~Checkout();
    Checkout(const Checkout&) = delete;
    Checkout& operator=(const Checkout&) = delete;

    // Starts the payment; true once the payment screen is on screen (false at an alert).
    bool start(bool testMode = true);
    // Switches the payment screen's language, as `options.language` asks.
    bool chooseLanguage();
    // Taps tab 0 (cards), 1 (mobile banking) or 2 (internet banking).
    bool openTab(int tab);
    // Chooses the gateway named `name` (empty: the first) on the tab shown.
    bool chooseGateway(const std::string& name);
    bool tapPay();
    // Follows the link of the gateway's page ("Pay" or "Cancel") and lets the page reach the
    // result page.
    bool followGatewayLink(const std::string& link);
    // Taps the payment screen's close button.
    bool tapClose();
    // Taps the close button of the web page in front (the gateway's page): only that page goes.
    bool closePage();

    // The card page (CardPage.cpp). A guest's card page opens on the login view: "Skip This
    // Step" opens the card form (a known customer without saved cards sees the form at once).
    bool skipLogin();
    // Types the card on the card form: the number, the expiry picked on the expiry picker (its
    // month and year rows), the CVV and the holder's name. The transcript shows none of the
    // digits.
    bool typeCard(const NewCard& card);
    // Picks the EMI tenure of row `row` on the EMI picker.
    bool pickEmiTenure(int row);
    // A tap beside the card form's fields puts the keyboard away (a tap on the pay button while
    // the keyboard is up would only do that).
    bool closeKeyboard();
    // Opens the offers screen with the payment screen's offers button and chooses offer `index`.
    bool chooseOffer(std::size_t index);
    // The login by one-time password from the card page's login view (SavedCardLogin.cpp): the
    // mobile number, "Verify", the code read from the customer's phone; true once the saved
    // cards are listed.
    bool logInWithCode();
    // Taps the saved card of `row` (answering "No EMI" when asked) and types its CVV.
    bool chooseSavedCard(int row, const std::string& cvv);
    // Taps the button of the alert in front.
    bool tapAlertButton();
    // Lets `seconds` of the customer's time pass (on the run loop's clock), looking at the screen.
    void wait(double seconds);
    // Waits for the end of the payment: the host called, or the screens closed without a call;
    // then, for up to `quietSeconds` of the clock, for anything still to come (a second call).
    CheckoutOutcome finish(double quietSeconds = 5);
    // After a step the screens did not take (the transcript says which): the customer is left
    // with the screen as it is. What the library still does by itself (a toast's time, an alert,
    // a check it began) has `seconds` of the clock, the screen looked at for anything new but its
    // countdown's ticks; then the checkout ends stuck, unless the host was called or the screens
    // closed meanwhile (then it ends as `finish` does).
    static constexpr double kGiveUpSeconds = 4;
    CheckoutOutcome giveUp(double seconds = kGiveUpSeconds);

    Transcript& transcript() { return *transcript_; }
    int hostCalls() const;
    const std::string& problem() const { return problem_; }
    CheckoutOutcome notAvailable(const std::string& why);

private:
    bool fail(const std::string& what);
    void settle(double seconds);
    std::shared_ptr<kestrova::platform::UIViewController> host_;
    std::shared_ptr<kestrova::Kestrova> payment_;
    CheckoutOptions options_;
    std::unique_ptr<Transcript> transcript_;
    std::shared_ptr<Recorder> recorder_;
    std::string problem_;
};

// Drives a whole checkout along `options.path`; `payment` is started from `host` (on screen in a
// key window, on either clock) and its transcript written to `out`.
CheckoutOutcome runCheckout(const std::shared_ptr<kestrova::platform::UIViewController>& host,
                            const std::shared_ptr<kestrova::Kestrova>& payment,
                            const CheckoutOptions& options, std::ostream& out,
                            bool testMode = true);

const char* describe(CheckoutOutcome::Ending ending);

}  // namespace demo
