// The offer line that follows the payment screen's offer, and the two resets of the card form.

#include "CardsTestSupport.h"
#include "kestrova/core/K.h"
#include "kestrova/core/Texts.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova::testing {
namespace {

void post(const std::string& name) {
    kestrova::platform::NotificationCenter::defaultCenter().post(name);
}

TEST_F(CardScreenTest, TheOfferLineFollowsThePaymentScreensOffer) {
    session("01712345678");
    knownCustomer(0);
    load();
    auto& s = *screen;
    auto strip = s.viewOfferSection();
    // Withdrawn while collapsed: stays collapsed.
    post(K::NotificationKey::offerDeselected);
    EXPECT_DOUBLE_EQ(strip->bounds().height(), 0);
    EXPECT_EQ(s.isOffer, "0");
    EXPECT_EQ(s.offerId, "");

    auto offer = std::make_shared<DiscountList>();
    offer->availDiscountId = "42";
    offer->discountTitle = "10% off with City Bank";
    payment->offer = offer;
    // Drops the animations recorded while the screen was loading, so that the single record
    // expected below belongs to this post.
    kestrova::platform::UIView::clearRecordedAnimations();
    post(K::NotificationKey::offerSelected);
    EXPECT_EQ(s.llOfferText()->text(), "10% off with City Bank");
    EXPECT_DOUBLE_EQ(strip->bounds().height(), 30);
    // The strip keeps its centre: it now covers 15 points above and below its line.
    EXPECT_DOUBLE_EQ(strip->frame().minY(), 90);
    EXPECT_EQ(s.isOffer, "1");
    EXPECT_EQ(s.offerId, "42");
    auto animations = kestrova::platform::UIView::recordedAnimations();
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations[0].kind, kestrova::platform::UIView::AnimationRecord::Kind::transition);
    EXPECT_DOUBLE_EQ(animations[0].duration, 0.5);
    // The record holds the view weakly; lock() gives null if the view is gone, which would fail
    // the comparison.
    EXPECT_EQ(animations[0].view.lock(), strip);

    // Withdrawn after a title: "Proceeding without offer", height kept.
    payment->offer.reset();
    post(K::NotificationKey::offerDeselected);
    EXPECT_EQ(s.llOfferText()->text(), "Proceeding without offer");
    EXPECT_DOUBLE_EQ(strip->bounds().height(), 30);
    EXPECT_EQ(s.isOffer, "0");
    EXPECT_EQ(s.offerId, "");

    // Selected with no current offer: an empty title, still open.
    post(K::NotificationKey::offerSelected);
    EXPECT_EQ(s.llOfferText()->text(), "");
    // The flag follows the notification and not the offer: it turns to "1" although there is no
    // offer and the id stays empty.
    EXPECT_EQ(s.isOffer, "1");
    EXPECT_EQ(s.offerId, "");
}

TEST_F(CardScreenTest, TheFormResetClearsFieldsFlagsAndChoices) {
    session("01712345678");
    knownCustomer(0);
    load();
    auto& s = *screen;
    // An American Express number turns the other icons inactive, so the active Visa icon expected
    // after the reset shows a real change.
    ASSERT_TRUE(test_support::typeText(s.tfEnterCardNumber(), "378282246310005"));
    ASSERT_TRUE(test_support::typeText(s.tfCVV(), "1234"));
    ASSERT_TRUE(test_support::typeText(s.tfCardHolderName(), "Ali"));
    s.tfExpiryDate()->setText("12/30");
    s.expiryDateValid = true;
    // These choices are set by hand to values other than their reset values; otherwise the checks
    // below would pass without the reset doing anything.
    s.isOffer = "1";
    s.offerId = "42";
    s.isSaved = "true";
    s.emiTenure = "6";
    s.tfAvailEMI()->setText("6 Month");
    s.resetCardInputForm();
    for (const auto& field : {s.tfEnterCardNumber(), s.tfExpiryDate(), s.tfCVV(),
                              s.tfCardHolderName(), s.tfAvailEMI()}) {
        EXPECT_EQ(field->text(), "");
    }
    EXPECT_FALSE(s.cardValid || s.expiryDateValid || s.cvvValid || s.cardHolderNameValid);
    // After a form reset the offer id is "0", whereas a withdrawn offer leaves it empty. Code that
    // tests for "no offer" has to expect both.
    for (const auto* value : {&s.isEMI, &s.isOffer, &s.offerId, &s.emiTenure, &s.emiBankId})
        EXPECT_EQ(*value, "0");
    EXPECT_EQ(s.isSaved, "false");
    EXPECT_FALSE(s.tfAvailEMI()->isEnabled());
    EXPECT_EQ(s.tfAvailEMI()->placeholder(), "NO EMI");
    EXPECT_EQ(s.tfAvailEMI()->attributedPlaceholder()->attribute<kestrova::platform::UIColor>(
                  kestrova::platform::NSAttributedStringKey::foregroundColor, 0),
              uiHandler().colorStore.color_confirm_btn_disable);
    EXPECT_EQ(s.ivAmex->image()->name(), "american_express_active");
    EXPECT_EQ(s.ivVisa->image()->name(), "visa_card_active");
    // The reset reports the button state by itself, without waiting for another edit.
    EXPECT_EQ(payment->payButtonEnabled.back(), false);
}

TEST_F(CardScreenTest, TheFormResetClosesAnOpenRememberMeSection) {
    session("01712345678");
    knownCustomer(0);
    load();
    auto& s = *screen;
    // The section as the Remember Me switch leaves it open.
    s.switchView()->setOn(true);
    s.isRememberMeOpen = true;
    s.rememberMeValid = false;
    s.bottomView()->setHidden(false);
    // Taken with the section open and kept for both resets: the first must take off 240 points,
    // and a second subtraction would show as 480.
    const double before = s.contentSize;
    s.resetCardInputForm();
    EXPECT_FALSE(s.switchView()->isOn());
    EXPECT_TRUE(s.rememberMeValid);
    EXPECT_FALSE(s.isRememberMeOpen);
    EXPECT_TRUE(s.bottomView()->isHidden());
    EXPECT_DOUBLE_EQ(s.contentSize, before - 240);
    EXPECT_DOUBLE_EQ(s.unSavedCardView()->frame().height(), before - 240);
    EXPECT_DOUBLE_EQ(s.scrollView()->contentSize().height, before - 240);
    // With the switch off the heights stay.
    s.resetCardInputForm();
    EXPECT_DOUBLE_EQ(s.contentSize, before - 240);
}

TEST_F(CardScreenTest, AnIncompleteFieldClosesTheRememberMeSection) {
    session("01712345678");
    knownCustomer(0);
    load();
    auto& s = *screen;
    // The number and the name are complete while the CVV and expiry date stay empty. The section
    // is then put into its open state by hand.
    ASSERT_TRUE(test_support::typeText(s.tfEnterCardNumber(), "4111111111111111"));
    ASSERT_TRUE(test_support::typeText(s.tfCardHolderName(), "Ali"));
    s.switchView()->setOn(true);
    s.isRememberMeOpen = true;
    s.rememberMeValid = false;
    s.isSaved = "true";
    const double before = s.contentSize;
    // "Ali" becomes "Al", below the three characters a name needs. This one edit must close the
    // section, turn saving off and take the focus from the field.
    test_support::backspace(s.tfCardHolderName());
    EXPECT_FALSE(s.isRememberMeOpen);
    EXPECT_TRUE(s.rememberMeValid);
    EXPECT_EQ(s.isSaved, "false");
    EXPECT_FALSE(s.switchView()->isOn());
    EXPECT_FALSE(s.tfCardHolderName()->isFirstResponder());
    EXPECT_DOUBLE_EQ(s.contentSize, before - 240);
    // Closed already: nothing more happens.
    s.resetRememberMe();
    EXPECT_DOUBLE_EQ(s.contentSize, before - 240);
}

}  // namespace
}  // namespace kestrova::testing
