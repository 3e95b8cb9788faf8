// The constants' enums and the bilingual text table.

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "CoreTestSupport.h"
#include "kestrova/core/Enums.h"
#include "kestrova/core/Settings.h"
#include "kestrova/core/Texts.h"

namespace kestrova {
namespace {

// Only the exact lower-case codes choose a tab. Anything else gives the card tab instead of an
// error: "M" and " m" don't mean mobile banking, and an empty code is accepted too.
TEST(EnumsTest, DefaultTabCodesAreExactAndFallBackToCards) {
    const std::vector<std::pair<std::string, DefaultTab>> cases = {
        {"c", DefaultTab::CardPayment},  {"m", DefaultTab::MobileBanking},
        {"n", DefaultTab::NetBanking},   {"C", DefaultTab::CardPayment},
        {"M", DefaultTab::CardPayment},  {"N", DefaultTab::CardPayment},
        {"mn", DefaultTab::CardPayment}, {" m", DefaultTab::CardPayment},
        {"", DefaultTab::CardPayment},   {"x", DefaultTab::CardPayment},
    };
    for (const auto& [code, tab] : cases) EXPECT_EQ(defaultTabWithCode(code), tab) << code;
}

// The index is also the position of a language's text in a pair, so swapping 0 and 1 would swap
// the languages of the whole text table.
TEST(EnumsTest, LanguageIndexAndCode) {
    EXPECT_EQ(index(Language::English), 0);
    EXPECT_EQ(index(Language::Bangla), 1);
    EXPECT_EQ(languageCode(Language::English), "en");
    EXPECT_EQ(languageCode(Language::Bangla), "bn");
    EXPECT_EQ(languageWithIndex(1), Language::Bangla);
    // 0 is English's own index. The others lie outside the range, on both sides, and fall back to
    // English, so a caller can't tell a bad index from a real 0.
    for (long long other : {0LL, 2LL, -1LL, 100LL}) {
        EXPECT_EQ(languageWithIndex(other), Language::English) << other;
    }
}

// Each text is checked in both directions, so that writing a value and reading it back gives the
// same case. "unknown" is a case of its own with its own text; a text that isn't listed gives no
// value at all and is not mapped to that case.
TEST(EnumsTest, GatewayTypeRawValuesAreExact) {
    const std::vector<std::pair<std::string, GatewayType>> known = {
        {"mobilebanking", GatewayType::MobileBanking}, {"internetbanking", GatewayType::InternetBanking},
        {"visa", GatewayType::Visa},                   {"amex", GatewayType::Amex},
        {"master", GatewayType::MasterCard},           {"othercards", GatewayType::OtherCards},
        {"unknown", GatewayType::unknown},
    };
    for (const auto& [text, type] : known) {
        EXPECT_EQ(rawValue(type), text);
        EXPECT_EQ(gatewayTypeWithRawValue(text), type) << text;
    }
    // Neither case nor blanks are forgiven. The stored text for MasterCard is "master", so the
    // longer "mastercard" isn't recognised.
    for (std::string other : {"MobileBanking", "Visa", "mastercard", "", " visa"}) {
        EXPECT_EQ(gatewayTypeWithRawValue(other), std::nullopt) << other;
    }
}

// The text and the case name differ for one card: the value is "MASTERCARD", while MASTER_CARD is
// only the name in code and is refused as text. These values are upper case, whereas the gateway
// types use lower case, so a text of one enum can't be read as the other.
TEST(EnumsTest, CardTypeRawValuesAreExact) {
    EXPECT_EQ(cardTypeWithRawValue("VISA"), CardType::VISA);
    EXPECT_EQ(cardTypeWithRawValue("AMEX"), CardType::AMEX);
    EXPECT_EQ(cardTypeWithRawValue("MASTERCARD"), CardType::MASTER_CARD);
    EXPECT_EQ(rawValue(CardType::MASTER_CARD), "MASTERCARD");
    for (std::string other : {"visa", "MASTER_CARD", "Amex", ""}) {
        EXPECT_EQ(cardTypeWithRawValue(other), std::nullopt) << other;
    }
}

// The tags run from 1 to 7 without a repeat, so a tag points to one kind of view. None is 0, which
// in UIKit is the tag of a view that was never given one. A new case needs a free number of its
// own, and the existing numbers have to stay.
TEST(EnumsTest, CardViewTagsAreNotCasePositions) {
    EXPECT_EQ(viewTag(CardViewUIType::CARD_INPUT_VIEW), 2);
    EXPECT_EQ(viewTag(CardViewUIType::LOGIN_VIEW), 1);
    EXPECT_EQ(viewTag(CardViewUIType::CARD_LISTVIEW), 6);
    EXPECT_EQ(viewTag(CardViewUIType::OTP_VIEW_LOGIN), 3);
    EXPECT_EQ(viewTag(CardViewUIType::OTP_VIEW_FROM_CARD_INPUT), 4);
    EXPECT_EQ(viewTag(CardViewUIType::MOBILE_NUMBER_CHANGE_VIEW), 5);
    EXPECT_EQ(viewTag(CardViewUIType::OTHER_CARD_VIEW), 7);
}

// Using the enums as set members needs both a hash and equality. Three entries go in, but
// CardPayment is there twice, so two remain. The second set shows that a value that was not
// inserted isn't found.
TEST(EnumsTest, EnumsAreHashable) {
    std::unordered_set<PaymentMethod> methods{PaymentMethod::CardPayment, PaymentMethod::OtherCards,
                                              PaymentMethod::CardPayment};
    EXPECT_EQ(methods.size(), 2u);
    std::unordered_set<RedirectURLType> redirects{RedirectURLType::SuccessURL,
                                                  RedirectURLType::CancelURL};
    EXPECT_EQ(redirects.count(RedirectURLType::FailURL), 0u);
}

// One row of the expected table. The name is used only in failure messages, to show which of the
// many pairs is wrong; the expected texts are written out apart from the pair so that the two can
// disagree.
struct TextCase {
    const char* name;
    TextPair pair;
    const char* english;
    const char* bangla;
};

// Every pair, exactly as it must read: blanks at either end belong to the text.
const std::vector<TextCase>& allTexts() {
    // As a local static the table is built on the first call, when a test is already running, so
    // constants defined in other source files have been initialised before they are copied into
    // the rows. It then lives to the end of the process, which keeps the returned reference valid.
    static const std::vector<TextCase> cases = {
        {"clickOnOffersToAvailText", clickOnOffersToAvailText, "Click on any of the following offers to avail it", "এটি গ্রহণ করার জন্য নিম্নলিখিত অফারগুলির উপর ক্লিক করুন"},
        {"checkTheVideoAndFAQText", checkTheVideoAndFAQText, "We are here to help you. Check the Video & FAQ", "আপনাকে সাহায্য করার জন্য আমরা এইখানে। ভিডিও এবং FAQ দেখুন"},
        {"howToSaveACardText", howToSaveACardText, "How to save a card ?", "কিভাবে একটি কার্ড সংরক্ষণ করবেন?"},
        {"moreInfoText", moreInfoText, "More Info", "অধিক তথ্য"},
        {"youAreAlreadyRegisteredText", youAreAlreadyRegisteredText, "You are already registered in our system, so please verify your mobile number.", "আপনি ইতিমধ্যে আমাদের সাথে যুক্ত আছেন, দয়া করে নিশ্চিত করুন এটা আপনার মোবাইল নাম্বার"},
        {"mobileNumberText", mobileNumberText, "mobile number", "মোবাইল নাম্বার"},
        {"enterVerificationCodeReceivedText", enterVerificationCodeReceivedText, "Enter the verification code you have just received.", "আপনার মোবাইল ফোনে পাঠানো ওয়ান-টাইম পাসওয়ার্ড (ওটিপি) - টি, নিচে প্রবেশ করুন"},
        {"enterVerificationCodeText", enterVerificationCodeText, "Enter the verification code", "(ওটিপি) - টি লিখুন"},
        {"goBackText", goBackText, "← Go Back", "← ফিরে যান"},
        {"okText", okText, "OK", "ঠিক আছে"},
        {"pleaseCheckYourInternetConnectionText", pleaseCheckYourInternetConnectionText, "Please check your internet connection", "আপনার ইন্টারনেট সংযোগ চেক করুন"},
        {"otpDoesNotMatchText", otpDoesNotMatchText, "OTP doesn't match", "আপনি ভুল ওটিপি দিয়েছেন"},
        {"cardsText", cardsText, "CARDS", "কার্ডস"},
        {"mobileBankingText", mobileBankingText, " MOBILE BANKING ", " মোবাইল ব্যাংকিং "},
        {"netBankingText", netBankingText, "NET BANKING", "নেট ব্যাংকিং"},
        {"pleaseWaitText", pleaseWaitText, "Please Wait", "অনুগ্রহপূর্বক অপেক্ষা করুন"},
        {"changeNumberText", changeNumberText, "Change Number", "নম্বর পরিবর্তন করুন"},
        {"skipThisStepText", skipThisStepText, "Skip This Step", "ধাপ এড়িয়ে যান"},
        {"myCardsText", myCardsText, "My Cards", "আমার কার্ড"},
        {"otherCardsText", otherCardsText, "Other Cards", "অন্যান্য কার্ড"},
        {"rememberMeText", rememberMeText, "Remember Me", "মনে রাখুন"},
        {"welcomeBackText", welcomeBackText, "Welcome Back,", "আবার স্বাগত জানাই,"},
        {"verifyText", verifyText, "Verify", "নিশ্চিত"},
        {"payUsingAnotherCardText", payUsingAnotherCardText, "Pay Using Another Card", "অন্য কার্ড ব্যবহার করুন"},
        {"payText", payText, " PAY", " পরিশোধ"},
        {"noOfferToShowText", noOfferToShowText, "No offer to show at the moment", "এখন কোন অফার নেই"},
        {"resendOTPText", resendOTPText, "Resend OTP", "পুনরায় ওটিপি পাঠান"},
        {"emiAvailableForBanksText", emiAvailableForBanksText, "EMI Available for banks below", "ইএমআই নীচের ব্যাংকের জন্য প্রযোজ্য"},
        {"doYouWantToPayWithEMIText", doYouWantToPayWithEMIText, "Do you want to pay with EMI ? ", "আপনি কি ইএমআই দিয়ে টাকা দিতে চান ?"},
        {"viewDetailText", viewDetailText, "View Detail", "বিস্তারিত দেখুন"},
        {"clickHereForMessengerLiveChatText", clickHereForMessengerLiveChatText, "  Click here for messenger live chat", "  মেসেঞ্জার লাইভ চ্যাট এর জন্য এখানে ক্লিক করুন"},
        {"clickHereToEmailUsText", clickHereToEmailUsText, "  Click here to email us", "  আমাদের ইমেইল করতে এখানে ক্লিক করুন"},
        {"secondsLeftText", secondsLeftText, "seconds left...", "সেকেন্ড বাকি ..."},
        {"somethingWentWrongText", somethingWentWrongText, "Something went wrong! Please try again", "কিছু ভুল হয়েছে, আবার চেষ্টা করুন"},
        {"byCheckingThisBoxText", byCheckingThisBoxText, "By checking this box you agree to the Terms of Service", "উপরে ক্লিক করার মাধ্যমে আপনি সম্মতি জানাচ্ছেন আমাদের এই সেবার শর্তসমূহে"},
        {"termsOfServiceText", termsOfServiceText, "Terms of Service", "এই সেবার শর্তসমূহে"},
        {"proceedingWithoutOfferText", proceedingWithoutOfferText, "Proceeding without offer", "অফার ছাড়া এগিয়ে চলছে"},
        {"pleaseEnterValidInformationText", pleaseEnterValidInformationText, "Please enter valid information", "দয়া করে সঠিক তথ্য লিখুন"},
        {"helpThroughContactCenterText", helpThroughContactCenterText, "We are here to help you with any information and problems through our contact center", "যেকোন তথ্য ও সমস্যা সংক্রান্ত সহায়তার জন্য আমাদের কন্টাক্ট সেন্টার এ যোগাযোগ করুন"},
        {"cancelText", cancelText, "Cancel", "বাতিল"},
        {"areYouSureToDeleteCardText", areYouSureToDeleteCardText, "Are you sure you want to Delete Card ?", "আপনি কি নিশ্চিত কার্ড মুছতে চান?"},
        {"logoutText", logoutText, "Logout", "লগ আউট"},
        {"changeCardText", changeCardText, "Change Card", "কার্ড পরিবর্তন করুন"},
        {"invalidCardTypeText", invalidCardTypeText, "Invalid card type", "আপনার কার্ড সঠিক নয়"},
        {"pleaseEnterYourCardNumberText", pleaseEnterYourCardNumberText, "Please enter your card number", "দয়া করে আপনার কার্ড নম্বর লিখুন"},
        {"transactionExpireTimeText", transactionExpireTimeText, "Transaction expire time", "লেনদেন এর সময়"},
        {"minuteText", minuteText, "minute", "মিনিট"},
        {"minutesText", minutesText, "minutes", "মিনিট"},
        {"transactionSessionTimeExceededText", transactionSessionTimeExceededText, "Transaction session time exceeded", "লেনদেন এর সময় অতিক্রম করেছে"},
        {"cardRemovedText", cardRemovedText, "Card Removed", "কার্ড মুছে ফেলা হয়েছে"},
        {"couldNotRemoveTheCardText", couldNotRemoveTheCardText, "Could not remove the card", "কার্ডটি মুছে ফেলা যায়নি"},
        {"amountText", amountText, "Amount:", "ফি:"},
        {"additionalFeesText", additionalFeesText, "Additional Fees:", "অতিরিক্ত ফি:"},
        {"checkingPaymentResultText", checkingPaymentResultText, "Checking the result of your payment…", "আপনার পেমেন্টের ফলাফল যাচাই করা হচ্ছে…"},
        {"sendingOTPText", sendingOTPText, "Sending an OTP to your phone…", "আপনার ফোনে ওটিপি পাঠানো হচ্ছে…"},
        {"checkingOTPText", checkingOTPText, "Checking your OTP…", "আপনার ওটিপি যাচাই করা হচ্ছে…"},
        {"loggingOutText", loggingOutText, "Logging you out…", "লগ আউট করা হচ্ছে…"},
        {"processingCardPaymentText", processingCardPaymentText, "Processing your card payment…", "আপনার কার্ডের পেমেন্ট প্রক্রিয়া করা হচ্ছে…"},
        {"removingCardText", removingCardText, "Removing your card…", "আপনার কার্ডটি মুছে ফেলা হচ্ছে…"},
        {"checkingLoginText", checkingLoginText, "Checking your login…", "আপনার লগইন যাচাই করা হচ্ছে…"},
    };
    return cases;
}

// The base fixture puts the handlers back around each test, so a language chosen in one test
// doesn't carry over to the next. Inside this namespace, testing means kestrova::testing and not
// gtest's own ::testing.
class TextTableTest : public testing::CoreTest {};

TEST_F(TextTableTest, EveryPairReadsExactlyInBothLanguages) {
    // The count changes when a row is added or removed, so the number has to be changed with the
    // table. It doesn't notice a new text constant that was given no row, so add the row together
    // with the constant.
    EXPECT_EQ(allTexts().size(), 60u);  // with the customer-care text below: 61
    for (const auto& c : allTexts()) {
        // The pair is read by position and through localized(), which ties position 0 to English
        // and 1 to Bangla. If only one of the two ways were changed, the other would show it.
        EXPECT_EQ(c.pair[0], c.english) << c.name;
        EXPECT_EQ(c.pair[1], c.bangla) << c.name;
        EXPECT_EQ(localized(c.pair, Language::English), c.english) << c.name;
        EXPECT_EQ(localized(c.pair, Language::Bangla), c.bangla) << c.name;
    }
}

// This text is a function and not a constant pair because it contains the phone number of the
// settings, which may change while the program runs. The pair is put together at each call, and
// one obtained earlier keeps the old number.
TEST_F(TextTableTest, CustomerCareTextEndsWithTheNumberOfTheSettingsInBothLanguages) {
    Settings& settings = Settings::shared();
    // This has to be a copy. A reference would follow the new number set below, and the last line
    // would then restore nothing.
    const std::string phone = settings.customerCarePhone;
    const auto pair = customerCareRepresentativeText();
    EXPECT_EQ(pair[0], "  Customer Care Representative " + phone);
    EXPECT_EQ(pair[1], "  গ্রাহক সেবা প্রতিনিধি " + phone);
    // A number the host sets after the first read is the one shown next.
    settings.customerCarePhone = "09612345678";
    EXPECT_EQ(localized(customerCareRepresentativeText(), Language::English),
              "  Customer Care Representative 09612345678");
    EXPECT_EQ(localized(customerCareRepresentativeText(), Language::Bangla),
              "  গ্রাহক সেবা প্রতিনিধি 09612345678");
    // The settings object is shared by the whole process, so the number is put back by hand. The
    // checks above are EXPECTs, which let the test go on after a failure, so this line is still
    // reached.
    settings.customerCarePhone = phone;
}

// Without a language argument, localized() asks the language handler at each call, so a change
// shows on the next read. The first two checks rely on English being the language after the
// fixture's reset.
TEST_F(TextTableTest, ReadersFollowTheActiveLanguage) {
    EXPECT_EQ(localized(payText), " PAY");
    EXPECT_EQ(localized(mobileBankingText), " MOBILE BANKING ");

    languageHandler().setLanguage(Language::Bangla);
    EXPECT_EQ(localized(payText), " পরিশোধ");
    EXPECT_EQ(localized(mobileBankingText), " মোবাইল ব্যাংকিং ");
    EXPECT_EQ(localized(minuteText), "মিনিট");
    // Bangla uses one word for both, while English has "minute" and "minutes". Callers still have
    // to choose the right constant by number, since the difference shows in English only.
    EXPECT_EQ(localized(minutesText), localized(minuteText));
    EXPECT_EQ(localized(amountText), "ফি:");

    languageHandler().setLanguage(Language::English);
    // After the switch back the whole table is read, so a text that stayed in Bangla would be
    // named here.
    for (const auto& c : allTexts()) EXPECT_EQ(localized(c.pair), c.english) << c.name;
}

// A part can be styled inside its sentence only if it is found there letter for letter. Rewording
// a sentence without its part, or the part alone, breaks that match, so the two have to be changed
// together in both languages.
TEST_F(TextTableTest, StyledPartsOccurInsideTheirSentences) {
    for (Language language : {Language::English, Language::Bangla}) {
        const std::string registered = localized(youAreAlreadyRegisteredText, language);
        EXPECT_NE(registered.find(localized(mobileNumberText, language)), std::string::npos);

        const std::string agree = localized(byCheckingThisBoxText, language);
        const std::string terms = localized(termsOfServiceText, language);
        // Sizes are unsigned: if the terms were longer than the sentence, the subtraction below
        // would wrap round to a huge position and substr would throw. Stopping here reports a
        // plain failure instead.
        ASSERT_GE(agree.size(), terms.size());
        // The terms must close the sentence, not just occur in it. Sizes count bytes, not letters,
        // which is fine for Bangla as both texts are measured the same way.
        EXPECT_EQ(agree.substr(agree.size() - terms.size()), terms);
    }
    const std::string received = localized(enterVerificationCodeReceivedText, Language::English);
    // rfind with position 0 looks only at the start, so a result of 0 means the long sentence
    // begins with the short one: "Enter the verification code" followed by " you have just
    // received."
    EXPECT_EQ(received.rfind(localized(enterVerificationCodeText, Language::English), 0), 0u);
    // In Bangla the short text is not part of the long one. Both contain "(ওটিপি) - টি", but the
    // long sentence goes on with a comma where the short one has a blank. Code that looks for the
    // part must therefore handle a search that finds nothing.
    EXPECT_EQ(localized(enterVerificationCodeReceivedText, Language::Bangla)
                  .find(localized(enterVerificationCodeText, Language::Bangla)),
              std::string::npos);
}

}  // namespace
}  // namespace kestrova
