#pragma once
// Refusals as processors, wallets, banks and gateways word them, gathered from the field's
// usage (not from the library's tests): the live failure line must keep every word of
// letters of each, since none of them holds a value the payment sent.
#include <string_view>
namespace kestrova::test {
struct RealRefusal { std::string_view who; std::string_view text; };
inline constexpr RealRefusal realRefusals[] = {
    // English, as card processors, acquirers, issuers and gateways word them
    {"card processor", "51 - Insufficient Funds"},
    {"issuing bank", "Do not honour (05)"},
    {"payment gateway", "Transaction declined by issuing bank. Please contact your bank's customer care."},
    {"card processor", "Card not eligible for international transactions (ECI 07)"},
    {"payment gateway", "Request limit exceeded: max 5 requests per minute. Please retry after 60 seconds."},
    {"card processor", "54 - Expired Card"},
    {"card processor", "Invalid CVV — please re-enter the 3-digit code on the back of your card."},
    {"3-D Secure server", "3-D Secure authentication failed: cardholder did not complete the OTP step…"},
    {"payment gateway", "Session expired. The payment page was open for more than 15 minutes; please start again."},
    {"acquirer", "Issuer or switch inoperative (91) – issuer unreachable, try again later"},
    {"payment gateway", "Duplicate transaction: a payment with the same reference was already reported on 2025-03-14."},
    {"risk engine", "Transaction blocked by risk management (suspected fraud). Ref: TXN8F3K2Q9"},
    {"card processor", "Exceeds withdrawal amount limit (61): daily limit of USD 25.00 reached"},
    {"issuing bank", "Allowable PIN tries exceeded (75). Card has been blocked."},
    {"payment gateway", "Merchant's account is not enabled for this card type (Amex/Diners). Contact your partner bank."},
    {"acquirer", "Timed out while contacting the issuer / card network. No funds were debited."},
    {"payment gateway", "\"Restricted card\" (62) — card cannot be used for online purchases"},
    {"card processor", "Pick up card, stolen (43)"},
    {"bKash", "Insufficient Balance (2023)"},
    {"Nagad", "OTP verification failed. Maximum 3 attempts exceeded."},
    {"Rocket", "Transaction could not be completed: account is temporarily suspended."},
    {"Upay", "Wallet is not KYC verified; payments above Tk 5,000 are not allowed."},
    // Bangla, as Bangladeshi wallets and banks write them
    {"bKash", "আপনার অ্যাকাউন্টে পর্যাপ্ত ব্যালেন্স নেই।"},
    {"Nagad", "লেনদেনটি ব্যর্থ হয়েছে, আবার চেষ্টা করুন।"},
    {"bKash", "ভুল পিন। আপনি আর ২ বার চেষ্টা করতে পারবেন।"},
    {"Rocket", "আপনার দেওয়া ভেরিফিকেশন কোডটি সঠিক নয়।"},
    {"Upay", "সেশনের মেয়াদ শেষ হয়ে গেছে। আবার লগইন করুন।"},
    {"Nagad", "দৈনিক লেনদেনের সীমা ৳২৫,০০০ অতিক্রম করেছে।"},
    {"bank", "আপনার কার্ডটি ব্লক করা হয়েছে। ব্যাংকের হেল্পলাইনে যোগাযোগ করুন।"},
    {"bKash", "এই নম্বরে কোনো বিকাশ অ্যাকাউন্ট নেই।"},
    {"Rocket", "সার্ভার সাময়িকভাবে বন্ধ আছে। ১০ মিনিট পর আবার চেষ্টা করুন।"},
    // Bangla mixed with English
    {"bKash", "Payment failed: আপনার ওয়ালেটের লেনদেন সীমা অতিক্রম করেছে (Error 2024)"},
    {"Upay", "OTP-র মেয়াদ শেষ হয়ে গেছে — please request a new OTP."},
    {"bank gateway", "Transaction declined: কার্ডের তথ্য মিলছে না (CVV mismatch)"},
    // As a host developer's own gateway might write them
    {"host gateway", "invalid_request: store session expired"},
    {"host gateway", "E1043 card_declined"},
    {"host gateway", "paymentRejected: riskScoreTooHigh"},
    {"host gateway", "ERR_UPSTREAM_TIMEOUT after 30s"},
};
}  // namespace kestrova::test
