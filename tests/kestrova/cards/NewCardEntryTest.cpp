// Typing a new card through the text-field stand-in: what each field accepts, the grouping and
// brand of the number, the validity flags, EMI and offers by the leading digits, and the pay
// button.

#include "CardsTestSupport.h"
#include "kestrova/core/Texts.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "kestrova/widgets/EMISelectionInputView.h"

namespace kestrova::testing {
namespace {

using kestrova::platform::UITextField;

// `body` followed by its Luhn check digit.
std::string withCheckDigit(const std::string& body) {
    // Doubling starts with the last digit of the body, because the check digit will stand to its
    // right. For "12345678" the sum is 7+7+3+5+8+3+4+1 = 38, so 2 is appended.
    int sum = 0;
    bool doubleIt = true;
    for (auto it = body.rbegin(); it != body.rend(); ++it) {
        int d = *it - '0';
        // A doubled digit above 9 loses 9, which equals adding its two digits: 8 gives 16 and
        // counts as 7.
        if (doubleIt) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
        doubleIt = !doubleIt;
    }
    // The outer % 10 matters when the sum is a multiple of ten: 10 - 0 would append "10", two
    // characters, instead of "0".
    return body + std::to_string((10 - sum % 10) % 10);
}

// A missing view or image reads as an empty name, so a comparison fails with a readable mismatch
// instead of a null dereference.
std::string imageName(const std::shared_ptr<kestrova::platform::UIImageView>& view) {
    return view && view->image() ? view->image()->name() : "";
}

// A field without a selection reads as 0. The offsets expected in these tests are all above 0, so
// a lost selection cannot pass for a correct cursor.
std::size_t cursorOf(const UITextField& field) {
    auto range = field.selectedTextRange();
    return range ? range->start.offset : 0;
}

class NewCardEntryTest : public CardScreenTest {
protected:
    void SetUp() override {
        CardScreenTest::SetUp();
        session("01712345678");
        knownCustomer(0);  // opens on the card form
        // The stored reply is held as a pointer to const, so it is copied, changed and put back as
        // a new object. This happens before load(), so the three gateways are in place when the
        // screen comes up.
        GWProcessResponseModel reply = *dataHandler().gwProcessResponse;
        reply.desc =
            std::vector<Desc>{gateway("VISA card", "visa"), gateway("Master card", "master"),
                              gateway("Amex card", "amex")};
        dataHandler().gwProcessResponse =
            std::make_shared<const GWProcessResponseModel>(std::move(reply));
        load();
        number = screen->tfEnterCardNumber();
    }

    // The name is what the tests compare with the selected gateway, so it must match the gateway
    // strings in the case tables.
    static Desc gateway(const std::string& name, const std::string& type) {
        Desc d;
        d.name = name;
        d.type = type;
        return d;
    }

    // Joins the three image names in the fixed order Visa, Mastercard, American Express, so that
    // one comparison checks all of them. Expected strings must keep this order.
    std::string brandIcons() const {
        return imageName(screen->ivVisa) + "," + imageName(screen->ivMaster) + "," +
               imageName(screen->ivAmex);
    }

    // Set once at the end of SetUp, from the loaded screen.
    std::shared_ptr<UITextField> number;
};

// ---- Card number ----

TEST_F(NewCardEntryTest, TypingEachBrandToItsFullLength) {
    // An empty `shown` means that the grouped text is not compared; the rows whose number is
    // computed use this.
    struct Case {
        std::string digits;
        const char* shown;
        const char* icons;
        std::optional<std::string> gateway;
    };
    // Visa and Mastercard take 16 digits in groups of four, American Express 15 digits grouped
    // 4-6-5. The two computed rows are the ends of the Mastercard 2-series: 2221000000000009 and
    // 2720999999999996.
    const Case cases[] = {
        {"4111111111111111", "4111 1111 1111 1111",
         "visa_card_active,master_card_inactive,american_express_inactive", "VISA card"},
        {"378282246310005", "3782 822463 10005",
         "visa_card_inactive,master_card_inactive,american_express_active", "Amex card"},
        {"343434343434343", "3434 343434 34343",
         "visa_card_inactive,master_card_inactive,american_express_active", "Amex card"},
        {"5555555555554444", "5555 5555 5555 4444",
         "visa_card_inactive,master_card_active,american_express_inactive", "Master card"},
        {"5105105105105100", "5105 1051 0510 5100",
         "visa_card_inactive,master_card_active,american_express_inactive", "Master card"},
        {withCheckDigit("222100000000000"), "",
         "visa_card_inactive,master_card_active,american_express_inactive", "Master card"},
        {withCheckDigit("272099999999999"), "",
         "visa_card_inactive,master_card_active,american_express_inactive", "Master card"},
    };
    for (const auto& c : cases) {
        // Emptying the form first means that the flags and icons read below come from this row's
        // digits and not from the row before.
        screen->resetCardInputForm();
        ASSERT_TRUE(test_support::typeText(number, c.digits)) << c.digits;
        if (*c.shown) {
            EXPECT_EQ(number->text(), c.shown) << c.digits;
        }
        // The offset counts the blanks too: after 16 digits in four groups the cursor stands at
        // 19.
        EXPECT_EQ(cursorOf(*number), number->length()) << c.digits;
        EXPECT_TRUE(screen->cardValid) << c.digits;
        EXPECT_EQ(brandIcons(), c.icons) << c.digits;
        ASSERT_FALSE(payment->selectedGateways.empty());
        // The vector keeps a history of selections and its last entry is the current one. An entry
        // can itself be null, as it is for a number of no brand, so the pointer is checked before
        // its name is read.
        ASSERT_TRUE(payment->selectedGateways.back());
        EXPECT_EQ(payment->selectedGateways.back()->name, c.gateway) << c.digits;
        // One digit more is refused, the text stays.
        const auto before = number->text();
        // For American Express this is already the sixteenth digit, so the limit follows the brand
        // and is not a fixed 16.
        EXPECT_FALSE(test_support::typeText(number, "1")) << c.digits;
        EXPECT_EQ(number->text(), before);
        screen->dismissKeyboard();
    }
}

TEST_F(NewCardEntryTest, NumbersOfNoBrandOrAWrongCheckDigitAreNotComplete) {
    struct Case {
        const char* digits;
        const char* shown;
    };
    // All but the second row carry a correct check digit (2220000000000000 sums to 4+2+4 = 10), so
    // only the missing brand can keep them incomplete. The second row is a Visa number that fails
    // on its check digit alone.
    const Case cases[] = {
        {"6011111111111117", "6011 1111 1111 1117"},  // no brand of ours
        {"4111111111111112", "4111 1111 1111 1112"},  // wrong check digit
        {"2220000000000000", "2220 0000 0000 0000"},  // just below the Mastercard range
        {"3530111333300000", "3530 1113 3330 0000"},
    };
    for (const auto& c : cases) {
        screen->resetCardInputForm();
        ASSERT_TRUE(test_support::typeText(number, c.digits));
        // Grouping does not depend on validity: the text is still split into fours. The last row
        // starts with 35, not 34 or 37, and so does not get the 4-6-5 grouping.
        EXPECT_EQ(number->text(), c.shown);
        EXPECT_FALSE(screen->cardValid) << c.digits;
    }
    // No brand: all three icons active and no gateway.
    screen->resetCardInputForm();
    ASSERT_TRUE(test_support::typeText(number, "6011"));
    EXPECT_EQ(brandIcons(), "visa_card_active,master_card_active,american_express_active");
    // The entry exists but is a null gateway: losing the brand is recorded as a selection of
    // nothing.
    EXPECT_FALSE(payment->selectedGateways.back());
}

TEST_F(NewCardEntryTest, MoreThanSixteenDigitsRestoreTheTextAndCursor) {
    // The number must be of no brand. With a full Visa number the next digit is refused by the
    // field's check and the restoring step is never reached.
    ASSERT_TRUE(test_support::typeText(number, "6011111111111117"));
    // Offset 5 lies just after the first blank, far from the end at 19, so a cursor that merely
    // jumped to the end would be noticed.
    test_support::placeCursor(*number, 5);
    EXPECT_TRUE(test_support::typeText(number, "9"));  // accepted, then undone by the regrouping
    EXPECT_EQ(number->text(), "6011 1111 1111 1117");
    EXPECT_EQ(cursorOf(*number), 5u);
    // A paste that would pass 16 digits is undone the same way.
    EXPECT_TRUE(test_support::pasteText(number, "1234"));
    EXPECT_EQ(number->text(), "6011 1111 1111 1117");
}

TEST_F(NewCardEntryTest, NoCopyOfTheNumberOutlivesAnEdit) {
    struct Case {
        const char* typed;  // a whole number, then one digit more
        bool accepted;      // whether that digit gets past the field's check
    };
    // The rows cover three ways an edit can end: accepted and then undone by the regrouping,
    // refused by the field's check, and accepted and kept.
    for (const Case& c :
         {Case{"60111111111111179", true}, Case{"41111111111111111", false}, Case{"4111", true}}) {
        SCOPED_TRACE(c.typed);
        // The size includes the blanks, so there are at least as many backspaces as digits. On the
        // first round the field is empty and the count is 0.
        test_support::backspace(number, static_cast<int>(number->text().size()));
        const std::string all = c.typed;
        // All characters but the last go in first, so that the answer for the last one can be
        // checked by itself: "4111" is typed as "411" and then "1".
        ASSERT_TRUE(test_support::typeText(number, all.substr(0, all.size() - 1)));
        EXPECT_EQ(test_support::typeText(number, all.substr(all.size() - 1)), c.accepted);
        EXPECT_FALSE(screen->previousTextFieldContent) << "the undo copy was kept";
        EXPECT_FALSE(screen->previousSelection);
    }
}

TEST_F(NewCardEntryTest, PastingInsertingAndDeleting) {
    // The dashes are dropped and the blanks put in afterwards, so the pasted 19 characters count
    // as 16 digits and are not refused for their length.
    ASSERT_TRUE(test_support::pasteText(number, "4111-1111-1111-1111"));
    EXPECT_EQ(number->text(), "4111 1111 1111 1111");
    EXPECT_TRUE(screen->cardValid);

    screen->resetCardInputForm();
    ASSERT_TRUE(test_support::typeText(number, "41111111"));
    EXPECT_EQ(number->text(), "4111 1111");
    test_support::placeCursor(*number, 2);
    // The 9 goes between the second and third digit, giving 419111111, and all later groups shift
    // by one. The cursor stays behind the typed digit, at 3, and does not move to the end.
    ASSERT_TRUE(test_support::typeText(number, "9"));
    EXPECT_EQ(number->text(), "4191 1111 1");
    EXPECT_EQ(cursorOf(*number), 3u);

    screen->resetCardInputForm();
    ASSERT_TRUE(test_support::typeText(number, "41112"));
    EXPECT_EQ(number->text(), "4111 2");
    // The fifth digit brings a blank with it, so the cursor moves from 4 to 6 with one key press.
    EXPECT_EQ(cursorOf(*number), 6u);
    // Removing the only digit of the second group takes its blank away too, so no trailing blank
    // is left.
    test_support::backspace(number);
    EXPECT_EQ(number->text(), "4111");
    EXPECT_EQ(cursorOf(*number), 4u);
    // Deleting the blank of "4111 2" leaves the digits grouped as before, the cursor before the 2.
    ASSERT_TRUE(test_support::typeText(number, "2"));
    test_support::placeCursor(*number, 5);
    test_support::backspace(number);
    EXPECT_EQ(number->text(), "4111 2");
    EXPECT_EQ(cursorOf(*number), 4u);
}

TEST_F(NewCardEntryTest, EndOfEditingChecksTheNumber) {
    struct Case {
        std::string typed;
        bool valid;
        std::optional<std::string> toast;
    };
    // The computed rows are 123456782 and 12345674. The first starts with 1 and so has none of the
    // three brands, yet it counts as valid: the check at the end of editing goes by length and
    // check digit.
    const Case cases[] = {
        {"", false, "Please enter your card number"},
        {"4111111111111112", false, "Invalid card type"},
        {withCheckDigit("12345678"), true, std::nullopt},  // nine digits with a correct check digit
        {withCheckDigit("1234567"), false, "Invalid card type"},  // eight
    };
    for (const auto& c : cases) {
        screen->resetCardInputForm();
        // The first row types nothing, so the field must be focused explicitly; otherwise there
        // would be no editing for dismissKeyboard to end.
        ASSERT_TRUE(test_support::focus(number));
        if (!c.typed.empty()) {
            ASSERT_TRUE(test_support::typeText(number, c.typed));
        }
        screen->dismissKeyboard();
        EXPECT_EQ(screen->cardValid, c.valid) << c.typed;
        if (c.toast) {
            auto toast = test_support::findViewWithText(*c.toast);
            ASSERT_TRUE(toast) << c.typed << "\n" << test_support::dumpViewTree();
        }
        // Two rows expect the same "Invalid card type" text, so a toast left on screen could
        // satisfy a later row that showed none.
        test_support::advance(5);  // the toast goes
    }
}

TEST_F(NewCardEntryTest, TheCardNumberToastFollowsTheLanguage) {
    // The language is set before the editing ends, because the toast must be built with the text
    // of the language in force at that moment.
    languageHandler().setLanguage(Language::Bangla);
    ASSERT_TRUE(test_support::focus(number));
    screen->dismissKeyboard();
    EXPECT_TRUE(
        test_support::findViewWithText(localized(pleaseEnterYourCardNumberText, Language::Bangla)));
}

// ---- CVV, name, expiry ----

TEST_F(NewCardEntryTest, TheCvvLengthFollowsTheBrand) {
    struct Case {
        const char* card;
        std::size_t length;
    };
    // The last row has no number at all: without a brand the CVV length is three.
    const Case cases[] = {
        {"4111111111111111", 3}, {"378282246310005", 4}, {"5555555555554444", 3}, {"", 3}};
    auto cvv = screen->tfCVV();
    for (const auto& c : cases) {
        screen->resetCardInputForm();
        if (*c.card) {
            ASSERT_TRUE(test_support::typeText(number, c.card));
        }
        // The CVV is typed one digit short, then completed, then overfilled. For American Express
        // that is "777" invalid, "7777" valid and a fifth digit refused.
        const std::string full(c.length, '7');
        ASSERT_TRUE(test_support::typeText(cvv, full.substr(0, c.length - 1)));
        EXPECT_FALSE(screen->cvvValid) << c.card;
        ASSERT_TRUE(test_support::typeText(cvv, "7"));
        EXPECT_TRUE(screen->cvvValid) << c.card;
        EXPECT_FALSE(test_support::typeText(cvv, "7")) << c.card;
        EXPECT_EQ(cvv->text(), full);
        // A CVV one short stays invalid at the end of its editing too.
        test_support::backspace(cvv);
        screen->dismissKeyboard();
        EXPECT_FALSE(screen->cvvValid) << c.card;
    }
}

TEST_F(NewCardEntryTest, TheCvvKeepsDigitsOnlyAndFollowsAChangeOfBrand) {
    auto cvv = screen->tfCVV();
    // The paste is accepted and the letter filtered out, which leaves two digits, one short of
    // valid.
    ASSERT_TRUE(test_support::pasteText(cvv, "1a2"));
    EXPECT_EQ(cvv->text(), "12");
    EXPECT_FALSE(screen->cvvValid);
    ASSERT_TRUE(test_support::typeText(cvv, "3"));
    EXPECT_TRUE(screen->cvvValid);
    // An American Express number wants four digits: the three-digit CVV no longer counts.
    ASSERT_TRUE(test_support::typeText(number, "37"));
    EXPECT_FALSE(screen->cvvValid);
}

TEST_F(NewCardEntryTest, TheHolderNameNeedsThreeCharacters) {
    auto name = screen->tfCardHolderName();
    // Tests both sides of the limit, two and three characters, and then that deleting takes the
    // flag back.
    ASSERT_TRUE(test_support::typeText(name, "Al"));
    EXPECT_FALSE(screen->cardHolderNameValid);
    ASSERT_TRUE(test_support::typeText(name, "i"));
    EXPECT_TRUE(screen->cardHolderNameValid);
    test_support::backspace(name);
    EXPECT_FALSE(screen->cardHolderNameValid);
}

TEST_F(NewCardEntryTest, FocusHighlightsItsBox) {
    ASSERT_TRUE(test_support::focus(screen->tfCardHolderName()));
    auto& colors = uiHandler().colorStore;
    EXPECT_EQ(screen->holderNameView()->layer()->borderColor, colors.primary_color);
    // The other boxes must show the normal border, so the highlight is on the focused box alone
    // and not on the whole form.
    for (const auto& box : {screen->textFieldCardImageView(), screen->cvvView(),
                            screen->textCardExpiryDateView(), screen->viewMobileNumber()}) {
        EXPECT_EQ(box->layer()->borderColor, colors.otp_card_border_color);
    }
}

// ---- The pay button ----

TEST_F(NewCardEntryTest, ThePayButtonFollowsAllFiveFlagsAfterEveryChange) {
    ASSERT_TRUE(test_support::typeText(number, "4111111111111111"));
    ASSERT_TRUE(test_support::typeText(screen->tfCVV(), "123"));
    ASSERT_TRUE(test_support::typeText(screen->tfCardHolderName(), "Ali Khan"));
    EXPECT_EQ(payment->payButtonEnabled.back(), false);  // no expiry yet
    // The flag is set directly, without the expiry picker. The full stop typed next is the edit
    // that makes the screen work out the button again.
    screen->expiryDateValid = true;
    ASSERT_TRUE(test_support::typeText(screen->tfCardHolderName(), "."));
    EXPECT_EQ(payment->payButtonEnabled.back(), true);
    // Each flag on its own turns the button off again.
    test_support::backspace(number);
    EXPECT_EQ(payment->payButtonEnabled.back(), false);
    ASSERT_TRUE(test_support::typeText(number, "1"));
    EXPECT_EQ(payment->payButtonEnabled.back(), true);
    test_support::backspace(screen->tfCVV());
    EXPECT_EQ(payment->payButtonEnabled.back(), false);
    ASSERT_TRUE(test_support::typeText(screen->tfCVV(), "3"));
    EXPECT_EQ(payment->payButtonEnabled.back(), true);
    // As with the expiry date, the changed flag shows only after another edit, here the "x" in a
    // name that stays valid.
    screen->rememberMeValid = false;
    ASSERT_TRUE(test_support::typeText(screen->tfCardHolderName(), "x"));
    EXPECT_EQ(payment->payButtonEnabled.back(), false);
}

// ---- Mobile number ----

TEST_F(CardScreenTest, MobileNumberPrefixesAndLengths) {
    session("");  // a guest on the login view, the field open
    load();
    struct Case {
        const char* prefix;
        std::size_t completeAt;  // 0: never
        std::size_t limit;
    };
    // The local form 01 has eleven characters; the country prefix makes it 13, and the plus sign
    // 14. A number starting with 02 may also grow to eleven characters but never counts as
    // complete.
    const Case cases[] = {{"01", 11, 11}, {"8801", 13, 13}, {"+8801", 14, 14}, {"02", 0, 11}};
    auto field = screen->tfMobileNumber();
    for (const auto& c : cases) {
        field->setText("");
        ASSERT_TRUE(test_support::typeText(field, c.prefix));
        // Checks after every single digit, so the button must change exactly at completeAt and not
        // a character earlier.
        while (field->length() < c.limit) {
            ASSERT_TRUE(test_support::typeText(field, "5"));
            const bool complete = c.completeAt && field->length() >= c.completeAt;
            EXPECT_EQ(screen->confirmBtn()->isEnabled(), complete)
                << c.prefix << " " << field->length();
            // On the login view "Change Number" and the example take turns.
            EXPECT_EQ(screen->btnChangeNumber()->isHidden(), !complete);
            EXPECT_EQ(screen->llExPhoneNumber->isHidden(), complete);
        }
        EXPECT_FALSE(test_support::typeText(field, "5")) << c.prefix;
        EXPECT_EQ(field->length(), c.limit);
        // The 02 row never enabled the button, so it has nothing to lose and keeps its eleven
        // characters for the check after the loop.
        if (c.completeAt) {
            test_support::backspace(field);
            EXPECT_FALSE(screen->confirmBtn()->isEnabled());
        }
    }
    // Ending the editing with eleven characters enables Verify whatever the prefix.
    screen->dismissKeyboard();
    EXPECT_TRUE(screen->confirmBtn()->isEnabled());
}

// ---- EMI and offers by the leading digits ----

std::shared_ptr<EMIListResponseModel> emiListFor(const std::string& bin) {
    auto bank = std::make_shared<Emi>();
    bank->emiBankID = "17";
    bank->bankName = "City Bank";
    bank->binList = std::vector<std::string>{bin};
    auto list = std::make_shared<EMIListResponseModel>();
    // Each level has to be filled before the next can be reached through it, so the order of these
    // three assignments matters.
    list->emiData = EMIListResponseData{};
    list->emiData->data = EMIListData{};
    list->emiData->data->emi = std::vector{bank};
    return list;
}

std::shared_ptr<DiscountList> offer(const std::string& id, const std::string& bin) {
    auto o = std::make_shared<DiscountList>();
    // The tests tell offers apart by this id; two offers may share the same BIN.
    o->availDiscountId = id;
    o->discountTitle = "Offer " + id;
    o->allowedBin = std::vector<std::string>{bin};
    return o;
}

TEST_F(NewCardEntryTest, TheEmiFieldOpensAtTheSixthDigitOfAListedBin) {
    // The list must be in the data handler before the digits are typed, since it is the typing
    // that looks the BIN up.
    dataHandler().availableEMIResponse = emiListFor("411111");
    auto emi = screen->tfAvailEMI();
    ASSERT_TRUE(test_support::typeText(number, "41111"));
    EXPECT_FALSE(emi->isEnabled());
    ASSERT_TRUE(test_support::typeText(number, "1"));
    EXPECT_TRUE(emi->isEnabled());
    EXPECT_EQ(emi->placeholder(), "Avail EMI");
    ASSERT_TRUE(test_support::typeText(number, "1"));
    EXPECT_TRUE(emi->isEnabled());
    // A chosen tenure goes when the first six digits change.
    screen->isEMI = "1";
    screen->emiTenure = "3";
    screen->emiBankId = "17";
    emi->setText("3 Month");
    test_support::placeCursor(*number, 1);
    ASSERT_TRUE(test_support::typeText(number, "2"));  // 4211 111 1...
    EXPECT_FALSE(emi->isEnabled());
    EXPECT_EQ(emi->placeholder(), "NO EMI");
    EXPECT_EQ(emi->text(), "");
    EXPECT_EQ(screen->isEMI, "0");
    EXPECT_EQ(screen->emiTenure, "0");
    EXPECT_EQ(screen->emiBankId, "0");
    // Back to the listed BIN opens it again; below six digits it closes.
    test_support::placeCursor(*number, 2);
    test_support::backspace(number);
    EXPECT_TRUE(emi->isEnabled());
    // The text is "4111 111" here, so two backspaces at its end leave five digits, one fewer than
    // a BIN needs.
    test_support::placeCursor(*number, number->length());
    test_support::backspace(number, 2);
    EXPECT_EQ(number->text(), "4111 1");
    EXPECT_FALSE(emi->isEnabled());
    EXPECT_EQ(emi->placeholder(), "NO EMI");
}

TEST_F(NewCardEntryTest, AChangedBinGetsItsOwnEmiPicker) {
    auto list = emiListFor("411111");
    auto other = std::make_shared<Emi>();
    other->emiBankID = "22";
    other->binList = std::vector<std::string>{"421111"};
    list->emiData->data->emi->push_back(other);
    dataHandler().availableEMIResponse = list;
    auto emi = screen->tfAvailEMI();
    ASSERT_TRUE(test_support::typeText(number, "4111111"));
    // The cast gives null if the field has no input view or one of another type, so the check
    // comes before the picker is used.
    auto first = std::dynamic_pointer_cast<EMISelectionInputView>(emi->inputView());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->emi->emiBankID, "17");
    EXPECT_TRUE(first->delegate);
    // The seventh digit keeps the picker; a new BIN makes a new one for its bank.
    ASSERT_TRUE(test_support::typeText(number, "1"));
    // Compares the pointers: the same object must stay, not an equal new one.
    EXPECT_EQ(emi->inputView(), first);
    // Replacing a selection changes the BIN from 411111 to 421111 in one edit, without passing
    // through a shorter number.
    test_support::placeCursor(*number, 1, 1);  // select the second digit and type over it
    ASSERT_TRUE(test_support::typeText(number, "2"));
    EXPECT_EQ(number->text(), "4211 1111");
    auto second = std::dynamic_pointer_cast<EMISelectionInputView>(emi->inputView());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->emi->emiBankID, "22");
    EXPECT_TRUE(emi->isEnabled());
}

TEST_F(NewCardEntryTest, OffersFollowTheFirstSixDigits) {
    auto offers = std::make_shared<OffersListResponseModel>();
    offers->data = OffersListResponseModelData{};
    offers->data->data = OfferListData{};
    offers->data->data->discountList =
        std::vector{offer("A", "411111"), offer("B", "411111"), offer("C", "421111")};
    dataHandler().offerListResponse = offers;

    ASSERT_TRUE(test_support::typeText(number, "411111"));
    ASSERT_TRUE(payment->offer);
    EXPECT_EQ(payment->offer->availDiscountId, "A");  // the earlier of two matches
    ASSERT_TRUE(test_support::typeText(number, "1111111111"));
    EXPECT_EQ(payment->offer->availDiscountId, "A");
    // Changing one of the first six digits of the full number looks the offers up again.
    test_support::placeCursor(*number, 2);
    // A full number has no room for another digit, so one is removed before its replacement is
    // typed: 4111... becomes 4211..., which is the BIN of offer C.
    test_support::backspace(number);
    ASSERT_TRUE(test_support::typeText(number, "2"));
    ASSERT_TRUE(payment->offer);
    EXPECT_EQ(payment->offer->availDiscountId, "C");
    // A BIN that no offer allows withdraws the applied one.
    test_support::placeCursor(*number, 2);
    test_support::backspace(number);
    ASSERT_TRUE(test_support::typeText(number, "7"));
    EXPECT_EQ(number->text(), "4711 1111 1111 1111");
    EXPECT_FALSE(payment->offer);
}

}  // namespace
}  // namespace kestrova::testing
