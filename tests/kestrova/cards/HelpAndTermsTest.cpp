// The help button and the terms words of the card form open their pages.

#include "CardsTestSupport.h"
#include "kestrova/core/K.h"
#include "kestrova/core/Texts.h"
#include "kestrova/platform/uikit/TextMetrics.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/web/KestrovaWebViewController.h"

namespace kestrova::testing {
namespace {

using kestrova::platform::CGPoint;

// The card page runs as a child of the top controller of a real navigation, and that same
// navigation is registered with the UI handler. A test taps something on the card page, then asks
// openedPage() what the navigation presents.
class HelpAndTermsTest : public CardScreenTest {
protected:
    void SetUp() override {
        CardScreenTest::SetUp();
        // tapTerms() computes its tap points from TextMetrics, so a fixed measurer keeps those
        // points the same on every run. It is installed through a static call and outlives the
        // fixture object unless TearDown() resets it.
        kestrova::platform::TextMetrics::install(std::make_shared<FixedMeasurer>());
        navigation = std::make_shared<kestrova::platform::UINavigationController>(
            std::make_shared<kestrova::platform::UIViewController>());
        uiHandler().mainNavigationController = navigation;
        session("01712345678");
        knownCustomer(0);
        host()->present(navigation, false);
        test_support::runUntilIdle(1);
        // The card page inside the library's navigation, as the payment screen shows it.
        screen = std::make_shared<CardsPaymentViewController>();
        auto top = navigation->topViewController();
        // Containment follows UIKit's order: addChild, then the subview, then didMove.
        top->addChild(screen);
        top->view()->addSubview(screen->view());
        screen->didMove(top.get());
        test_support::runUntilIdle(1);
    }

    void TearDown() override {
        kestrova::platform::TextMetrics::reset();
        CardScreenTest::TearDown();
    }

    // Null means that no web page is presented: either nothing is up, or what is up has another
    // type and fails the cast.
    std::shared_ptr<KestrovaWebViewController> openedPage() {
        test_support::runUntilIdle(2);
        return std::dynamic_pointer_cast<KestrovaWebViewController>(
            navigation->presentedViewController());
    }

    void closePage() {
        navigation->dismiss(false);
        test_support::runUntilIdle(2);
    }

    // Taps the terms label at the start of its first line or the end of its last line.
    void tapTerms(bool atEnd) {
        auto label = screen->llTermsAndCondition();
        const auto runs = label->textRuns();
        const auto bounds = label->bounds();
        const auto lines =
            kestrova::platform::TextMetrics::layout(runs, bounds.width(), label->numberOfLines());
        // A failed ASSERT returns from this helper only, and the calling test goes on.
        ASSERT_FALSE(lines.empty());
        double usedWidth = 0, usedHeight = 0;
        for (const auto& line : lines) {
            usedWidth = std::max(usedWidth, line.width);
            usedHeight = std::max(usedHeight, line.y + line.height);
        }
        // The text block is taken as centred in the label. With a label 300 wide and a widest line
        // of 200, the block starts at x = 50.
        const double left = (bounds.width() - usedWidth) / 2;
        const double top = (bounds.height() - usedHeight) / 2;
        const auto& line = atEnd ? lines.back() : lines.front();
        const CGPoint inLabel{left + (atEnd ? line.width - 5 : 5), top + line.y + line.height / 2};
        auto recognizer = std::dynamic_pointer_cast<kestrova::platform::UITapGestureRecognizer>(
            label->gestureRecognizers().at(0));
        // Counting recognitions keeps "no page opened" from passing merely because the tap missed
        // the label.
        const int before = recognizer->recognizedCount();
        test_support::tapAt(label->convert(inLabel, nullptr));
        EXPECT_EQ(recognizer->recognizedCount(), before + 1) << "the tap reached the terms label";
    }

    // The session reply is held immutable; another FAQ address comes with another reply.
    static void setFaqAddress(std::string address) {
        // Dereferences the current reply, so a session reply must be present when this is called.
        GWProcessResponseModel reply = *dataHandler().gwProcessResponse;
        reply.faqURL = std::move(address);
        dataHandler().gwProcessResponse =
            std::make_shared<const GWProcessResponseModel>(std::move(reply));
    }

    std::shared_ptr<kestrova::platform::UINavigationController> navigation;
};

TEST_F(HelpAndTermsTest, TheHelpButtonOpensTheSessionsFaqAtEachTap) {
    setFaqAddress("https://sandbox.example/faq");
    screen->buttonHelp->setHidden(false);
    ASSERT_TRUE(test_support::tap(screen->buttonHelp));
    auto page = openedPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->urlString, "https://sandbox.example/faq");
    // Without closing, the next openedPage() could still find the first page.
    closePage();
    // Read at the tap, not when the form was built.
    setFaqAddress("https://sandbox.example/faq2");
    ASSERT_TRUE(test_support::tap(screen->buttonHelp));
    page = openedPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->urlString, "https://sandbox.example/faq2");
}

TEST_F(HelpAndTermsTest, WithoutAFaqAddressTheHelpButtonOpensNothing) {
    screen->buttonHelp->setHidden(false);
    ASSERT_TRUE(test_support::tap(screen->buttonHelp));
    EXPECT_FALSE(openedPage());
    // First the reply was there without an address; now there is no reply at all.
    dataHandler().gwProcessResponse.reset();
    ASSERT_TRUE(test_support::tap(screen->buttonHelp));
    EXPECT_FALSE(openedPage());
}

TEST_F(HelpAndTermsTest, TheTermsWordsOpenTheDocumentationInBothLanguages) {
    for (auto language : {Language::English, Language::Bangla}) {
        SCOPED_TRACE(index(language));
        languageHandler().setLanguage(language);
        tapTerms(false);  // the first words of the sentence
        EXPECT_FALSE(openedPage());
        tapTerms(true);  // the last word: the terms
        auto page = openedPage();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->urlString, K::StaticUrl::documentation());
        // The next language begins by expecting no page, so this one has to be gone.
        closePage();
    }
}

TEST_F(HelpAndTermsTest, ATapOnTheTermsAlsoEndsEditing) {
    // Focus is asserted first, otherwise the check for a lost first responder would prove nothing.
    ASSERT_TRUE(test_support::focus(screen->tfCardHolderName()));
    tapTerms(true);
    EXPECT_FALSE(screen->tfCardHolderName()->isFirstResponder());
    EXPECT_TRUE(openedPage());
}

}  // namespace
}  // namespace kestrova::testing
