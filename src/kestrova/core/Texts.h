#pragma once
// The bilingual text table: every text that the library shows in both interface languages, as a
// pair of the English text (index 0) and the Bangla text (index 1), the positions being
// `index(Language)`. Texts are used exactly as they stand, blanks at either end included.
// Texts that exist in English only are written by the screens that show them.

#include <array>
#include <string>
#include <string_view>

#include "kestrova/core/Enums.h"

namespace kestrova {

using TextPair = std::array<std::string_view, 2>;

// The element of `pair` for the active language (asked of the language handler at each call).
std::string localized(const TextPair& pair);
// The element of `pair` for `language`.
inline std::string localized(const TextPair& pair, Language language) {
    return std::string(pair[static_cast<std::size_t>(index(language))]);
}

inline constexpr TextPair clickOnOffersToAvailText{"Click on any of the following offers to avail it", "এটি গ্রহণ করার জন্য নিম্নলিখিত অফারগুলির উপর ক্লিক করুন"};
inline constexpr TextPair checkTheVideoAndFAQText{"We are here to help you. Check the Video & FAQ", "আপনাকে সাহায্য করার জন্য আমরা এইখানে। ভিডিও এবং FAQ দেখুন"};
inline constexpr TextPair howToSaveACardText{"How to save a card ?", "কিভাবে একটি কার্ড সংরক্ষণ করবেন?"};
inline constexpr TextPair moreInfoText{"More Info", "অধিক তথ্য"};
inline constexpr TextPair youAreAlreadyRegisteredText{"You are already registered in our system, so please verify your mobile number.", "আপনি ইতিমধ্যে আমাদের সাথে যুক্ত আছেন, দয়া করে নিশ্চিত করুন এটা আপনার মোবাইল নাম্বার"};
inline constexpr TextPair mobileNumberText{"mobile number", "মোবাইল নাম্বার"};
inline constexpr TextPair enterVerificationCodeReceivedText{"Enter the verification code you have just received.", "আপনার মোবাইল ফোনে পাঠানো ওয়ান-টাইম পাসওয়ার্ড (ওটিপি) - টি, নিচে প্রবেশ করুন"};
inline constexpr TextPair enterVerificationCodeText{"Enter the verification code", "(ওটিপি) - টি লিখুন"};
inline constexpr TextPair goBackText{"← Go Back", "← ফিরে যান"};
inline constexpr TextPair okText{"OK", "ঠিক আছে"};
inline constexpr TextPair pleaseCheckYourInternetConnectionText{"Please check your internet connection", "আপনার ইন্টারনেট সংযোগ চেক করুন"};
inline constexpr TextPair otpDoesNotMatchText{"OTP doesn't match", "আপনি ভুল ওটিপি দিয়েছেন"};
inline constexpr TextPair loginNotRememberedText{"You are logged in for this payment, but this device could not remember your login: you will be asked to log in again next time.", "এই পেমেন্টের জন্য আপনি লগইন করেছেন, কিন্তু এই ডিভাইসটি আপনার লগইন মনে রাখতে পারেনি: পরের বার আবার লগইন করতে হবে।"};
inline constexpr TextPair cardsText{"CARDS", "কার্ডস"};
inline constexpr TextPair mobileBankingText{" MOBILE BANKING ", " মোবাইল ব্যাংকিং "};
inline constexpr TextPair netBankingText{"NET BANKING", "নেট ব্যাংকিং"};
// A gateway's tile whose name shows nothing (and whose logo cannot be shown).
inline constexpr TextPair unnamedGatewayText{"Payment option", "পেমেন্ট অপশন"};
inline constexpr TextPair pleaseWaitText{"Please Wait", "অনুগ্রহপূর্বক অপেক্ষা করুন"};
inline constexpr TextPair changeNumberText{"Change Number", "নম্বর পরিবর্তন করুন"};
inline constexpr TextPair skipThisStepText{"Skip This Step", "ধাপ এড়িয়ে যান"};
inline constexpr TextPair myCardsText{"My Cards", "আমার কার্ড"};
inline constexpr TextPair otherCardsText{"Other Cards", "অন্যান্য কার্ড"};
inline constexpr TextPair rememberMeText{"Remember Me", "মনে রাখুন"};
inline constexpr TextPair welcomeBackText{"Welcome Back,", "আবার স্বাগত জানাই,"};
inline constexpr TextPair verifyText{"Verify", "নিশ্চিত"};
inline constexpr TextPair payUsingAnotherCardText{"Pay Using Another Card", "অন্য কার্ড ব্যবহার করুন"};
inline constexpr TextPair payText{" PAY", " পরিশোধ"};
inline constexpr TextPair noOfferToShowText{"No offer to show at the moment", "এখন কোন অফার নেই"};
inline constexpr TextPair resendOTPText{"Resend OTP", "পুনরায় ওটিপি পাঠান"};
inline constexpr TextPair emiAvailableForBanksText{"EMI Available for banks below", "ইএমআই নীচের ব্যাংকের জন্য প্রযোজ্য"};
inline constexpr TextPair doYouWantToPayWithEMIText{"Do you want to pay with EMI ? ", "আপনি কি ইএমআই দিয়ে টাকা দিতে চান ?"};
inline constexpr TextPair viewDetailText{"View Detail", "বিস্তারিত দেখুন"};
inline constexpr TextPair clickHereForMessengerLiveChatText{"  Click here for messenger live chat", "  মেসেঞ্জার লাইভ চ্যাট এর জন্য এখানে ক্লিক করুন"};
inline constexpr TextPair clickHereToEmailUsText{"  Click here to email us", "  আমাদের ইমেইল করতে এখানে ক্লিক করুন"};
inline constexpr TextPair secondsLeftText{"seconds left...", "সেকেন্ড বাকি ..."};
inline constexpr TextPair somethingWentWrongText{"Something went wrong! Please try again", "কিছু ভুল হয়েছে, আবার চেষ্টা করুন"};
inline constexpr TextPair byCheckingThisBoxText{"By checking this box you agree to the Terms of Service", "উপরে ক্লিক করার মাধ্যমে আপনি সম্মতি জানাচ্ছেন আমাদের এই সেবার শর্তসমূহে"};
inline constexpr TextPair termsOfServiceText{"Terms of Service", "এই সেবার শর্তসমূহে"};
inline constexpr TextPair proceedingWithoutOfferText{"Proceeding without offer", "অফার ছাড়া এগিয়ে চলছে"};
inline constexpr TextPair pleaseEnterValidInformationText{"Please enter valid information", "দয়া করে সঠিক তথ্য লিখুন"};
inline constexpr TextPair helpThroughContactCenterText{"We are here to help you with any information and problems through our contact center", "যেকোন তথ্য ও সমস্যা সংক্রান্ত সহায়তার জন্য আমাদের কন্টাক্ট সেন্টার এ যোগাযোগ করুন"};
inline constexpr TextPair cancelText{"Cancel", "বাতিল"};
inline constexpr TextPair areYouSureToDeleteCardText{"Are you sure you want to Delete Card ?", "আপনি কি নিশ্চিত কার্ড মুছতে চান?"};
inline constexpr TextPair logoutText{"Logout", "লগ আউট"};
inline constexpr TextPair changeCardText{"Change Card", "কার্ড পরিবর্তন করুন"};
inline constexpr TextPair invalidCardTypeText{"Invalid card type", "আপনার কার্ড সঠিক নয়"};
inline constexpr TextPair pleaseEnterYourCardNumberText{"Please enter your card number", "দয়া করে আপনার কার্ড নম্বর লিখুন"};
inline constexpr TextPair transactionExpireTimeText{"Transaction expire time", "লেনদেন এর সময়"};
inline constexpr TextPair minuteText{"minute", "মিনিট"};
inline constexpr TextPair minutesText{"minutes", "মিনিট"};
inline constexpr TextPair secondText{"second", "সেকেন্ড"};
inline constexpr TextPair secondsText{"seconds", "সেকেন্ড"};
inline constexpr TextPair transactionSessionTimeExceededText{"Transaction session time exceeded", "লেনদেন এর সময় অতিক্রম করেছে"};
// Under the loader: what the customer waits for. While the payment's result is asked of the
// gateway (its tries included); while an exchange of the screens runs; while the login is checked
// after the gateway refused a request that carried it.
inline constexpr TextPair checkingPaymentResultText{"Checking the result of your payment…", "আপনার পেমেন্টের ফলাফল যাচাই করা হচ্ছে…"};
inline constexpr TextPair sendingOTPText{"Sending an OTP to your phone…", "আপনার ফোনে ওটিপি পাঠানো হচ্ছে…"};
inline constexpr TextPair checkingOTPText{"Checking your OTP…", "আপনার ওটিপি যাচাই করা হচ্ছে…"};
inline constexpr TextPair loggingOutText{"Logging you out…", "লগ আউট করা হচ্ছে…"};
inline constexpr TextPair processingCardPaymentText{"Processing your card payment…", "আপনার কার্ডের পেমেন্ট প্রক্রিয়া করা হচ্ছে…"};
inline constexpr TextPair removingCardText{"Removing your card…", "আপনার কার্ডটি মুছে ফেলা হচ্ছে…"};
inline constexpr TextPair checkingLoginText{"Checking your login…", "আপনার লগইন যাচাই করা হচ্ছে…"};
inline constexpr TextPair cardRemovedText{"Card Removed", "কার্ড মুছে ফেলা হয়েছে"};
inline constexpr TextPair couldNotRemoveTheCardText{"Could not remove the card", "কার্ডটি মুছে ফেলা যায়নি"};
// What the customer reads when an exchange with the gateway fails, one sentence for each kind of
// fault (the English as the platform words it): the failure continuations hand these over, in the
// active language, and never the platform's or a parser's own words.
inline constexpr TextPair requestTimedOutText{"The request timed out.", "নির্ধারিত সময়ের মধ্যে সার্ভার থেকে কোনো উত্তর আসেনি।"};
inline constexpr TextPair couldNotConnectToServerText{"Could not connect to the server.", "সার্ভারের সাথে সংযোগ করা যায়নি।"};
inline constexpr TextPair serverNotFoundText{"A server with the specified hostname could not be found.", "নির্দিষ্ট নামের সার্ভারটি খুঁজে পাওয়া যায়নি।"};
inline constexpr TextPair secureConnectionFailedText{"An SSL error has occurred and a secure connection to the server cannot be made.", "নিরাপত্তাজনিত ত্রুটির কারণে সার্ভারের সাথে নিরাপদ সংযোগ করা যায়নি।"};
inline constexpr TextPair unsupportedAddressText{"unsupported URL", "সার্ভারের ঠিকানাটি সমর্থিত নয়।"};
inline constexpr TextPair connectionLostText{"The network connection was lost.", "নেটওয়ার্ক সংযোগ বিচ্ছিন্ন হয়ে গেছে।"};
inline constexpr TextPair replyTooLargeText{"The reply is larger than the largest reply accepted.", "সার্ভারের উত্তরটি গ্রহণযোগ্য আকারের চেয়ে বড়।"};
inline constexpr TextPair redirectedElsewhereText{"The server redirected the request to another server.", "সার্ভার অনুরোধটি অন্য একটি সার্ভারে পাঠিয়ে দিয়েছে।"};
inline constexpr TextPair unknownErrorText{"An unknown error occurred.", "একটি অজানা ত্রুটি ঘটেছে।"};
inline constexpr TextPair unreadableReplyText{"The data couldn\u2019t be read because it isn\u2019t in the correct format.", "সার্ভারের উত্তরটি পড়া যায়নি, কারণ এটি সঠিক বিন্যাসে নেই।"};
// On a web page that did not load, in the page's place: what happened (the first, then the sentence
// for its kind above, or the address's length), then what the customer can do.
inline constexpr TextPair pageNotLoadedText{"This page could not be loaded.", "পেজটি লোড করা যায়নি।"};
inline constexpr TextPair pageAddressNotWebText{"Its address is not a web page's.", "এর ঠিকানাটি কোনো ওয়েব পেজের নয়।"};
inline constexpr TextPair pageAddressTooLongText{"Its address is longer than a server takes.", "এর ঠিকানাটি সার্ভারের গ্রহণযোগ্য দৈর্ঘ্যের চেয়ে বড়।"};
inline constexpr TextPair closePageToGoBackText{"Close this page to go back, then try again or choose another way to pay.", "এই পেজটি বন্ধ করে ফিরে যান, তারপর আবার চেষ্টা করুন অথবা অন্য উপায়ে পেমেন্ট করুন।"};
// In its place when the page failed after the customer acted on it (a link, a form): the gateway
// may have taken the payment, so nothing invites another; closing the page asks the gateway.
inline constexpr TextPair closePageToCheckPaymentText{"Your payment may have been made. Close this page to find out from the payment gateway.", "আপনার পেমেন্ট হয়ে থাকতে পারে। পেমেন্ট গেটওয়ে থেকে জানতে এই পেজটি বন্ধ করুন।"};
// On the payment screen once the gateway, asked after such a page, holds the session as not paid
// (its payment failed or was cancelled).
inline constexpr TextPair noPaymentMadeText{"No payment was made. You can try again or choose another way to pay.", "কোনো পেমেন্ট করা হয়নি। আপনি আবার চেষ্টা করতে পারেন অথবা অন্য উপায়ে পেমেন্ট করতে পারেন।"};
// On the payment screen once the gateway, asked on the clock after such a page, still holds no
// payment: all that is known (the page's request may yet be taken).
inline constexpr TextPair noPaymentYetText{"The payment gateway has no payment from you yet.", "পেমেন্ট গেটওয়ের কাছে এখনও আপনার কোনো পেমেন্ট নেই।"};
// First under the result check's loader once the session's time ran out during it.
inline constexpr TextPair sessionTimeOverText{"Transaction session time exceeded.", "লেনদেন এর সময় অতিক্রম করেছে।"};
// Under the result check's loader, after what it waits for: the most it may still take, as
// "Up to 42 seconds left." (`secondText` or `secondsText` between the two).
inline constexpr TextPair upToText{"Up to", "আর সর্বোচ্চ"};
inline constexpr TextPair timeLeftEndText{"left.", "বাকি।"};
// The titles of the alerts that say why a code could not be sent or checked.
inline constexpr TextPair couldNotSendOTPText{"Could not send the OTP", "ওটিপি পাঠানো যায়নি"};
inline constexpr TextPair couldNotCheckOTPText{"Could not check the OTP", "ওটিপি যাচাই করা যায়নি"};
inline constexpr TextPair amountText{"Amount:", "ফি:"};
inline constexpr TextPair additionalFeesText{"Additional Fees:", "অতিরিক্ত ফি:"};

// "  Customer Care Representative " followed by the customer-care number of the settings as they
// are at this call, the same number in both languages: a number the host sets later shows from
// the next screen on.
std::array<std::string, 2> customerCareRepresentativeText();
inline std::string localized(const std::array<std::string, 2>& pair, Language language) {
    return pair[static_cast<std::size_t>(index(language))];
}

}  // namespace kestrova
