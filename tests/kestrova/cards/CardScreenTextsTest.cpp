// The card screen's texts in both languages, with their emphasised parts.

#include "CardsTestSupport.h"
#include "kestrova/core/K.h"
#include "kestrova/core/Texts.h"

namespace kestrova::testing {
namespace {

using kestrova::platform::NSAttributedString;
using kestrova::platform::NSRange;
using kestrova::platform::UIColor;
using kestrova::platform::UIFont;
namespace Key = kestrova::platform::NSAttributedStringKey;

// The ranges of `text` that carry `key`, as (location, length).
template <class T>
std::vector<NSRange> rangesWith(const NSAttributedString& text, const std::string& key) {
    std::vector<NSRange> out;
    // The result holds one range per matching run, in the order of runs(), and neighbouring ranges
    // are not merged. A value stored under the key with a type other than T is passed over, so an
    // empty result means that no run carries a T there.
    for (const auto& [range, attributes] : text.runs()) {
        auto it = attributes.find(key);
        if (it != attributes.end() && std::holds_alternative<T>(it->second)) out.push_back(range);
    }
    return out;
}

// Searches through an attributed string because std::string::find counts bytes, and a Bangla
// letter takes three of them in UTF-8. The range found this way fits length() and attribute() of
// the label's text. When the part does not occur, the location is NSRange::notFound.
NSRange rangeOf(const std::string& sentence, const std::string& part) {
    return NSAttributedString(sentence).range(part);
}

TEST_F(CardScreenTest, EnglishTextsAndTheirEmphasis) {
    session("01712345678");
    load();
    auto& s = *screen;
    const auto normal = kestrova::platform::UIControl::State::normal;
    EXPECT_EQ(s.llWelcomeBack()->text(), "Welcome Back,");
    EXPECT_EQ(s.btnChangeNumber()->title(normal), "Change Number");
    EXPECT_EQ(s.btnSkipStep()->title(normal), "Skip This Step");
    EXPECT_EQ(s.myCradsBtn()->title(normal), "My Cards");
    EXPECT_EQ(s.otherCardsBtn()->title(normal), "Other Cards");
    EXPECT_EQ(s.llRememberMe()->text(), "Remember Me");
    EXPECT_EQ(s.confirmBtn()->title(normal), "Verify");

    auto explanation = *s.llForSecurityLabel()->attributedText();
    EXPECT_EQ(explanation.string(),
              "You are already registered in our system, so please verify your mobile number.");
    auto bold = rangesWith<UIFont>(explanation, Key::font);
    // The label's own font covers the rest; only "mobile number" carries bold 16 of its own.
    ASSERT_FALSE(bold.empty());
    // The part starts at 64 and is 13 characters long, so it ends at 77 of 78: a full stop follows
    // it. The check that the emphasis closes the sentence therefore appears only for the Bangla
    // text.
    const auto mobile = rangeOf(explanation.string(), "mobile number");
    EXPECT_EQ(explanation.attribute<UIFont>(Key::font, mobile.location),
              K::UI::font(K::UI::FontStyle::bold, 16));
    // Index 0 lies in "You", outside the emphasis. Without this check a label set wholly in bold
    // 16 would pass too.
    EXPECT_NE(explanation.attribute<UIFont>(Key::font, 0), K::UI::font(K::UI::FontStyle::bold, 16));

    auto terms = *s.llTermsAndCondition()->attributedText();
    EXPECT_EQ(terms.string(), "By checking this box you agree to the Terms of Service");
    const auto termsRange = rangeOf(terms.string(), "Terms of Service");
    // The sentence has 54 characters and the part begins at 38, so 38 + 16 = 54.
    EXPECT_EQ(termsRange.end(), terms.length());  // the last sixteen characters
    EXPECT_EQ(terms.attribute<UIColor>(Key::foregroundColor, termsRange.location),
              uiHandler().colorStore.primary_color);
    EXPECT_NE(terms.attribute<UIColor>(Key::foregroundColor, 0),
              uiHandler().colorStore.primary_color);
}

TEST_F(CardScreenTest, ALanguageSwitchRewritesEveryTextButNotThePlaceholders) {
    session("01712345678", 1);
    knownCustomer(2);
    load();  // on the saved-card list: the form and the login view are off screen
    // The switch comes after load(), so the labels and buttons already exist with English texts
    // and have to be rewritten in place, including those on pages not shown.
    languageHandler().setLanguage(Language::Bangla);
    auto& s = *screen;
    const auto normal = kestrova::platform::UIControl::State::normal;
    EXPECT_EQ(s.llWelcomeBack()->text(), localized(welcomeBackText, Language::Bangla));
    EXPECT_EQ(s.btnSkipStep()->title(normal), localized(skipThisStepText, Language::Bangla));
    EXPECT_EQ(s.myCradsBtn()->title(normal), localized(myCardsText, Language::Bangla));
    EXPECT_EQ(s.otherCardsBtn()->title(normal), localized(otherCardsText, Language::Bangla));
    EXPECT_EQ(s.llRememberMe()->text(), localized(rememberMeText, Language::Bangla));
    EXPECT_EQ(s.confirmBtn()->title(normal), localized(verifyText, Language::Bangla));
    EXPECT_EQ(s.tfEnterCardNumber()->placeholder(), "Enter Card Number");
    EXPECT_EQ(s.tfAvailEMI()->placeholder(), "NO EMI");
    EXPECT_EQ(s.tfMobileNumber()->placeholder(), "Mobile Number");

    // Both Bangla emphases fall at the end of their sentences.
    auto explanation = *s.llForSecurityLabel()->attributedText();
    const auto mobile =
        rangeOf(explanation.string(), localized(mobileNumberText, Language::Bangla));
    // This has to stop the test: with a part that does not occur, the attribute lookup below would
    // be given notFound as its index.
    ASSERT_NE(mobile.location, NSRange::notFound);
    EXPECT_EQ(mobile.end(), explanation.length());
    EXPECT_EQ(explanation.attribute<UIFont>(Key::font, mobile.location),
              K::UI::font(K::UI::FontStyle::bold, 16));
    auto terms = *s.llTermsAndCondition()->attributedText();
    const auto termsRange =
        rangeOf(terms.string(), localized(termsOfServiceText, Language::Bangla));
    ASSERT_NE(termsRange.location, NSRange::notFound);
    EXPECT_EQ(termsRange.end(), terms.length());
    EXPECT_EQ(terms.attribute<UIColor>(Key::foregroundColor, termsRange.location),
              uiHandler().colorStore.primary_color);

    // Going back shows that the switch works in both directions; one button stands for the rest.
    languageHandler().setLanguage(Language::English);
    EXPECT_EQ(s.myCradsBtn()->title(normal), "My Cards");
}

}  // namespace
}  // namespace kestrova::testing
