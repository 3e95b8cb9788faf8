// The offers screen driven as the payment screen shows it: the list and its empty row, the icons,
// the texts and prices of each row (also in reused rows), choosing an offer and closing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InfoTestSupport.h"
#include "kestrova/core/K.h"
#include "kestrova/core/Texts.h"
#include "kestrova/host/VOLQ.h"
#include "kestrova/info/KestrovaOffersDelegate.h"
#include "kestrova/info/OfferTableViewCell.h"
#include "kestrova/info/OffersViewController.h"
#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/platform/uikit/HTMLText.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {
namespace {

using kestrova::platform::IndexPath;
using kestrova::platform::UIViewController;
using test_support::advance;
using test_support::tap;

// Drives the offers screen from the reply it reads to the choice it reports. A test puts a decoded
// reply into the shared data handler, builds the screen, and then inspects its table or taps its
// rows and close button. The reply has to be in place before the screen loads, and time moves only
// when a test advances the manual clock, so a dismissal and the delegate call after it can be
// checked as separate steps. Recording delegates and a fake payment screen stand at the receiving
// end.
constexpr double kTransition = UIViewController::animatedTransitionDuration;

// A reply that fails to decode is recorded as a test failure, but an empty model is still
// returned, so callers always get a non-null pointer and the test runs on to its other checks.
std::shared_ptr<OffersListResponseModel> offersReply(const std::string& json) {
    auto decoded = kestrova::platform::JSONDecoder::decode<OffersListResponseModel>(json);
    EXPECT_TRUE(decoded.ok()) << decoded.error;
    return std::make_shared<OffersListResponseModel>(
        decoded.value.value_or(OffersListResponseModel{}));
}

// A reply holding `offers` (a JSON array) where the gateway puts them.
std::shared_ptr<OffersListResponseModel> withOffers(const std::string& offers) {
    // The list sits two "data" levels down. The three closing braces end the inner data, the outer
    // data and the reply itself, so `offers` must be a complete JSON array, brackets included.
    return offersReply(R"({"status":"success","data":{"status":"ok","data":{"discountList":)" +
                       offers + "}}}");
}

// Notes each choice together with whether the presenter still had a screen up at the moment of the
// call. That state cannot be recovered afterwards, so it is taken inside the callback. With no
// presenter set the flag is false, which then says nothing about the order.
struct RecordingOffersDelegate : KestrovaOffersDelegate {
    struct Call {
        OffersViewController* controller;
        std::shared_ptr<DiscountList> offer;
        bool screenStillPresented;
    };
    std::vector<Call> calls;
    std::shared_ptr<UIViewController> presenter;
    void offersViewController(OffersViewController& controller,
                              const std::shared_ptr<DiscountList>& didSelect) override {
        calls.push_back(
            {&controller, didSelect, presenter && presenter->presentedViewController() != nullptr});
    }
};

// A stand-in for the payment screen: it opens the offers screen from its offers button as the real
// one does and, told of a choice, shows the offer's payable amount on its pay button.
class FakePaymentScreen : public UIViewController, public KestrovaOffersDelegate {
public:
    std::shared_ptr<kestrova::platform::UIButton> payButton;
    std::shared_ptr<kestrova::platform::UIButton> offersButton;
    std::vector<std::shared_ptr<DiscountList>> applied;

    void viewDidLoad() override {
        payButton = std::make_shared<kestrova::platform::UIButton>(
            kestrova::platform::CGRect{20, 600, 335, 44});
        // The label in payText[0] brings its own leading space and another is added before the
        // amount, so an amount of 880 reads " PAY 880" in the checks below.
        payButton->setTitle(std::string(payText[0]) + " 1000",
                            kestrova::platform::UIControl::State::normal);
        offersButton = std::make_shared<kestrova::platform::UIButton>(
            kestrova::platform::CGRect{20, 540, 100, 44});
        offersButton->setTitle("Offers", kestrova::platform::UIControl::State::normal);
        offersButton->addTarget(this, &FakePaymentScreen::offersTapped,
                                kestrova::platform::UIControl::Event::touchUpInside);
        view()->addSubview(payButton);
        view()->addSubview(offersButton);
    }
    void offersTapped() {
        auto offers = std::make_shared<OffersViewController>();
        // The controller's own shared pointer comes back as a base type that is unrelated to the
        // delegate interface. Casting it down to this class first lets it convert to the delegate
        // pointer while sharing the existing ownership.
        offers->delegate = std::static_pointer_cast<FakePaymentScreen>(sharedController());
        present(offers, true);
    }
    void offersViewController(OffersViewController&,
                              const std::shared_ptr<DiscountList>& offer) override {
        applied.push_back(offer);
        // An offer without a payable amount leaves the label and a trailing space on the button,
        // and does not throw.
        payButton->setTitle(std::string(payText[0]) + " " + offer->payableAmt.value_or(""),
                            kestrova::platform::UIControl::State::normal);
    }
};

struct RecordingVOLQDelegate : VOLQDelegate {
    int calls = 0;
    void transactionProcessCompleted() override { ++calls; }
};

class OffersViewControllerTest : public testing::InfoScreenTest {
protected:
    // Set offerListResponse before calling this. A fatal assertion inside present() ends only
    // present(), so the screen is returned even when presenting it failed.
    std::shared_ptr<OffersViewController> showOffers() {
        auto screen = std::make_shared<OffersViewController>();
        present(screen);
        return screen;
    }

    // Gives null both when the table has no cell for the row and when the cell is of another
    // class, such as the "newCell" row of an empty list. Callers therefore scroll the row into
    // view first and check the result. The index path takes the row first, then the section.
    static std::shared_ptr<OfferTableViewCell> offerCell(OffersViewController& screen, int row) {
        return std::dynamic_pointer_cast<OfferTableViewCell>(
            screen.offerTableView()->cellForRow({row, 0}));
    }
};

TEST_F(OffersViewControllerTest,
       WithoutOffersOneEmptyRowShowsTheNoOfferTextAndTappingItDoesNothing) {
    struct Case {
        const char* what;
        std::shared_ptr<OffersListResponseModel> reply;
        Language language;
        std::string text;
    };
    // The cases remove the list one level at a time: no reply, no outer data, no inner list, and a
    // list that is there but empty. Each must end in the same single row, so no level may be taken
    // for granted when the screen counts its offers. The last case also switches the language to
    // show that the text follows it.
    const Case cases[] = {
        {"no offers list", nullptr, Language::English, "\n\nNo offer to show at the moment"},
        {"a reply without data", offersReply(R"({"status":"success"})"), Language::English,
         "\n\nNo offer to show at the moment"},
        {"a reply without the inner data", offersReply(R"({"data":{"status":"x"}})"),
         Language::English, "\n\nNo offer to show at the moment"},
        {"an empty list", withOffers("[]"), Language::Bangla, "\n\nএখন কোন অফার নেই"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        languageHandler().setLanguage(c.language);
        dataHandler().offerListResponse = c.reply;
        auto delegate = std::make_shared<RecordingOffersDelegate>();
        auto screen = std::make_shared<OffersViewController>();
        screen->delegate = delegate;
        present(screen);

        auto& table = *screen->offerTableView();
        // The empty state is a real table row, so the count is 1 and not 0. This is fatal because
        // the lines below address row 0.
        ASSERT_EQ(table.numberOfRows(0), 1);
        EXPECT_EQ(table.rectForRow({0, 0}).height(), 120);
        auto cell = table.cellForRow({0, 0});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), "newCell");
        const auto& label = cell->textLabel();
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(label->textColor(), testing::kPrimary);
        EXPECT_EQ(label->textAlignment(), kestrova::platform::NSTextAlignment::center);
        EXPECT_EQ(label->font(), kestrova::platform::UIFont::boldSystemFont(16));
        EXPECT_EQ(label->numberOfLines(), 0);
        EXPECT_EQ(cell->selectionStyle(),
                  kestrova::platform::UITableViewCell::SelectionStyle::none);

        // The tap has to land on the cell for the check to mean anything: a row that was never
        // touched would choose nothing either.
        EXPECT_TRUE(tap(cell));
        test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
        EXPECT_EQ(host()->presentedViewController(), screen) << "the empty row chooses nothing";
        EXPECT_TRUE(delegate->calls.empty());

        // Closing also clears the host for the next case, which presents a new screen from it.
        EXPECT_TRUE(tap(screen->butttonClose()));
        test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
        EXPECT_EQ(host()->presentedViewController(), nullptr);
        EXPECT_TRUE(delegate->calls.empty()) << "closing chooses nothing";
    }
}

TEST_F(OffersViewControllerTest, HeaderCloseButtonAndTableStandWhereTheScreenPutsThem) {
    // W 375, H 667, status bar 20.
    auto screen = std::make_shared<OffersViewController>();
    // Loading the view is enough to place its parts, so nothing is presented here.
    screen->loadViewIfNeeded();
    EXPECT_EQ(screen->view()->backgroundColor(), kestrova::platform::UIColor::white());
    const auto& header = screen->headerTextLabel();
    // The top is the status bar's 20 plus 10, and the label ends at 10 + 320 = 330, which leaves
    // 10 points before the close button at 340.
    EXPECT_EQ(header->frame(), (kestrova::platform::CGRect{10, 30, 320, 40}));
    EXPECT_EQ(header->text(), "Click on any of the following offers to avail it");
    EXPECT_EQ(header->numberOfLines(), 2);
    EXPECT_EQ(header->textAlignment(), kestrova::platform::NSTextAlignment::justified);
    EXPECT_EQ(header->font(), kestrova::platform::UIFont::systemFont(14));
    EXPECT_TRUE(header->adjustsFontSizeToFitWidth());
    EXPECT_EQ(header->minimumScaleFactor(), 0.5);
    // The button is centred on the header's height: 30 + (40 - 25) / 2 = 37.5. Its right edge, 340
    // + 25 = 365, stays 10 points inside the screen.
    EXPECT_EQ(screen->butttonClose()->frame(), (kestrova::platform::CGRect{340, 37.5, 25, 25}));
    EXPECT_EQ(screen->butttonClose()->ownTintColor(), testing::kPrimary);
    ASSERT_TRUE(screen->butttonClose()->image(kestrova::platform::UIControl::State::normal));
    EXPECT_EQ(screen->butttonClose()->image(kestrova::platform::UIControl::State::normal)->name(),
              "close");
    // The table starts 10 points below the header, 30 + 40 + 10 = 80, and takes the rest of the
    // height: 667 - 80 = 587.
    EXPECT_EQ(screen->offerTableView()->frame(), (kestrova::platform::CGRect{10, 80, 355, 587}));
    EXPECT_EQ(screen->supportedInterfaceOrientations(),
              kestrova::platform::UIInterfaceOrientationMask::portrait);
}

TEST_F(OffersViewControllerTest, CardFlagsGiveIconsInBrandOrderAndTheRowHeight) {
    struct Case {
        const char* flags;  // JSON members
        std::vector<std::string> icons;
    };
    // Only the exact text "1" switches an icon on; "true", "01" and a "1" with a space on either
    // side do not. The second case names amex before visa in the JSON and still expects visa
    // first, so the order comes from the screen and not from the reply.
    const Case cases[] = {
        {R"("is_visa":"1","is_master":"1","is_amex":"1")", {"visa", "master", "amex"}},
        {R"("is_amex":"1","is_visa":"1")", {"visa", "amex"}},
        {R"("is_amex":"1")", {"amex"}},
        {R"("is_master":"1","is_visa":"0")", {"master"}},
        {R"("is_visa":"true","is_master":"01","is_amex":" 1")", {}},
        {R"("is_visa":"1 ","is_master":"","is_amex":"I")", {}},
        {"", {}},
    };
    std::string list = "[";
    for (const Case& c : cases) {
        // The string starts as "[" with size 1, so a comma goes in only once an offer has been
        // added.
        if (list.size() > 1) list += ",";
        list += std::string("{") + c.flags + "}";
    }
    dataHandler().offerListResponse = withOffers(list + "]");
    auto screen = std::make_shared<OffersViewController>();
    screen->loadViewIfNeeded();
    screen->offerTableView()->layoutIfNeeded();
    // Fatal, because the loop below uses one index for both the cases and the screen's offers.
    ASSERT_EQ(screen->offers().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].flags);
        std::vector<std::string> names;
        for (const auto& image : screen->cardIcons(*screen->offers()[i]))
            names.push_back(image->name());
        EXPECT_EQ(names, cases[i].icons);
        // A single icon is enough for the tall row: amex alone gives 160, no icon gives 120.
        EXPECT_EQ(screen->offerTableView()->rectForRow({static_cast<int>(i), 0}).height(),
                  cases[i].icons.empty() ? 120 : 160);
    }
}

// What a row must show for its offer, whatever the row showed before.
void expectRowShows(const OfferTableViewCell& cell, const std::vector<std::string>& icons,
                    const std::string& title, const std::string& description,
                    const std::string& payable, const std::string& regular) {
    const std::shared_ptr<kestrova::platform::UIImageView> places[] = {
        cell.cardIconImageView1, cell.cardIconImageView2, cell.cardIconImageView3};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("icon place " + std::to_string(k + 1));
        // Icons fill the places from the left without gaps, so an offer with only amex shows it in
        // the first place. Places beyond the list must have no image, which catches one left over
        // from the row's previous offer.
        if (k < icons.size()) {
            ASSERT_TRUE(places[k]->image());
            EXPECT_EQ(places[k]->image()->name(), icons[k]);
        } else {
            EXPECT_FALSE(places[k]->image());
        }
        // The height depends on whether the offer has any icon, not on the place's own image: with
        // amex alone the two empty places are still 40 high.
        EXPECT_EQ(places[k]->frame().height(), icons.empty() ? 0 : 40);
    }
    EXPECT_EQ(cell.hasCardsIcon, !icons.empty());
    EXPECT_EQ(cell.offerTitleLabel->text(), title);
    EXPECT_EQ(cell.offerDescriptionLabel->text(), description);
    EXPECT_EQ(cell.discountedPriceLabel->text(), payable);
    EXPECT_EQ(cell.regularPriceLabel->text(), regular);
    // The price must be attributed text even when it is empty. An empty price may have no runs,
    // and the loop then has nothing to check; for "1000" every run must carry the strike, so a
    // partly struck price fails.
    const auto struck = cell.regularPriceLabel->attributedText();
    ASSERT_TRUE(struck);
    for (const auto& [range, attributes] : struck->runs()) {
        auto it = attributes.find(kestrova::platform::NSAttributedStringKey::strikethroughStyle);
        ASSERT_NE(it, attributes.end()) << "the whole regular price is struck through";
        EXPECT_EQ(std::get<std::int64_t>(it->second), kestrova::platform::NSUnderlineStyle::thick);
    }
}

TEST_F(OffersViewControllerTest, EveryRowShowsOnlyItsOwnOfferAlsoWhenItsCellIsReused) {
    // Rows alternate between a full offer and one with nothing but the American Express flag, so
    // scrolling hands full rows' cells to sparse offers and back.
    std::string list = "[";
    for (int i = 0; i < 12; ++i) {
        if (i) list += ",";
        const std::string n = std::to_string(i);
        if (i % 2 == 0) {
            list += R"({"AvailDiscountId":")" + n + R"(","discountTitle":"Offer )" + n +
                    R"(","is_visa":"1","is_master":"1","is_amex":"1","offerDesc":"<b>Save )" + n +
                    R"(</b> now","regularPrice":"1000","payableAMT":")" + std::to_string(900 - i) +
                    R"("})";
        } else {
            // This offer lacks title, description and prices, so anything a full offer left in the
            // cell would show up. It keeps one flag so that both kinds of row are 160 high.
            list += R"({"AvailDiscountId":")" + n + R"(","is_amex":"1"})";
        }
    }
    dataHandler().offerListResponse = withOffers(list + "]");
    auto screen = showOffers();
    auto& table = *screen->offerTableView();
    ASSERT_EQ(table.numberOfRows(0), 12);

    std::set<const kestrova::platform::UITableViewCell*> cellsSeen;
    int rowsChecked = 0;
    // Steps of 70 are less than half a row of 160, so a row is met at several offsets, partly and
    // fully in view. Twelve rows make 1920 points.
    for (double offset = 0; offset <= table.contentSize().height; offset += 70) {
        table.setContentOffset({0, offset});
        // The layout pass has to follow the new offset, so that the visible rows and their cells
        // are those of this position.
        table.layoutIfNeeded();
        for (const IndexPath& ip : table.indexPathsForVisibleRows()) {
            SCOPED_TRACE("row " + std::to_string(ip.row) + " at offset " + std::to_string(offset));
            auto cell = offerCell(*screen, ip.row);
            ASSERT_TRUE(cell);
            cellsSeen.insert(cell.get());
            ++rowsChecked;
            // Even rows hold the full offers. Row 4, for example, must read "Offer 4", "Save 4
            // now" and a payable amount of 896.
            if (ip.row % 2 == 0) {
                const std::string n = std::to_string(ip.row);
                expectRowShows(*cell, {"visa", "master", "amex"}, "Offer " + n,
                               "Save " + n + " now", std::to_string(900 - ip.row), "1000");
                EXPECT_EQ(cell->offerTitleLabel->frame().minY(), 45);
            } else {
                expectRowShows(*cell, {"amex"}, "", "", "", "");
                EXPECT_EQ(cell->offerTitleLabel->frame().minY(), 45);
            }
        }
    }
    EXPECT_GT(rowsChecked, 12);
    // Cells are told apart by address. Fewer than 12 different ones over 12 rows means that some
    // cell served more than one row; without this check the test could pass with no reuse at all.
    EXPECT_LT(cellsSeen.size(), 12u) << "rows were filled in reused cells";
}

TEST_F(OffersViewControllerTest, DescriptionIsTheOffersHTMLOrTheFallbackLineWhenItCannotBeRead) {
    struct Case {
        const char* offer;  // JSON object
        std::string shown;
        bool attributed;
    };
    // An empty or blank description gives the fallback line, while a missing one gives an empty
    // text even when the amount and end date are there. The fallback keeps its fixed words when a
    // value is missing, hence "Upto  | Ends on " with two spaces. The flag tells text that came
    // through the HTML reader from a plain string.
    const Case cases[] = {
        {R"({"offerDesc":"<p>Flat <b>10%</b> off</p>","MaxDisAmt":"500","offerEndOnDate":"31-12-2026"})",
         "Flat 10% off\n", true},
        {R"({"offerDesc":"Up to &amp; incl. <i>5</i>&nbsp;BDT"})", "Up to & incl. 5\u00A0BDT\n",
         true},
        {R"({"offerDesc":"<img src=\"https://127.0.0.1:9/x.png\"><script>steal()</script>safe"})",
         "safe", true},
        {R"({"offerDesc":"","MaxDisAmt":"500","offerEndOnDate":"31-12-2026"})",
         "Upto 500 | Ends on 31-12-2026", false},
        {R"({"offerDesc":"  \n ","MaxDisAmt":"500"})", "Upto 500 | Ends on ", false},
        {R"({"offerDesc":""})", "Upto  | Ends on ", false},
        {R"({"MaxDisAmt":"500","offerEndOnDate":"31-12-2026"})", "", false},
    };
    std::string list = "[";
    for (const Case& c : cases) list += std::string(list.size() > 1 ? "," : "") + c.offer;
    dataHandler().offerListResponse = withOffers(list + "]");
    auto screen = showOffers();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].offer);
        const IndexPath row{static_cast<int>(i), 0};
        // Seven rows of 120 make 840 points, more than the table's 587, so the later rows get a
        // cell only after scrolling to them.
        screen->offerTableView()->scrollToRow(
            row, kestrova::platform::UITableView::ScrollPosition::top, false);
        screen->offerTableView()->layoutIfNeeded();
        auto cell = offerCell(*screen, row.row);
        ASSERT_TRUE(cell) << test_support::dumpViewTree();
        EXPECT_EQ(cell->offerDescriptionLabel->text(), cases[i].shown);
        EXPECT_EQ(cell->offerDescriptionLabel->hasAttributedText(), cases[i].attributed);
    }
    // The HTML's own styling shows: "10%" is bold.
    screen->offerTableView()->scrollToRow(
        {0, 0}, kestrova::platform::UITableView::ScrollPosition::top, false);
    screen->offerTableView()->layoutIfNeeded();
    auto first = offerCell(*screen, 0)->offerDescriptionLabel->attributedText();
    ASSERT_TRUE(first);
    // The position is looked up in the converted text, where the tags no longer count. A search
    // without a match is stopped by the next line, before the value is used as an index.
    const auto at = first->range("10%").location;
    ASSERT_NE(at, kestrova::platform::NSRange::notFound);
    EXPECT_TRUE(first
                    ->attribute<kestrova::platform::UIFont>(
                        kestrova::platform::NSAttributedStringKey::font, at)
                    ->isBold());
    // Index 0 is the "F" of "Flat", outside the bold tag, so the bold must not spread over the
    // whole text.
    EXPECT_FALSE(first
                     ->attribute<kestrova::platform::UIFont>(
                         kestrova::platform::NSAttributedStringKey::font, 0)
                     ->isBold());
}

TEST_F(OffersViewControllerTest, ADescriptionCannotMakeTheReaderFetchOrIncludeAnything) {
    // The markup names a local file twice, as an external entity and as a frame source. On Unix
    // systems that file has an entry for "root", so the word in the shown text would mean the file
    // had been read.
    dataHandler().offerListResponse = withOffers(R"([{"offerDesc":
        "<!DOCTYPE html [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]><p>[&secret;]</p><iframe src=\"file:///etc/passwd\"></iframe>"}])");
    auto screen = showOffers();
    auto cell = offerCell(*screen, 0);
    ASSERT_TRUE(cell);
    const std::string shown = cell->offerDescriptionLabel->text().value_or("");
    EXPECT_EQ(shown.find("root"), std::string::npos) << shown;
}

TEST_F(OffersViewControllerTest, ChoosingAnOfferClosesTheScreenFirstThenTellsThePaymentScreenOnce) {
    dataHandler().offerListResponse = withOffers(R"([
        {"AvailDiscountId":"A","discountTitle":"Bank A","is_visa":"1","payableAMT":"950"},
        {"AvailDiscountId":"B","discountTitle":"Bank B","payableAMT":"880"}])");
    auto payment = std::make_shared<FakePaymentScreen>();
    // The payment screen goes up from the host first, because the offers screen is to be presented
    // by it and not by the host.
    host()->present(payment, false);
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    ASSERT_TRUE(tap(payment->offersButton));
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    auto screen =
        std::dynamic_pointer_cast<OffersViewController>(payment->presentedViewController());
    ASSERT_TRUE(screen) << test_support::dumpViewTree();

    auto row = offerCell(*screen, 1);
    ASSERT_TRUE(tap(row));
    // A customer's second tap cannot land on a screen on its way out; a touch the window is
    // handed at the row all the same reaches it, and the choice is still told once.
    const auto second = tap(row);
    EXPECT_FALSE(second) << "a second tap while the screen closes";
    EXPECT_NE(second.message.find("on its way out"), std::string::npos) << second.message;
    // Converting to a null view gives window coordinates, which tapAt needs; its touch goes to a
    // point and not to a named view.
    const kestrova::platform::CGRect rowRect = row->convert(row->bounds(), nullptr);
    const auto hit = test_support::tapAt({rowRect.midX(), rowRect.midY()});
    ASSERT_TRUE(hit && hit->isDescendant(row.get()));
    // The clock has not moved since the taps, so the dismissal is under way but unfinished and the
    // choice must still be held back.
    EXPECT_TRUE(payment->applied.empty()) << "not before the screen has gone";
    EXPECT_TRUE(screen->isBeingDismissed());
    advance(kTransition);
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    EXPECT_EQ(payment->presentedViewController(), nullptr);
    ASSERT_EQ(payment->applied.size(), 1u) << "one choice, told once";
    // This compares pointers, not contents: the delegate must receive the object from the reply's
    // list, not a copy.
    EXPECT_EQ(payment->applied[0], dataHandler().offerListResponse->data->data->discountList->at(1))
        << "the list's own offer object";
    EXPECT_EQ(payment->payButton->currentTitle(), " PAY 880");

    // A new screen for the next showing; the choice can change.
    ASSERT_TRUE(tap(payment->offersButton));
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    screen = std::dynamic_pointer_cast<OffersViewController>(payment->presentedViewController());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(tap(offerCell(*screen, 0)));
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    // The list of applied offers keeps growing, so 2 means that the second showing added exactly
    // one choice.
    ASSERT_EQ(payment->applied.size(), 2u);
    EXPECT_EQ(payment->payButton->currentTitle(), " PAY 950");
}

TEST_F(OffersViewControllerTest, TheDelegateIsToldAfterTheDismissalAndOnlyForAChoice) {
    dataHandler().offerListResponse = withOffers(R"([{"AvailDiscountId":"A"}])");
    auto delegate = std::make_shared<RecordingOffersDelegate>();
    // The recorder needs the presenter to tell whether the screen was still up when it was called;
    // without it the last check of this choice would pass for any order.
    delegate->presenter = host();

    auto screen = std::make_shared<OffersViewController>();
    screen->delegate = delegate;
    present(screen);
    ASSERT_TRUE(tap(screen->butttonClose()));
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    EXPECT_EQ(host()->presentedViewController(), nullptr);
    EXPECT_TRUE(delegate->calls.empty()) << "the close button never tells the delegate";

    screen = std::make_shared<OffersViewController>();
    screen->delegate = delegate;
    present(screen);
    ASSERT_TRUE(tap(offerCell(*screen, 0)));
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    ASSERT_EQ(delegate->calls.size(), 1u);
    // The test still holds the screen here, so the raw pointer taken during the call can be
    // compared with a live object.
    EXPECT_EQ(delegate->calls[0].controller, screen.get());
    EXPECT_EQ(delegate->calls[0].offer->availDiscountId, "A");
    EXPECT_FALSE(delegate->calls[0].screenStillPresented);

    // Without a delegate a choice simply closes the screen.
    screen = std::make_shared<OffersViewController>();
    present(screen);
    ASSERT_TRUE(tap(offerCell(*screen, 0)));
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    EXPECT_EQ(host()->presentedViewController(), nullptr);
    // The delegate from the earlier screens still counts 1, so the choice on the screen without a
    // delegate did not reach it.
    EXPECT_EQ(delegate->calls.size(), 1u);
}

TEST_F(OffersViewControllerTest, AResultPageClosesTheScreenThenEndsThePaymentThroughTheRunControl) {
    auto volqDelegate = std::make_shared<RecordingVOLQDelegate>();
    dataHandler().volqObject = std::make_shared<VOLQ>(true);
    dataHandler().volqObject->delegate = volqDelegate;

    auto screen = showOffers();
    screen->didReachResultPage(nullptr, RedirectURLType::SuccessURL);
    // The result page only starts the dismissal. Ending the payment has to wait until the screen
    // has gone, so nothing may be counted before the clock moves.
    EXPECT_EQ(volqDelegate->calls, 0);
    advance(kTransition);
    EXPECT_EQ(host()->presentedViewController(), nullptr);
    // The count is read after a further transition's time, so the test does not fix whether the
    // call comes with the end of the dismissal or shortly after it.
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    EXPECT_EQ(volqDelegate->calls, 1);

    // Without a run-control object the screen just closes.
    dataHandler().volqObject.reset();
    screen = showOffers();
    screen->didReachResultPage(nullptr, std::nullopt);
    test_support::advance(kestrova::platform::UIViewController::animatedTransitionDuration);
    EXPECT_EQ(host()->presentedViewController(), nullptr);
    // The recorder outlives the run control that was reset above, so an unchanged count shows that
    // the second closing told it nothing.
    EXPECT_EQ(volqDelegate->calls, 1);
}

}  // namespace
}  // namespace kestrova
