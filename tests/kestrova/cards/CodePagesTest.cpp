// The two one-time-password pages, Change Card, logout from the code and number pages, and the
// pickers of the card form.

#include "CardsTestSupport.h"
#include "kestrova/core/K.h"
#include "kestrova/core/Texts.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "kestrova/widgets/WidgetsTesting.h"

namespace kestrova::testing {
namespace {

using kestrova::platform::CGRect;

// Compares the four numbers one by one, so a failure names the view and the side that is off. The
// tolerance of 0.01 absorbs floating-point rounding in computed layouts. A null view ends only
// this helper, not the calling test.
void expectFrame(const std::shared_ptr<kestrova::platform::UIView>& view, CGRect expected,
                 const char* name) {
    ASSERT_TRUE(view) << name;
    const auto f = view->frame();
    EXPECT_NEAR(f.origin.x, expected.origin.x, 0.01) << name;
    EXPECT_NEAR(f.origin.y, expected.origin.y, 0.01) << name;
    EXPECT_NEAR(f.size.width, expected.size.width, 0.01) << name;
    EXPECT_NEAR(f.size.height, expected.size.height, 0.01) << name;
}

// Shows the login code page the way a sent code does.
void showLoginCodePage(CardsPaymentViewController& s) {
    // The page number is set by hand here. showCardCodePage has no such line, because the number
    // is already 4 once that page has been built and added.
    s.savedCardView()->removeFromSuperview();
    s.VISIBLE_VIEW = 3;
    s.scrollView()->addSubview(s.otpView());
}

// Shows the card code page the way a sent code does from the card form.
void showCardCodePage(CardsPaymentViewController& s) {
    // The form leaves the scroll view first, so that the two pages never lie in it together.
    s.unSavedCardView()->removeFromSuperview();
    s.scrollView()->addSubview(s.unsavedOtpView());
}

TEST_F(CardScreenTest, TheLoginCodePageAtWidth375) {
    session("01712345678");
    load();
    auto& s = *screen;
    showLoginCodePage(s);
    expectFrame(s.otpView(), {0, 0, 375, 667}, "page");
    // The parts stack without gaps: the instruction ends at 30 + 60 = 90, where the code entry
    // starts, and the entry ends at 90 + 100 = 190, where the bottom row starts. The countdown
    // reaches the right edge at 245 + 130 = 375.
    expectFrame(s.otpLabel(), {20, 30, 335, 60}, "instruction");
    expectFrame(s.qelOTPVIEW(), {10, 90, 355, 100}, "code");
    expectFrame(s.btnOtpChangeNumber(), {8, 190, 130, 20}, "Change Number");
    expectFrame(s.llTimerLabel(), {245, 190, 130, 20}, "countdown");
    // The resend button exists from the start but belongs to no view yet, so its title can be read
    // below although it is not on the page.
    EXPECT_FALSE(s.btnResendOtp()->superview());
    auto& entry = *s.qelOTPVIEW();
    EXPECT_EQ(entry.otpFieldsCount, 6);
    EXPECT_DOUBLE_EQ(entry.otpFieldSeparatorSpace, 16);
    EXPECT_DOUBLE_EQ(entry.otpFieldBorderWidth, 2);
    EXPECT_FALSE(entry.shouldAllowIntermediateEditing);
    EXPECT_EQ(entry.otpFieldDefaultBorderColor, uiHandler().colorStore.color_confirm_btn_disable);
    EXPECT_EQ(entry.otpFieldEnteredBorderColor, *uiHandler().colorStore.primary_color);
    // The cast turns the screen's pointer into one to its delegate base, the type in which the
    // entry hands its delegate back.
    EXPECT_EQ(entry.delegate(), static_cast<QelOTPViewDelegate*>(screen.get()));
    EXPECT_EQ(s.btnOtpChangeNumber()->currentTitle(), "Change Number");
    EXPECT_EQ(s.btnResendOtp()->currentTitle(), "Resend OTP");
}

TEST_F(CardScreenTest, TheCardCodePageAtWidth375) {
    session("01712345678");
    knownCustomer(0);
    load();
    auto& s = *screen;
    // Remember Me is switched on and its bottom view shown before the code page is built.
    // Otherwise the three checks after it would pass without the page having reset anything.
    s.switchView()->setOn(true);
    s.isRememberMeOpen = true;
    s.bottomView()->setHidden(false);
    showCardCodePage(s);
    EXPECT_EQ(s.getVisibleView(), 4);
    EXPECT_FALSE(s.switchView()->isOn());
    EXPECT_FALSE(s.isRememberMeOpen);
    EXPECT_TRUE(s.bottomView()->isHidden());
    EXPECT_DOUBLE_EQ(s.contentSize, 360);
    // The scroll view takes the content height unchanged on this model; the small iPhone in the
    // next test gets 360 + 50 = 410.
    EXPECT_DOUBLE_EQ(s.scrollView()->contentSize().height, 360);
    expectFrame(s.otpCardView(), {10, 20, 355, 40}, "card box");
    expectFrame(s.llOtpCardNumber(), {20, 6, 155, 28}, "masked number");
    expectFrame(s.ivOtpCardImageView(), {205, 5, 30, 30}, "brand");
    // The EMI box ends at 255 + 100 = 355, which is the width of the card box.
    expectFrame(s.otpEMIview(), {255, 0, 100, 40}, "EMI box");
    expectFrame(s.btnOtpChangeCard(), {0, 80, 130, 20}, "Change Card");
    expectFrame(s.otpCardLabel(), {20, 110, 335, 60}, "instruction");
    expectFrame(s.qelOTPCARDVIEW(), {10, 170, 355, 100}, "code");
    expectFrame(s.btnOtpCardChangeNumber(), {10, 270, 130, 20}, "Change Number");
    expectFrame(s.llOtpCardTimerLabel(), {260, 270, 130, 20}, "countdown");
    // No tenure was chosen, so the label shows its default. The spelling differs from the form's
    // placeholder, "NO EMI".
    EXPECT_EQ(s.llOtpEMIlabel()->text(), "No EMI");
    EXPECT_EQ(s.btnOtpChangeCard()->currentTitle(), "Change Card");
    EXPECT_EQ(s.btnOtpCardResendOtp()->currentTitle(), "Resend OTP");
    // The countdown runs 15 points past the right edge.
    EXPECT_DOUBLE_EQ(s.llOtpCardTimerLabel()->frame().maxX(), 390);
}

TEST_F(CardScreenTest, CodePagesOnASmallIPhone) {
    // The model name and the screen bounds are separate inputs, and both have to be in place
    // before load() builds the views.
    setCardScreenModelNameForTesting("iPhone 5c");
    kestrova::platform::UIScreen::main().setBounds(CGRect{0, 0, 320, 568});
    session("01712345678");
    knownCustomer(0);
    load();
    auto& s = *screen;
    showCardCodePage(s);
    EXPECT_DOUBLE_EQ(s.scrollView()->contentSize().height, 410);
    auto entry = s.qelOTPCARDVIEW();
    // The entry keeps a margin of 10 on both sides: 320 - 20 = 300, as 375 - 20 = 355 on the wider
    // screen.
    EXPECT_DOUBLE_EQ(entry->frame().width(), 300);
    EXPECT_DOUBLE_EQ(entry->otpFieldSeparatorSpace, 5);
    // The boxes are tagged from 1. Measuring the gap between the first two shows that the
    // separator of 5 reached the layout and not just the property.
    auto first = entry->viewWithTag(1);
    auto second = entry->viewWithTag(2);
    ASSERT_TRUE(first && second);
    EXPECT_DOUBLE_EQ(second->frame().minX() - first->frame().maxX(), 5);
}

TEST_F(CardScreenTest, TheCodeInstructionIsEmphasisedWhereItsWordsOccur) {
    session("01712345678");
    load();
    namespace Key = kestrova::platform::NSAttributedStringKey;
    auto english = *screen->otpLabel()->attributedText();
    EXPECT_EQ(english.string(), "Enter the verification code you have just received.");
    EXPECT_EQ(english.attribute<kestrova::platform::UIFont>(Key::font, 0),
              K::UI::font(K::UI::FontStyle::bold, 18));
    // The last character is the full stop, so length() - 2 is the final "d" of "received", which
    // must lie outside the emphasis.
    EXPECT_NE(english.attribute<kestrova::platform::UIFont>(Key::font, english.length() - 2),
              K::UI::font(K::UI::FontStyle::bold, 18));
    EXPECT_DOUBLE_EQ(english
                         .attribute<kestrova::platform::NSParagraphStyle>(Key::paragraphStyle,
                                                                          english.length() - 1)
                         ->lineSpacing,
                     6);
    // Compares text and attributes together, so the card code page needs no separate checks.
    EXPECT_EQ(*screen->otpCardLabel()->attributedText(), english);
    // The Bangla words do not occur in the Bangla sentence: no emphasis, the spacing stays.
    languageHandler().setLanguage(Language::Bangla);
    // The text has to be fetched again, since the earlier variable is a copy that keeps the
    // English sentence.
    auto bangla = *screen->otpLabel()->attributedText();
    EXPECT_EQ(bangla.string(), localized(enterVerificationCodeReceivedText, Language::Bangla));
    for (const auto& [range, attributes] : bangla.runs()) {
        auto it = attributes.find(Key::font);
        // A run passes when it has no font of its own or one other than bold 18. The end test
        // comes first because the iterator may not be dereferenced without a match.
        EXPECT_TRUE(it == attributes.end() || std::get<kestrova::platform::UIFont>(it->second) !=
                                                  K::UI::font(K::UI::FontStyle::bold, 18));
        EXPECT_TRUE(attributes.count(Key::paragraphStyle));
    }
    EXPECT_EQ(screen->btnOtpChangeCard()->currentTitle(),
              localized(changeCardText, Language::Bangla));
}

TEST_F(CardScreenTest, ChangeCardGoesBackToTheFormWithRememberMeOff) {
    setCardScreenModelNameForTesting("iPhone SE");
    session("01712345678");
    knownCustomer(0);
    load();
    auto& s = *screen;
    showCardCodePage(s);
    // These values are the opposite of what the form should show afterwards, so each check below
    // proves that the tap changed something.
    s.isSaved = "true";
    s.rememberMeValid = false;
    s.tfCVV()->setText("123");
    s.cvvValid = true;
    // The timer's block does nothing; it only has to be running so that the tap can be seen to
    // stop it.
    s.timerOtpCard =
        kestrova::platform::Timer::scheduledTimer(1.0, true, [](kestrova::platform::Timer&) {});
    // Loading may already have reported payment methods, so the count is compared before and
    // after: going back to the form must not report another one.
    const auto methodsBefore = payment->paymentMethods.size();
    ASSERT_TRUE(test_support::tap(s.btnOtpChangeCard()));
    EXPECT_EQ(s.getVisibleView(), 2);
    EXPECT_FALSE(s.unsavedOtpView()->superview());
    EXPECT_TRUE(isIn(s.unSavedCardView(), s.scrollView()));
    EXPECT_FALSE(s.switchView()->isOn());
    EXPECT_TRUE(s.rememberMeValid);
    EXPECT_EQ(s.isSaved, "false");  // the switch went off, and the saved flag with it
    EXPECT_EQ(s.tfCVV()->text(), "");
    EXPECT_FALSE(s.cvvValid);
    EXPECT_EQ(payment->payButtonEnabled.back(), false);
    EXPECT_EQ(payment->paymentMethods.size(), methodsBefore);
    EXPECT_DOUBLE_EQ(s.contentSize, 635 + 50);
    EXPECT_DOUBLE_EQ(s.unSavedCardView()->frame().height(), 635 + 50);
    EXPECT_DOUBLE_EQ(s.scrollView()->contentSize().height,
                     635 + 50);  // no small-screen addition here
    EXPECT_FALSE(s.timerOtpCard->isValid());
}

TEST_F(CardScreenTest, LogoutFromTheCodeAndNumberPagesRemovesThem) {
    session("01712345678");
    load();
    auto& s = *screen;
    showLoginCodePage(s);
    s.timer =
        kestrova::platform::Timer::scheduledTimer(1.0, true, [](kestrova::platform::Timer&) {});
    // The three pages are taken in turn on one screen. Each logout leaves page 2 showing, and the
    // next part starts by taking the form out again.
    s.didLogout();
    EXPECT_FALSE(s.otpView()->superview());
    EXPECT_FALSE(s.timer->isValid());
    EXPECT_EQ(s.getVisibleView(), 2);

    showCardCodePage(s);
    s.didLogout();
    EXPECT_FALSE(s.unsavedOtpView()->superview());
    EXPECT_TRUE(isIn(s.unSavedCardView(), s.scrollView()));

    s.unSavedCardView()->removeFromSuperview();
    s.scrollView()->addSubview(s.mobileNumberChangeView());
    EXPECT_EQ(s.getVisibleView(), 5);  // building the page marks it shown
    s.didLogout();
    EXPECT_FALSE(s.mobileNumberChangeView()->superview());
    EXPECT_EQ(s.getVisibleView(), 2);
}

TEST_F(CardScreenTest, TimersStopWhenTheScreenGoes) {
    session("01712345678");
    load();
    auto timer =
        kestrova::platform::Timer::scheduledTimer(1.0, true, [](kestrova::platform::Timer&) {});
    auto cardTimer =
        kestrova::platform::Timer::scheduledTimer(1.0, true, [](kestrova::platform::Timer&) {});
    // The local pointers keep both timers alive after the screen is destroyed, so their state can
    // still be asked for at the end.
    screen->timer = timer;
    screen->timerOtpCard = cardTimer;
    screen->willMove(nullptr);
    screen->view()->removeFromSuperview();
    screen->removeFromParent();
    screen.reset();
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(cardTimer->isValid());
}

// ---- Pickers of the form ----

TEST_F(CardScreenTest, TheExpiryPickerWritesMonthSlashYear) {
    // A fixed year makes the rows predictable: row 4 of the year picker is 2026 + 4 = 2030,
    // written as "30", and row 11 of the month picker is December, "12".
    setCalendarYearSourceForTesting([] { return std::optional<long long>(2026); });
    session("01712345678");
    knownCustomer(0);
    load();
    // Restored straight after loading, before an assertion can end the test and leave the fixed
    // year to later ones. The picks below rely on rows made during the load.
    setCalendarYearSourceForTesting({});
    auto field = screen->tfExpiryDate();
    auto picker = std::dynamic_pointer_cast<CardExpiryDateInputView>(field->inputView());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(test_support::focus(field));
    EXPECT_TRUE(test_support::pick(*picker->pickerViewYear, 4, 0));
    EXPECT_EQ(field->text(), "01/30");
    EXPECT_TRUE(screen->expiryDateValid);
    EXPECT_TRUE(test_support::pick(*picker->pickerViewMonth, 11, 0));
    EXPECT_EQ(field->text(), "12/30");
    // The picker does not keep the screen alive.
    std::weak_ptr<CardsPaymentViewController> weak = screen;
    // The order matters: the screen leaves its parent, gives up the keyboard while it still
    // exists, and then the test drops its own field, picker and screen pointers. Any reference
    // that remains would come from a cycle, and the weak pointer would not expire.
    screen->willMove(nullptr);
    screen->view()->removeFromSuperview();
    screen->removeFromParent();
    screen->dismissKeyboard();
    field.reset();
    picker.reset();
    screen.reset();
    EXPECT_TRUE(weak.expired());
}

std::shared_ptr<EMIListResponseModel> emiList() {
    auto bank = std::make_shared<Emi>();
    bank->emiBankID = "17";
    bank->bankName = "City Bank";
    // These are the first six digits of the number typed in the test below, which ties that card
    // to bank 17.
    bank->binList = std::vector<std::string>{"411111"};
    auto three = std::make_shared<EmiBankTenureDesc>();
    three->tenure = 3;
    three->desc = "3 Months";
    auto six = std::make_shared<EmiBankTenureDesc>();
    six->tenure = 6;
    six->desc = "6 Months";
    bank->emiBankTenureDesc = std::vector{three, six};
    auto list = std::make_shared<EMIListResponseModel>();
    // Every level is filled before the next one is reached through it, because going through an
    // empty one is undefined.
    list->emiData = EMIListResponseData{};
    list->emiData->data = EMIListData{};
    list->emiData->data->emi = std::vector{bank};
    return list;
}

TEST_F(CardScreenTest, ChoosingAnEmiTenureAndGoingWithout) {
    dataHandler().availableEMIResponse = emiList();
    session("01712345678");
    knownCustomer(0);
    load();
    auto& s = *screen;
    // The number goes in before the picker is used, because the bank, and with it the tenures on
    // offer, follows from the card's first digits.
    ASSERT_TRUE(test_support::typeText(s.tfEnterCardNumber(), "4111111111111111"));
    auto emiField = s.tfAvailEMI();
    auto picker = std::dynamic_pointer_cast<EMISelectionInputView>(emiField->inputView());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(test_support::focus(emiField));
    auto offer = std::make_shared<DiscountList>();
    // The offer is set just before the pick, so that its removal can be put down to choosing a
    // tenure.
    payment->offer = offer;
    EXPECT_TRUE(test_support::pick(*picker->pickerViewTenure, 1, 0));
    // Row 1 is the second tenure of emiList(). The text is built from the number 6 and not taken
    // from the description, which reads "6 Months".
    EXPECT_EQ(emiField->text(), "6 Month");
    EXPECT_EQ(s.emiTenure, "6");
    EXPECT_EQ(s.emiBankId, "17");
    EXPECT_EQ(s.isEMI, "1");
    EXPECT_EQ(emiField->textColor(), *uiHandler().colorStore.active_color);
    EXPECT_FALSE(payment->offer);  // an EMI payment takes no offer
    auto data = s.getCardPaymentData();
    EXPECT_EQ(data.isEmi, "1");
    EXPECT_EQ(data.emiTenure, "6");
    EXPECT_EQ(data.emi_bank_id, "17");
    // "Proceed without EMI", the last row.
    EXPECT_TRUE(test_support::pick(*picker->pickerViewTenure, 2, 0));
    // Two tenures fill rows 0 and 1, so row 2 is the choice without EMI. It clears the text and
    // the bank, while the flag and the tenure go back to "0" and not to an empty string.
    EXPECT_EQ(emiField->text(), "");
    EXPECT_EQ(s.isEMI, "0");
    EXPECT_EQ(s.emiTenure, "0");
    EXPECT_EQ(s.emiBankId, "");
}

}  // namespace
}  // namespace kestrova::testing
