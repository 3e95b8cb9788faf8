// The card entry form's rows, sizes, icons, fields and wiring, and the login view's layout.

#include "CardsTestSupport.h"
#include "kestrova/core/K.h"
#include "kestrova/platform/uikit/UIImage.h"

namespace kestrova::testing {
namespace {

using kestrova::platform::CGRect;
using kestrova::platform::UIControl;

// A null view ends this helper through the fatal ASSERT before the frame is read, but the calling
// test goes on to its next check, so one missing view does not hide the others. The 0.01 tolerance
// allows for fractions written to four places, such as 95.4167. Frames are relative to the
// superview, which is why many inner views start at x 0 or 10 whatever row they are in.
void expectFrame(const std::shared_ptr<kestrova::platform::UIView>& view, CGRect expected,
                 const char* name) {
    ASSERT_TRUE(view) << name;
    const auto f = view->frame();
    EXPECT_NEAR(f.origin.x, expected.origin.x, 0.01) << name;
    EXPECT_NEAR(f.origin.y, expected.origin.y, 0.01) << name;
    EXPECT_NEAR(f.size.width, expected.size.width, 0.01) << name;
    EXPECT_NEAR(f.size.height, expected.size.height, 0.01) << name;
}

// A null view and a view without an image both give "", so an expected name fails with a readable
// difference and nothing is dereferenced. Where a missing image is the expected result, a test
// checks image() itself.
std::string imageName(const std::shared_ptr<kestrova::platform::UIImageView>& view) {
    return view && view->image() ? view->image()->name() : "";
}

// The session's count (3) and the customer's own cards (0) are set separately. The count makes
// room for My Cards, while the empty card list makes the screen open on the form.
TEST_F(CardScreenTest, TheFormRowsAtWidth375WithASavedCardCount) {
    session("01712345678", 3);
    knownCustomer(0);
    load();
    auto& s = *screen;
    expectFrame(s.unSavedTopSection(), {0, 10, 375, 25}, "top section");
    expectFrame(s.cardStackView(), {10, 2.5, 120, 25}, "brand stack");
    expectFrame(s.otherCardsBtn(), {275, 0, 100, 30}, "other cards");
    expectFrame(s.ivOtherCardImage(), {250, 7.5, 20, 15}, "other cards image");
    expectFrame(s.enterCardNumberView(), {0, 50, 375, 40}, "number row");
    // The row's width is used up from left to right: the number box runs from 10 to 272.5, the EMI
    // box starts right there and is 92.5 wide, so it ends at 365, ten points short of the edge.
    expectFrame(s.textFieldCardImageView(), {10, 0, 262.5, 40}, "number box");
    expectFrame(s.tfEnterCardNumber(), {10, 0, 210, 40}, "number field");
    expectFrame(s.ivCardIcon(), {217.5, 5, 30, 30}, "card icon");
    expectFrame(s.viewEMI(), {272.5, 0, 92.5, 40}, "EMI box");
    expectFrame(s.tfAvailEMI(), {10, 0, 72.5, 40}, "EMI field");
    // With no offer to show the strip has no height, but it keeps its place between the number
    // row, which ends at 90, and the expiry row at 120.
    expectFrame(s.viewOfferSection(), {0, 105, 375, 0}, "offer strip");
    expectFrame(s.enterCvvExpiryDateView(), {10, 120, 355, 40}, "expiry row");
    expectFrame(s.textCardExpiryDateView(), {0, 0, 168.75, 40}, "expiry box");
    expectFrame(s.tfExpiryDate(), {10, 0, 168.75, 40}, "expiry field");
    expectFrame(s.cvvView(), {187.5, 0, 168.75, 40}, "CVV box");
    // The field takes what the box leaves: 168.75 less 10 on the left, a gap of 5, the image's
    // 53.3333 and 5 on the right gives 95.4167. A change to the image's width therefore moves this
    // number too.
    expectFrame(s.tfCVV(), {10, 0, 95.4167, 40}, "CVV field");
    expectFrame(s.ivCvvCard(), {110.4167, 5, 53.3333, 30}, "CVV image");
    expectFrame(s.holderNameView(), {10, 190, 355, 40}, "holder box");
    expectFrame(s.tfCardHolderName(), {10, 0, 355, 40}, "holder field");
    // The My Cards row fills 230 to 270, directly under the holder box, and pushes the Remember Me
    // row down to 270.
    expectFrame(s.myCradsBtn(), {5, 230, 80, 40}, "My Cards");
    expectFrame(s.viewRememberMe(), {10, 270, 355, 90}, "Remember Me row");
    expectFrame(s.ivHelpImageView(), {325, 7.5, 20, 20}, "help icon");
    expectFrame(s.buttonHelp, {325, 0, 20, 20}, "help button");
    expectFrame(s.viewSeparateReminder(), {10, 37.5, 335, 0.5}, "separator");
    expectFrame(s.llTermsAndCondition(), {10, 43, 335, 40}, "terms");
    expectFrame(s.containerView(), {0, 0, 375, 645}, "container");
    EXPECT_NEAR(s.unSavedCardView()->frame().width(), 375, 0.01);
    EXPECT_FALSE(s.myCradsBtn()->isHidden());
    // The switch keeps the platform's size; its label follows it.
    EXPECT_NEAR(s.llRememberMe()->frame().minX(), kestrova::platform::UISwitch::width + 10, 0.01);
    // The help icon has the same centre line: its top at 7.5 plus half of its height of 20 is
    // 17.5.
    EXPECT_NEAR(s.switchView()->center().y, 17.5, 0.01);
}

// Without a count the Remember Me row starts at 260 instead of 270, and the container loses the
// same ten points, 645 to 635. The other tests' form heights rest on this pair of numbers.
TEST_F(CardScreenTest, WithoutASavedCardCountTheRowMovesUpAndMyCardsHides) {
    session("01712345678");
    knownCustomer(0);
    load();
    expectFrame(screen->viewRememberMe(), {10, 260, 355, 90}, "Remember Me row");
    expectFrame(screen->containerView(), {0, 0, 375, 635}, "container");
    EXPECT_TRUE(screen->myCradsBtn()->isHidden());
}

// A count of zero is not the same as no count. The layout asks whether the session gave a count,
// not whether it is above zero, so the button and the lower row position stay.
TEST_F(CardScreenTest, ACountOfZeroStillShowsMyCards) {
    session("01712345678", 0);
    knownCustomer(0);
    load();
    EXPECT_FALSE(screen->myCradsBtn()->isHidden());
    expectFrame(screen->viewRememberMe(), {10, 270, 355, 90}, "Remember Me row");
}

// No customer is set here, so the login view is on screen; the form's icons can still be read
// because loading builds the form as well.
TEST_F(CardScreenTest, BrandIconsReadVisaMastercardAmexAllActive) {
    session("01712345678");
    load();
    const auto& arranged = screen->cardStackView()->arrangedSubviews();
    // Fatal on purpose, since the next lines index the three entries.
    ASSERT_EQ(arranged.size(), 3u);
    EXPECT_EQ(arranged[0], screen->ivVisa);
    EXPECT_EQ(arranged[1], screen->ivMaster);
    EXPECT_EQ(arranged[2], screen->ivAmex);
    EXPECT_EQ(imageName(screen->ivVisa), "visa_card_active");
    EXPECT_EQ(imageName(screen->ivMaster), "master_card_active");
    EXPECT_EQ(imageName(screen->ivAmex), "american_express_active");
    // The stack view places its icons during layout, so their frames mean nothing before this
    // call. Its 120 points shared by three icons give 40 for each.
    screen->cardStackView()->layoutIfNeeded();
    for (const auto& icon : arranged) {
        EXPECT_NEAR(icon->frame().width(), 40, 0.01);
        EXPECT_NEAR(icon->frame().height(), 25, 0.01);
    }
    // Before a number is typed there is no brand to show, so the icon view is empty, not filled
    // with a default picture.
    EXPECT_FALSE(screen->ivCardIcon()->image());
    EXPECT_EQ(imageName(screen->ivCvvCard()), "cvv");
    EXPECT_EQ(imageName(screen->ivHelpImageView()), "info_selected");
    EXPECT_EQ(imageName(screen->ivOtherCardImage()), "card");
    EXPECT_EQ(imageName(screen->ivOfferImage()), "offer_icon");
}

TEST_F(CardScreenTest, FieldsHaveTheirKeyboardsPlaceholdersAndWiring) {
    session("01712345678");
    load();
    auto& s = *screen;
    EXPECT_EQ(s.tfEnterCardNumber()->placeholder(), "Enter Card Number");
    EXPECT_EQ(s.tfEnterCardNumber()->keyboardType(),
              kestrova::platform::UIKeyboardType::asciiCapableNumberPad);
    // Two editing-changed actions: the change check first, then the regrouping.
    EXPECT_EQ(s.tfEnterCardNumber()->actionCount(UIControl::Event::editingChanged), 2u);
    EXPECT_EQ(s.tfCVV()->placeholder(), "CVC/CVV");
    EXPECT_TRUE(s.tfCVV()->isSecureTextEntry());
    EXPECT_EQ(s.tfCVV()->keyboardType(), kestrova::platform::UIKeyboardType::asciiCapableNumberPad);
    EXPECT_EQ(s.tfCardHolderName()->placeholder(), "Card Holder Name");
    EXPECT_EQ(s.tfCardHolderName()->keyboardType(),
              kestrova::platform::UIKeyboardType::asciiCapable);
    EXPECT_EQ(s.tfExpiryDate()->placeholder(), "MM/DD");
    // The text cursor is drawn in the tint colour, so a clear tint hides it in this field.
    EXPECT_EQ(s.tfExpiryDate()->ownTintColor(), kestrova::platform::UIColor::clear());
    EXPECT_EQ(s.tfAvailEMI()->placeholder(), "NO EMI");
    EXPECT_FALSE(s.tfAvailEMI()->isEnabled());
    EXPECT_EQ(s.tfAvailEMI()->font(), K::UI::font(K::UI::FontStyle::regular, 12));
    // Empty button groups keep the system's shortcut buttons off the bar above the keyboard.
    EXPECT_TRUE(s.tfAvailEMI()->inputAssistantItem().leadingBarButtonGroups.empty());
    EXPECT_EQ(s.tfMobileNumber()->placeholder(), "Mobile Number");
    // A delegate is held as a pointer to the interface part of the controller. With several base
    // classes that address can differ from the controller's own, hence the cast to the same
    // interface before comparing.
    for (const auto& field : {s.tfEnterCardNumber(), s.tfCVV(), s.tfCardHolderName()}) {
        EXPECT_EQ(field->delegate(),
                  static_cast<kestrova::platform::UITextFieldDelegate*>(screen.get()));
    }
    // Other Cards answers to its tap recognizer only; My Cards and help to touch up inside.
    EXPECT_EQ(s.otherCardsBtn()->actionCount(UIControl::Event::allEvents), 0u);
    EXPECT_EQ(s.otherCardsBtn()->gestureRecognizers().size(), 1u);
    // Verify is wired like Other Cards: sending it a control event reaches no handler, so a test
    // has to tap it.
    EXPECT_EQ(s.confirmBtn()->actionCount(UIControl::Event::allEvents), 0u);
    EXPECT_EQ(s.confirmBtn()->gestureRecognizers().size(), 1u);
    EXPECT_EQ(s.myCradsBtn()->actionCount(UIControl::Event::touchUpInside), 1u);
    EXPECT_EQ(s.buttonHelp->actionCount(UIControl::Event::touchUpInside), 1u);
    // A view with interaction switched off receives no touches, so a tap on the terms would be
    // lost without this.
    EXPECT_TRUE(s.llTermsAndCondition()->isUserInteractionEnabled());
    // Field boxes carry the thin grey border.
    for (const auto& box :
         {s.textFieldCardImageView(), s.viewEMI(), s.textCardExpiryDateView(), s.cvvView(),
          s.holderNameView(), s.viewMobileNumber(), s.viewRememberMe()}) {
        EXPECT_DOUBLE_EQ(box->layer()->borderWidth, 0.5);
        EXPECT_EQ(box->layer()->borderColor, colorWithBytes(222, 225, 227));
    }
}

// Views such as the number box and Verify are measured inside their own parent, not from the top
// of the page.
TEST_F(CardScreenTest, TheLoginViewAtWidth375) {
    session("01712345678");
    load();
    auto& s = *screen;
    expectFrame(s.savedCardView(), {0, 0, 375, 667}, "login page");
    expectFrame(s.welcomeView(), {0, 0, 375, 120}, "welcome");
    expectFrame(s.llWelcomeBack(), {0, 25, 375, 20}, "welcome label");
    expectFrame(s.llCustomerName(), {0, 55, 375, 20}, "name");
    expectFrame(s.seperatorView(), {10, 99.5, 355, 0.5}, "separator");
    expectFrame(s.phoneNumberView(), {0, 120, 365, 150}, "phone block");
    expectFrame(s.llForSecurityLabel(), {10, 0, 355, 60}, "explanation");
    expectFrame(s.viewMobileNumber(), {10, 70, 355, 40}, "number box");
    // Read from the right, the 355-point number box holds Verify from 285 to 355, the flag from
    // 245 to 275 and the text field from 10 to 245. Widening one of them makes it run into its
    // neighbour.
    expectFrame(s.confirmBtn(), {285, 0, 70, 40}, "Verify");
    expectFrame(s.phoneNumberCountryImageView(), {245, 10, 30, 20}, "flag");
    expectFrame(s.tfMobileNumber(), {10, 0, 235, 40}, "number field");
    expectFrame(s.btnChangeNumber(), {10, 250, 130, 20}, "Change Number");
    expectFrame(s.btnSkipStep(), {245, 250, 130, 20}, "Skip");
    // The hint has the same origin as Change Number. For a guest just one of the two is visible,
    // so they do not cover each other.
    expectFrame(s.llExPhoneNumber, {10, 250, 140, 20}, "hint");
    EXPECT_EQ(imageName(s.phoneNumberCountryImageView()), "bd");
    EXPECT_TRUE(test_support::isVisible(*s.btnSkipStep()));
    EXPECT_EQ(s.btnSkipStep()->currentTitle(), "Skip This Step");
}

TEST_F(CardScreenTest, TheLoginPageIsCutToWholePoints) {
    // A page of 375.5 by 600.7: the login container is 375 by 600, the blocks keep the fraction.
    session("01712345678");
    // The screen is put together by hand because the odd page size must be in place before
    // viewDidLoad, which builds the views from it.
    screen = std::make_shared<CardsPaymentViewController>();
    screen->setView(std::make_shared<kestrova::platform::UIView>(CGRect{0, 0, 375.5, 600.7}));
    screen->viewDidLoad();
    // The fraction is dropped, not rounded: rounding 600.7 would give 601.
    expectFrame(screen->savedCardView(), {0, 0, 375, 600}, "login page");
    EXPECT_NEAR(screen->welcomeView()->frame().width(), 375.5, 0.01);
    // The margin of ten on both sides is taken from the uncut width, 375.5 - 20.
    EXPECT_NEAR(screen->seperatorView()->frame().width(), 355.5, 0.01);
    EXPECT_NEAR(screen->unSavedCardView()->frame().width(), 375, 0.01);
}

TEST_F(CardScreenTest, TheMobileNumberSectionUnderTheRow) {
    session("01712345678");
    load();
    auto& s = *screen;
    expectFrame(s.bottomView(), {0, 0, 375, 220}, "section");
    EXPECT_TRUE(s.bottomView()->clipsToBounds());
    EXPECT_EQ(s.bottomView()->backgroundColor(), uiHandler().colorStore.color_bottom_view);
    // This moves the shared number controls into the section. A view has one superview, so the
    // hint, which the login view held after loading, leaves that view here.
    s.layoutMobileNumberSection(s.bottomView());
    // Some sizes differ from the login view: the explanation now has 15-point margins, 375 - 30 =
    // 345, and the hint is 235 wide, ten points below the number box (70 + 40 + 10 = 120).
    expectFrame(s.llForSecurityLabel(), {15, 0, 345, 60}, "explanation");
    expectFrame(s.viewMobileNumber(), {10, 70, 355, 40}, "number box");
    expectFrame(s.confirmBtn(), {285, 0, 70, 40}, "Verify");
    expectFrame(s.tfMobileNumber(), {10, 0, 235, 40}, "number field");
    expectFrame(s.llExPhoneNumber, {10, 120, 235, 20}, "hint");
    EXPECT_EQ(s.viewMobileNumber()->superview(), s.bottomView());
    EXPECT_EQ(s.llExPhoneNumber->superview(), s.bottomView());
    // The last subview is drawn in front of its siblings.
    EXPECT_EQ(s.bottomView()->subviews().back(), s.llExPhoneNumber);
}

}  // namespace
}  // namespace kestrova::testing
