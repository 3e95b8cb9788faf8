// The login by one-time password against the simulator: "Verify" from the login page, the card
// form and the number change page, what each reply status does, the countdowns on the manual
// clock, resend, number change and the verification with its three outcomes.

#include "CardsSimulatorSupport.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/core/Texts.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/uikit/UIKeyboard.h"
#include "kestrova/records/VerifyOtpandLoginResponseModel.h"

namespace kestrova::testing {
namespace {

// The label text expected for a countdown value: 19 gives "19 seconds left...".
std::string countdownText(int seconds) {
    return std::to_string(seconds) + " seconds left...";
}

// Most tests open a guest's page with guestPage(), tap Verify, let the exchange finish with
// settle(), and then read the page number, the alert and the simulator's request log. The page
// numbers met here are 1 login, 2 card form, 3 login code, 4 card code, 5 number change and 6
// saved card list. Time moves through test_support::advance(), so the countdowns are stepped and
// not waited for.
class LoginByCodeTest : public CardSimulatorTest {
protected:
    // A guest's card page (the login page first) for a session of `mobile`.
    void guestPage(const std::string& mobile = kCustomerMobile) {
        ASSERT_TRUE(prepareCheckout(mobile));
        // The customer is cleared after the checkout is prepared and before the page is shown, so
        // the page opens on the login step (1) and not on a known customer's content.
        dataHandler().setCustomer(std::nullopt);
        showCardPage();
        ASSERT_EQ(screen->getVisibleView(), 1);
    }

    // A card form that is complete, for a guest who skipped the login.
    void completeForm() {
        auto& s = *screen;
        ASSERT_TRUE(test_support::tap(s.btnSkipStep()));
        // The page change is given 0.6 seconds on the clock before the form is used.
        test_support::advance(0.6);
        ASSERT_EQ(s.getVisibleView(), 2);
        ASSERT_TRUE(test_support::typeText(s.tfEnterCardNumber(), "4111111111111111"));
        // The expiry date goes straight to the callback that takes the picker's result. The input
        // view made here only fills the sender argument.
        s.cardExpiryDateInputView(*std::make_shared<CardExpiryDateInputView>(), "09", "2030");
        ASSERT_TRUE(test_support::typeText(s.tfCVV(), "123"));
        ASSERT_TRUE(test_support::typeText(s.tfCardHolderName(), "Rahim Uddin"));
        s.dismissKeyboard();
        ASSERT_TRUE(payment->payButtonEnabled.back());
    }

    // A missing status leaves the key out altogether: no status with "Checked" gives
    // {"message":"Checked"}. Nothing is escaped, so the texts passed in must not contain quotes or
    // backslashes.
    static std::string scriptedReply(const std::optional<std::string>& status,
                                     const std::string& message) {
        std::string body = "{";
        if (status) body += "\"status\":\"" + *status + "\",";
        return body + "\"message\":\"" + message + "\"}";
    }
};

TEST_F(LoginByCodeTest, SendRepliesAreJudgedByTheWordFailAlone) {
    struct Case {
        std::optional<std::string> status;
        bool refused;
    };
    // The whole word counts and its case does not: "failed" is no refusal, and neither is a
    // missing status.
    const Case cases[] = {{"FAIL", true},    {"fail", true},        {"Fail", true},
                          {"failed", false}, {std::nullopt, false}, {"SUCCESS", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.value_or("<no status>"));
        // Each case after the first gets a fresh fixture. In the first round no page has been
        // shown yet, so screen is null and the fixture already set up is used. The comma keeps
        // both calls under the if.
        if (screen) TearDown(), SetUp();
        guestPage();
        // The reply has to be scripted before the tap that sends the request.
        sim().script(gateway_test::customerPath("send_checkout_otp"),
                     {.body = scriptedReply(c.status, "Code news")});
        ASSERT_TRUE(test_support::tap(screen->confirmBtn()));
        settle();
        // The reply's message first, as a toast, whatever the status.
        EXPECT_TRUE(test_support::findViewWithText("Code news"));
        if (c.refused) {
            auto alert = test_support::presentedAlert();
            ASSERT_TRUE(alert);
            // Titled in the screen's language, never by the gateway's status word.
            EXPECT_EQ(alert->title(), localized(couldNotSendOTPText));
            EXPECT_EQ(alert->message(), "Code news");
            EXPECT_EQ(screen->getVisibleView(), 1);
            // A refused send never creates the countdown timer, so the pointer itself is null
            // here, not merely an invalid timer.
            EXPECT_FALSE(screen->timer);
        } else {
            EXPECT_FALSE(test_support::presentedAlert());
            EXPECT_EQ(screen->getVisibleView(), 3);
            EXPECT_TRUE(isIn(screen->otpView(), screen->scrollView()));
            // The code page is shown along with the saved card view, which stays in the scroll
            // view.
            EXPECT_TRUE(isIn(screen->savedCardView(), screen->scrollView()));
        }
    }
}

TEST_F(LoginByCodeTest, ASendThatFailsLeavesThePageAndSaysWhy) {
    guestPage();
    // A body that cannot be parsed takes the error path and not the status check. The test fixes
    // the alert's title but asks only that its message is not empty.
    sim().script(gateway_test::customerPath("send_checkout_otp"), {.body = "not json"});
    ASSERT_TRUE(test_support::tap(screen->confirmBtn()));
    settle();
    auto alert = test_support::presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title().value_or(""), "Could not send the OTP");
    EXPECT_FALSE(alert->message().value_or("").empty());
    EXPECT_EQ(screen->getVisibleView(), 1);
}

TEST_F(LoginByCodeTest, TheCountdownGivesWayToResendAfterTwentySeconds) {
    guestPage();
    auto& s = *screen;
    ASSERT_TRUE(test_support::tap(s.confirmBtn()));
    settle();
    ASSERT_EQ(s.getVisibleView(), 3);
    EXPECT_EQ(onlyValue("send_checkout_otp", "phone"), kCustomerMobile);
    // settle() has let the request finish without using up a second of the countdown.
    EXPECT_EQ(s.llTimerLabel()->text(), countdownText(20));
    // Nineteen steps show 19 down to 1, with the label in place at each of them.
    for (int second = 19; second >= 1; --second) {
        test_support::advance(1);
        ASSERT_EQ(s.llTimerLabel()->text(), countdownText(second));
        ASSERT_TRUE(isIn(s.llTimerLabel(), s.otpView()));
    }
    // The twentieth second shows no "0 seconds left...": the label leaves the page, the resend
    // button takes over and the timer is stopped.
    test_support::advance(1);
    EXPECT_FALSE(s.llTimerLabel()->superview());
    EXPECT_TRUE(isIn(s.btnResendOtp(), s.otpView()));
    // The resend button sits directly below the code boxes, with no gap.
    EXPECT_DOUBLE_EQ(s.btnResendOtp()->frame().minY(), s.qelOTPVIEW()->frame().maxY());
    EXPECT_FALSE(s.timer->isValid());

    // Resend: the countdown is back at once, from 20, and a new code is sent.
    const auto firstCode = sim().lastOneTimePassword(kCustomerMobile);
    ASSERT_TRUE(test_support::tap(s.btnResendOtp()));
    // Checked before settle(): the swap back to the countdown does not wait for the gateway's
    // reply.
    EXPECT_TRUE(isIn(s.llTimerLabel(), s.otpView()));
    EXPECT_FALSE(s.btnResendOtp()->superview());
    EXPECT_EQ(s.llTimerLabel()->text(), countdownText(20));
    settle();
    EXPECT_EQ(sim().requests(gateway_test::customerPath("resend_checkout_otp")).size(), 1u);
    EXPECT_TRUE(test_support::findViewWithText("OTP has been sent again to your mobile number"));
    EXPECT_FALSE(kestrova::platform::UIKeyboard::isVisible());
    // The code from before the resend was kept so that this can tell a new code from the old one
    // sent twice.
    EXPECT_NE(sim().lastOneTimePassword(kCustomerMobile), firstCode);
    // One more second proves that the restarted countdown runs and is not just a label set to 20.
    test_support::advance(1);
    EXPECT_EQ(s.llTimerLabel()->text(), countdownText(19));
}

TEST_F(LoginByCodeTest, AFailedResendIsAnAlertOnTheLoginPageAndAToastOnTheCardPage) {
    guestPage();
    auto& s = *screen;
    ASSERT_TRUE(test_support::tap(s.confirmBtn()));
    settle();
    sim().script(gateway_test::customerPath("resend_checkout_otp"), {.body = "<html>"});
    // The handler is called directly because the countdown has only just begun and the resend
    // button is not on the page yet.
    s.otpResendBtnTapped(nullptr);
    settle();
    auto alert = test_support::presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title().value_or(""), "Could not send the OTP");
    // The first alert has to go, or the later check for no alert would find it.
    closeAlert();

    // The page number is set by hand, which puts the screen in the card code state without walking
    // through the form. This page has its own resend handler and its own timer label.
    s.VISIBLE_VIEW = 4;
    s.otpCardResendBtnTapped();
    settle();
    EXPECT_FALSE(test_support::presentedAlert());
    EXPECT_EQ(s.llOtpCardTimerLabel()->text(), countdownText(20));
}

TEST_F(LoginByCodeTest, ChangeNumberOnTheLoginCodePageGoesBackAndStopsTheCountdown) {
    guestPage();
    auto& s = *screen;
    ASSERT_TRUE(test_support::tap(s.confirmBtn()));
    settle();
    ASSERT_TRUE(test_support::tap(s.btnOtpChangeNumber()));
    test_support::advance(0.4);
    EXPECT_EQ(s.getVisibleView(), 1);
    EXPECT_FALSE(s.otpView()->superview());
    EXPECT_TRUE(isIn(s.savedCardView(), s.scrollView()));
    // The number stays in the field on the way back to the login page. On the number change page
    // reached from the card form it is emptied instead.
    EXPECT_EQ(s.tfMobileNumber()->text(), kCustomerMobile);
    // The timer object is still there but no longer valid, so no countdown runs on behind the
    // login page.
    EXPECT_FALSE(s.timer->isValid());
    // Verify again: the code page with a fresh countdown.
    ASSERT_TRUE(test_support::tap(s.confirmBtn()));
    settle();
    EXPECT_EQ(s.getVisibleView(), 3);
    EXPECT_TRUE(s.timer->isValid());
    EXPECT_EQ(s.llTimerLabel()->text(), countdownText(20));
}

TEST_F(LoginByCodeTest, VerificationStatusesAreJudgedWithoutRegardToCase) {
    struct Case {
        std::optional<std::string> status;
        bool accepted;
    };
    // Here the default is the reverse of the send reply: only "success" in any case is accepted,
    // and a missing status is a refusal. The value is not trimmed, so "SUCCESS " with its trailing
    // space is refused too.
    const Case cases[] = {{"success", true},
                          {"Success", true},
                          {"SUCCESS ", false},
                          {std::nullopt, false},
                          {"FAIL", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.value_or("<no status>"));
        if (screen) TearDown(), SetUp();
        guestPage();
        ASSERT_TRUE(test_support::tap(screen->confirmBtn()));
        settle();
        // Scripted once the send has finished, and only for the verify path, so the code page was
        // reached through the simulator's ordinary reply.
        sim().script(gateway_test::customerPath("verify_checkout_otp"),
                     {.body = scriptedReply(c.status, "Checked")});
        // No button is tapped: entering the sixth digit sends the code.
        typeCode(screen->qelOTPVIEW(), "123456");
        settle();
        EXPECT_EQ(sim().requests(gateway_test::customerPath("verify_checkout_otp")).size(), 1u);
        if (c.accepted) {
            EXPECT_FALSE(test_support::presentedAlert());
            EXPECT_TRUE(dataHandler().existingUser());
            // No card list in the reply: the card form, never an empty list.
            EXPECT_EQ(screen->getVisibleView(), 2);
            // An accepted code ends the countdown. After a refusal the customer remains on page 3.
            EXPECT_FALSE(screen->timer->isValid());
        } else {
            auto alert = test_support::presentedAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), "OTP doesn't match");
            EXPECT_EQ(alert->message(), "Checked");
            EXPECT_FALSE(dataHandler().existingUser());
            EXPECT_EQ(screen->getVisibleView(), 3);
        }
    }
}

TEST_F(LoginByCodeTest, EachCompleteCodeIsSentOnceAndAWrongOneCanBeMended) {
    guestPage();
    auto& s = *screen;
    ASSERT_TRUE(test_support::tap(s.confirmBtn()));
    settle();
    const auto verifyPath = gateway_test::customerPath("verify_checkout_otp");
    // Five digits first, then a sixth below, to find the exact point at which the request goes
    // out.
    typeCode(s.qelOTPVIEW(), "00000");
    settle();
    EXPECT_TRUE(sim().requests(verifyPath).empty());  // five digits send nothing
    typeCode(s.qelOTPVIEW(), "0");
    settle();
    ASSERT_EQ(sim().requests(verifyPath).size(), 1u);
    // Completing the code also puts the keyboard away, so the boxes need focus again before they
    // can be edited.
    EXPECT_FALSE(kestrova::platform::UIKeyboard::isVisible());
    EXPECT_EQ(closeAlert(), "OTP doesn't match");
    EXPECT_EQ(s.getVisibleView(), 3);
    EXPECT_TRUE(s.timer->isValid());  // the page stays for another try

    // The last digit corrected: the code goes again, and this time it is the right one.
    const auto code = sim().lastOneTimePassword(kCustomerMobile);
    ASSERT_TRUE(code);
    // The code boxes carry the tags 1 to 6, and 6 is the last.
    auto last =
        std::dynamic_pointer_cast<kestrova::platform::UITextField>(s.qelOTPVIEW()->viewWithTag(6));
    ASSERT_TRUE(last && test_support::focus(last));
    test_support::backspace(last);
    // The remaining boxes are emptied from the fifth back to the first, each one focused before
    // its digit is deleted, so that typeCode() can enter the whole code anew.
    for (int box = 5; box >= 1; --box) {
        auto field = std::dynamic_pointer_cast<kestrova::platform::UITextField>(
            s.qelOTPVIEW()->viewWithTag(box));
        ASSERT_TRUE(field && test_support::focus(field));
        test_support::backspace(field);
    }
    typeCode(s.qelOTPVIEW(), *code);
    settle();
    // Two requests in all: deleting digits and passing through incomplete codes sent nothing in
    // between.
    EXPECT_EQ(sim().requests(verifyPath).size(), 2u);
    EXPECT_EQ(sim().requests(verifyPath).back().value("otp"), *code);
    // This customer has saved cards, so the accepted code leads to the list and not to the form.
    EXPECT_EQ(s.getVisibleView(), 6);
}

TEST_F(LoginByCodeTest, AVerifiedLoginWithSavedCardsShowsThemAndRemembersTheCustomer) {
    guestPage();
    logInWithCode();
    auto& s = *screen;
    const auto sent = sim().requests(gateway_test::customerPath("verify_checkout_otp"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("number"), kCustomerMobile);
    EXPECT_EQ(sent[0].value("need_json"), "1");
    // A guest has no session yet, so the field must be absent from the request.
    EXPECT_FALSE(sent[0].value("cus_session"));
    EXPECT_EQ(s.getVisibleView(), 6);
    EXPECT_EQ(payment->paymentMethods.back(), PaymentMethod::SavedCardPayment);
    EXPECT_EQ(payment->headers.back(), true);
    auto& data = dataHandler();
    EXPECT_TRUE(data.existingUser());
    EXPECT_EQ(data.userPhone(), kCustomerMobile);
    EXPECT_TRUE(data.customerSession() && !data.customerSession()->empty());
    ASSERT_TRUE(data.cardsArray());
    EXPECT_EQ(data.cardsArray()->size(), 2u);
    // Two cards make three rows, the last being the cell for another card.
    EXPECT_EQ(s.tableViewSavedCard()->numberOfRows(0), 3);
    // The list does not scroll inside the form's scroll view: it stands directly in the screen's
    // view, and the scroll view is taken out.
    EXPECT_FALSE(s.scrollView()->superview());
    EXPECT_TRUE(isIn(s.tableViewSavedCard(), s.view()));
    EXPECT_FALSE(s.timer->isValid());
}

// The device cannot keep the login (its keychain refuses the session): the customer is logged in
// for this payment and told that the next one asks again; the device keeps neither half, and never
// the previous customer's session beside this customer's phone.
TEST_F(LoginByCodeTest, ALoginTheDeviceCannotKeepIsSaidAndNeitherHalfIsKept) {
    guestPage();
    auto& data = dataHandler();
    {
        // Both halves of the earlier login are written as one group. The block closes before the
        // keychain is made to fail, so the old login is in place when the new one cannot be
        // stored.
        platform::StoreWriter::Together together;  // the previous customer's login
        setUserPhoneForTesting("01711111111");
        setCustomerSessionForTesting("SESSION-OF-01711111111");
    }
    platform::Keychain::shared().setWritesFailForTesting(true);
    logInWithCode();
    // The keychain is a shared instance, so the failure is switched off as soon as the login is
    // over; otherwise later tests would inherit it.
    platform::Keychain::shared().setWritesFailForTesting(false);
    EXPECT_TRUE(test_support::findViewWithText(localized(loginNotRememberedText)))
        << test_support::dumpViewTree();
    EXPECT_EQ(screen->getVisibleView(), 6);  // logged in for this payment
    // The login holds in memory although the store refused it.
    EXPECT_TRUE(data.existingUser());
    // Both values must be empty. A new phone with an old session would pair two customers, and the
    // old pair would remember the wrong one.
    EXPECT_FALSE(data.userPhone());
    EXPECT_FALSE(data.customerSession());
}

TEST_F(LoginByCodeTest, ACustomerWithoutCardsGetsTheFormWithRememberMeOff) {
    guestPage("01799000000");
    logInWithCode("01799000000");
    auto& s = *screen;
    EXPECT_EQ(s.getVisibleView(), 2);
    EXPECT_TRUE(isIn(s.unSavedCardView(), s.scrollView()));
    EXPECT_FALSE(s.switchView()->isOn());
    // isSaved holds the text "false" or "true", not a bool, and has to agree with the switch.
    EXPECT_EQ(s.isSaved, "false");
    EXPECT_TRUE(s.bottomView()->isHidden());
}

TEST_F(LoginByCodeTest, AfterTheCodeLoginOnlyOnePageShows) {
    // A customer without saved cards goes to the form (and later logs out); one with cards goes
    // to the list, then to the form of "another card".
    for (const std::string& mobile : {std::string("01799000000"), kCustomerMobile}) {
        SCOPED_TRACE(mobile);
        if (screen) TearDown(), SetUp();
        guestPage(mobile);
        logInWithCode(mobile);
        auto& s = *screen;
        if (mobile == kCustomerMobile) {
            ASSERT_EQ(s.getVisibleView(), 6);
            // Row 2 follows the two card rows 0 and 1 and holds the button that leads to an empty
            // form.
            auto another = std::dynamic_pointer_cast<AnotherCardCustomCell>(
                s.tableViewSavedCard()->cellForRow({2, 0}));
            ASSERT_TRUE(another);
            ASSERT_TRUE(test_support::tap(another->btnCell));
            test_support::advance(0.6);
        }
        ASSERT_EQ(s.getVisibleView(), 2);
        EXPECT_TRUE(isIn(s.unSavedCardView(), s.scrollView()));
        EXPECT_FALSE(s.savedCardView()->superview());
        EXPECT_FALSE(test_support::findViewWithText("Skip This Step", s.view()))
            << test_support::dumpViewTree();
        // Logging out while the form is open must leave the form where it is and must not bring
        // the login page back beneath it.
        s.didLogout();
        EXPECT_TRUE(isIn(s.unSavedCardView(), s.scrollView()));
        EXPECT_FALSE(s.savedCardView()->superview());
        EXPECT_FALSE(test_support::findViewWithText("Skip This Step", s.view()));
    }
}

TEST_F(LoginByCodeTest, SavingANewCardProvesTheNumberOnTheCardCodePage) {
    guestPage("01799000000");
    // The form is complete and payable before the switch is touched, so the pay button going off
    // below is the work of the switch alone.
    completeForm();
    auto& s = *screen;
    ASSERT_TRUE(test_support::toggle(s.switchView()));
    test_support::advance(0.4);
    // Between switching on and proving the number, isRememberMeOpen is true and rememberMeValid is
    // false. For that time payment is held back, even though the card data is complete.
    EXPECT_TRUE(s.isRememberMeOpen);
    EXPECT_FALSE(s.rememberMeValid);
    EXPECT_EQ(s.isSaved, "true");
    EXPECT_FALSE(payment->payButtonEnabled.back());
    EXPECT_TRUE(isIn(s.bottomView(), s.unSavedCardView()));
    EXPECT_FALSE(s.bottomView()->isHidden());
    EXPECT_TRUE(isIn(s.viewMobileNumber(), s.bottomView()));
    EXPECT_DOUBLE_EQ(s.scrollView()->contentOffset().y, 73);

    // The session's number, as the login page had it.
    EXPECT_EQ(s.tfMobileNumber()->text(), "01799000000");
    ASSERT_TRUE(s.confirmBtn()->isEnabled());
    ASSERT_TRUE(test_support::tap(s.confirmBtn())) << test_support::dumpViewTree();
    settle();
    EXPECT_EQ(s.getVisibleView(), 4);
    EXPECT_FALSE(s.unSavedCardView()->superview());
    // Only the last four digits are shown: 4111111111111111 becomes "**** **** **** 1111".
    EXPECT_EQ(s.llOtpCardNumber()->text(), "**** **** **** 1111");
    EXPECT_EQ(s.llOtpEMIlabel()->text(), "No EMI");
    // The display name comes from the card holder field of the form.
    EXPECT_EQ(dataHandler().customerDisplayName(), "Rahim Uddin");
    EXPECT_EQ(s.llOtpCardTimerLabel()->text(), countdownText(20));

    // Another number: the change page, then back to the code page with a fresh countdown.
    test_support::advance(5);
    ASSERT_TRUE(test_support::tap(s.btnOtpCardChangeNumber()));
    test_support::advance(0.4);
    EXPECT_EQ(s.getVisibleView(), 5);
    // The card code page has a timer of its own, apart from the login page's, and leaving the page
    // stops it.
    EXPECT_FALSE(s.timerOtpCard->isValid());
    // The number field is one shared view that moves from page to page: it was in the bottom view
    // of the form and is now on the change page.
    EXPECT_TRUE(isIn(s.viewMobileNumber(), s.mobileNumberChangeView()));
    EXPECT_EQ(s.tfMobileNumber()->text(), "");
    EXPECT_TRUE(s.tfMobileNumber()->isFirstResponder());
    // The emptied number cannot be verified: Verify is off until a whole number is typed.
    EXPECT_FALSE(s.confirmBtn()->isEnabled());
    EXPECT_EQ(s.confirmBtn()->backgroundColor(), uiHandler().colorStore.color_confirm_btn_disable);
    // The sends so far are counted first. The result of the tap is dropped because the button is
    // disabled; what matters is that the count does not rise.
    const auto sends = sim().requests(gateway_test::customerPath("send_checkout_otp")).size();
    (void)test_support::tap(s.confirmBtn());
    settle();
    EXPECT_EQ(sim().requests(gateway_test::customerPath("send_checkout_otp")).size(), sends);
    ASSERT_TRUE(test_support::typeText(s.tfMobileNumber(), "01788000000"));
    s.dismissKeyboard();
    ASSERT_TRUE(test_support::tap(s.confirmBtn()));
    settle();
    EXPECT_EQ(s.getVisibleView(), 4);
    EXPECT_FALSE(s.mobileNumberChangeView()->superview());
    // The old countdown had run five seconds, from 20 to 15, so 20 here means a new one was
    // started.
    EXPECT_EQ(s.llOtpCardTimerLabel()->text(), countdownText(20));
    EXPECT_EQ(sim().requests(gateway_test::customerPath("send_checkout_otp")).back().value("phone"),
              "01788000000");

    // The code is asked for under the new number, because that is where the last send went.
    const auto code = sim().lastOneTimePassword("01788000000");
    ASSERT_TRUE(code);
    typeCode(s.qelOTPCARDVIEW(), *code);
    settle();
    EXPECT_EQ(s.getVisibleView(), 2);
    EXPECT_TRUE(isIn(s.unSavedCardView(), s.scrollView()));
    EXPECT_TRUE(s.switchView()->isOn());
    EXPECT_EQ(s.isSaved, "true");
    // The proof turns both flags round: the number is valid and the remember-me part is closed.
    // Only then does the pay button come back on.
    EXPECT_TRUE(s.rememberMeValid);
    EXPECT_FALSE(s.isRememberMeOpen);
    EXPECT_TRUE(s.bottomView()->isHidden());
    EXPECT_TRUE(s.confirmBtn()->isEnabled());
    EXPECT_TRUE(s.myCradsBtn()->isHidden());  // the new customer has no cards
    EXPECT_EQ(payment->paymentMethods.back(), PaymentMethod::CardPayment);
    EXPECT_TRUE(payment->payButtonEnabled.back());
    EXPECT_FALSE(s.timerOtpCard->isValid());
    // The choice reaches the payment data as well, again as text.
    EXPECT_EQ(s.getCardPaymentData().save, "true");
}

TEST_F(LoginByCodeTest, TheNumberIsSentExactlyAsTyped) {
    struct Case {
        const char* text;
        bool pasted;
        bool codeSent;
    };
    // The first four differ in prefix and in how they are entered, and each must arrive unchanged,
    // plus sign included. The last has eleven characters but is no number, and it is left to the
    // gateway to refuse it.
    const Case cases[] = {{"01711000000", false, true},
                          {"8801711000000", false, true},
                          {"+8801711000000", false, true},
                          {"+8801711000000", true, true},
                          {"01711abcdef", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.pasted ? " pasted" : " typed"));
        if (screen) TearDown(), SetUp();
        // The session has no number, so the field starts empty and holds just what the case
        // enters.
        guestPage("");
        auto field = screen->tfMobileNumber();
        ASSERT_TRUE(c.pasted ? test_support::pasteText(field, c.text)
                             : test_support::typeText(field, c.text));
        screen->dismissKeyboard();
        // The button is on even for "01711abcdef", so the form does not check that the characters
        // are digits.
        ASSERT_TRUE(screen->confirmBtn()->isEnabled());
        ASSERT_TRUE(test_support::tap(screen->confirmBtn()));
        settle();
        EXPECT_EQ(onlyValue("send_checkout_otp", "phone"), c.text);
        // A refused number keeps the customer on the login page (1), where it can be corrected.
        EXPECT_EQ(screen->getVisibleView(), c.codeSent ? 3 : 1);
        // The gateway's refusal of a number that is none: an alert titled in the screen's
        // language.
        EXPECT_EQ(closeAlert(), c.codeSent
                                    ? std::nullopt
                                    : std::optional<std::string>(localized(couldNotSendOTPText)));
    }
}

TEST_F(LoginByCodeTest, VerifyFromAnyOtherPageSendsNothing) {
    guestPage();
    // The page number is set to the saved card list and the handler is called directly. The
    // handler chooses by page number, and for this one it must not send a code.
    screen->VISIBLE_VIEW = 6;
    screen->confirmButtonTapped();
    settle();
    EXPECT_TRUE(sim().requests(gateway_test::customerPath("send_checkout_otp")).empty());
}

}  // namespace
}  // namespace kestrova::testing
