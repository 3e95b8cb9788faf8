// The walking customer's actions: each looks at the screen in front, takes one step a person
// could take there, and writes it down.

#include <functional>

#include "kestrova/cards/SavedCardCells.h"
#include "kestrova/flow/PaymentWalk.h"
#include "kestrova/info/OffersViewController.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UISegmentedControl.h"
#include "kestrova/platform/uikit/UIStackView.h"
#include "kestrova/widgets/EMISelectionInputView.h"
#include "kestrova/widgets/QelOTPViews.h"
#include "support/InputDriver.h"

namespace kestrova::testing {

namespace {

// Cards the customer types: fitting the first offer (and an EMI bank), fitting the second, a VISA
// and an AMEX without either, and numbers that are not whole cards.
const char* const kTypedCards[] = {
    "4111111111111111", "5555555555554444", "4012888888881881", "378282246310005", "4111",
    "4111111111111112", "6011111111111117"};
const char* const kNames[] = {"Rahim Uddin", "Al"};

void layOut() {
    if (auto window = kestrova::platform::UIApplication::shared().keyWindow())
        window->layoutIfNeeded();
}

// A tap written down with what became of it.
std::string tapped(const test_support::TapResult& result) {
    return result.reachedTarget ? "" : " (not taken: " + result.message + ")";
}

// The CVV of a card of this brand's length, or one digit short.
std::string cvvFor(bool amex, bool right) {
    const std::string full = amex ? "1234" : "919";
    return right ? full : full.substr(0, full.size() - 1);
}

}  // namespace

std::uint64_t WalkRandom::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool PaymentWalkTest::keyboardUp() const {
    return dynamic_cast<kestrova::platform::UITextField*>(
               kestrova::platform::UIResponder::currentFirstResponder()) != nullptr;
}

std::string PaymentWalkTest::tapBesideTheFields() {
    layOut();
    // On the card form, the Remember Me words; over the saved cards, the cover that their CVV
    // field puts up while it is edited.
    auto cards = cardsPage();
    const auto target =
        cards->getVisibleView() == kWalkForm
            ? std::static_pointer_cast<kestrova::platform::UIView>(cards->llRememberMe())
            : cards->view();
    return "tap beside the fields" + tapped(test_support::tap(target));
}

bool PaymentWalkTest::putKeyboardAwayForPay(std::vector<std::string>& log) {
    if (!keyboardUp()) return true;
    log.push_back(tapBesideTheFields());
    test_support::advance(0.5);
    if (keyboardUp()) {
        problem_ = "the keyboard stayed up after a tap beside the fields";
        return false;
    }
    return true;
}

void PaymentWalkTest::closeWebPage() {
    if (auto page = webPage()) {
        (void)test_support::tap(page->butttonClose);
        test_support::advance(kTransition);
        (void)waitFor([] { return test_support::isIdle(); });
    }
}

bool PaymentWalkTest::act(WalkRandom& random, std::vector<std::string>& log) {
    auto screen = home();
    auto cards = cardsPage();
    if (!screen || !cards) {
        problem_ = "the payment screen is gone";
        return false;
    }
    layOut();
    const int tab = screen->segmentControl()->selectedSegmentIndex();
    const int view = cards->getVisibleView();
    const bool form = tab == 0 && view == kWalkForm;
    const bool list = tab == 0 && view == kWalkSavedCards;
    auto settle = [](double seconds) {
        test_support::advance(seconds);
        (void)waitFor([] { return test_support::isIdle(); });
        test_support::advance(seconds);
    };

    // The actions the screen allows now, each with its weight.
    std::vector<std::pair<int, std::function<void()>>> choices;
    auto offer = [&](int weight, std::function<void()> step) {
        choices.emplace_back(weight, std::move(step));
    };

    offer(8, [&] {
        // The cards tab holds most of what there is to do: half the tab changes go there.
        const int to = random.chance(50) ? 0 : 1 + random.below(2);
        log.push_back("tab " + std::to_string(to));
        if (!test_support::tapSegment(screen->segmentControl(), to)) log.back() += " (not taken)";
        settle(1);
    });
    std::optional<PaymentMethod> grid;
    if (tab == 1) grid = PaymentMethod::MobileBanking;
    if (tab == 2) grid = PaymentMethod::InternetBanking;
    if (tab == 0 && view == kWalkOtherCards) grid = PaymentMethod::OtherCards;
    if (grid) {
        offer(8, [&] {
            const auto& data = dataHandler();
            const auto& tiles = *grid == PaymentMethod::MobileBanking     ? data.mobileBankingGW
                                : *grid == PaymentMethod::InternetBanking ? data.internetBankingGW
                                                                          : data.otherCardsGW;
            const int count = tiles ? static_cast<int>(tiles->size()) : 0;
            if (count == 0) return;
            const int item = random.below(count);
            log.push_back("tile " + std::to_string(item) + " (" +
                          (*tiles)[static_cast<std::size_t>(item)]->name.value_or("") + ")");
            if (!pickGateway(*grid, static_cast<std::size_t>(item))) log.back() += " (not taken)";
            settle(0.5);
        });
    }
    if (tab == 0 && view == kWalkOtherCards) {
        offer(8, [&] {
            log.push_back("the other-card grid's back button" +
                          tapped(test_support::tap(cards->otherCardView()->butttonBack())));
            settle(0.5);
        });
    }
    // A tile of the other-card grid marked: the customer who then looks at the offers is the
    // one who may leave the tile behind.
    const bool otherCardTileMarked =
        tab == 0 && view == kWalkOtherCards && cards->otherCardView()->selectedIndex().has_value();
    bool failed = false;
    if (screen->btnOffer()->isEnabled()) {
        offer(otherCardTileMarked ? 20 : 5, [&] {
            log.push_back("offers button" + tapped(test_support::tap(screen->btnOffer())));
            test_support::advance(kTransition);
            const auto shown = navigation();
            if (!shown) return;
            auto list =
                std::dynamic_pointer_cast<OffersViewController>(shown->presentedViewController());
            if (!list) return;
            const int count = static_cast<int>(list->offers().size());
            layOut();
            if (count == 0 || random.chance(20)) {
                log.push_back("closes the offers" +
                              tapped(test_support::tap(list->butttonClose())));
            } else {
                const int row = random.below(count);
                log.push_back(
                    "chooses offer " + std::to_string(row) + " (" +
                    list->offers()[static_cast<std::size_t>(row)]->discountTitle.value_or("") +
                    ")");
                if (!test_support::tapRow(list->offerTableView(),
                                          kestrova::platform::IndexPath::forRow(row, 0))) {
                    log.back() += " (not taken)";
                } else if (otherCardTileMarked) {
                    ++offersOverMarkedTile_;
                }
            }
            settle(kTransition);
            // An offer with its own page may have asked the gateway first, whose answer may have
            // ended the checkout: the page and the check are looked at after this step.
            if (uiHandler().checkingResult() || webPage() || !home() || !cardsPage()) return;
            // The offer empties the card form and turns Pay off: nothing of a grid's choice stays
            // marked or on Pay and the amounts row.
            const Shown after = look();
            if (after.payEnabled) return;
            if (const auto wrong = judgePayOff(after)) {
                problem_ = "after the offer: " + *wrong;
                failed = true;
            }
        });
    }
    if (tab == 0 && view == kWalkLogin) {
        offer(6, [&] {
            log.push_back("Verify" + tapped(test_support::tap(cards->confirmBtn())));
            settle(kTransition);
            if (cards->getVisibleView() != kWalkCodePage) return;
            const auto code = sim().lastOneTimePassword(kWalkCustomer);
            if (!code) return;
            log.push_back("types the code");
            auto entry = cards->qelOTPVIEW();
            if (!keyboardUp()) {
                auto first = std::dynamic_pointer_cast<kestrova::platform::UITextField>(
                    entry->viewWithTag(1));
                if (first) (void)test_support::focus(first);
            }
            for (char digit : *code) {
                auto* box = dynamic_cast<kestrova::platform::UITextField*>(
                    kestrova::platform::UIResponder::currentFirstResponder());
                if (box) box->insertText(std::string(1, digit));
            }
            settle(kTransition);
        });
        offer(3, [&] {
            log.push_back("Skip This Step" + tapped(test_support::tap(cards->btnSkipStep())));
            settle(0.5);
        });
    }
    if (test_support::isVisible(*screen->logoutBtn())) {
        offer(3, [&] {
            log.push_back("Logout" + tapped(test_support::tap(screen->logoutBtn())));
            settle(1);
        });
    }
    if (form && test_support::isVisible(*cards->myCradsBtn())) {
        offer(3, [&] {
            log.push_back("My Cards" + tapped(test_support::tap(cards->myCradsBtn())));
            settle(1);
        });
    }
    if (form) {
        offer(6, [&] {
            log.push_back("Other Cards" + tapped(test_support::tap(cards->otherCardsBtn())));
            settle(0.5);
        });
        offer(10, [&] {
            const char* digits =
                kTypedCards[random.below(static_cast<int>(std::size(kTypedCards)))];
            log.push_back(std::string("types the card number ") + digits);
            auto field = cards->tfEnterCardNumber();
            test_support::backspace(field, static_cast<int>(field->text().size()));
            (void)test_support::typeText(field, digits);
            settle(0.5);
        });
        offer(10, [&] {
            // A whole card, as most customers type it: number, expiry, CVV and name.
            const char* digits = kTypedCards[random.below(4)];
            const bool amex = std::string(digits).starts_with("37");
            const std::string cvv = cvvFor(amex, true);
            const int month = random.below(12), year = 1 + random.below(5);
            log.push_back(std::string("fills in the card ") + digits + ", expiry rows " +
                          std::to_string(month) + ", " + std::to_string(year) + ", CVV " + cvv +
                          ", name Rahim Uddin");
            for (const auto& field :
                 {cards->tfEnterCardNumber(), cards->tfCVV(), cards->tfCardHolderName()}) {
                test_support::backspace(field, static_cast<int>(field->text().size()));
            }
            (void)test_support::typeText(cards->tfEnterCardNumber(), digits);
            settle(0.2);
            if (test_support::focus(cards->tfExpiryDate())) {
                if (auto picker = std::dynamic_pointer_cast<CardExpiryDateInputView>(
                        cards->tfExpiryDate()->inputView())) {
                    (void)test_support::pick(*picker->pickerViewMonth, month, 0);
                    (void)test_support::pick(*picker->pickerViewYear, year, 0);
                }
            }
            (void)test_support::typeText(cards->tfCVV(), cvv);
            (void)test_support::typeText(cards->tfCardHolderName(), "Rahim Uddin");
            settle(0.5);
            payLikely_ = true;
        });
        offer(6, [&] {
            const int month = random.below(12), year = 1 + random.below(5);
            log.push_back("picks the expiry rows " + std::to_string(month) + ", " +
                          std::to_string(year));
            if (!test_support::focus(cards->tfExpiryDate())) return;
            auto picker = std::dynamic_pointer_cast<CardExpiryDateInputView>(
                cards->tfExpiryDate()->inputView());
            if (!picker) return;
            (void)test_support::pick(*picker->pickerViewMonth, month, 0);
            (void)test_support::pick(*picker->pickerViewYear, year, 0);
            settle(0.2);
        });
        offer(8, [&] {
            const bool amex = cards->tfEnterCardNumber()->text().starts_with("37");
            const std::string cvv = cvvFor(amex, random.chance(85));
            log.push_back("types the CVV " + cvv);
            auto field = cards->tfCVV();
            test_support::backspace(field, static_cast<int>(field->text().size()));
            (void)test_support::typeText(field, cvv);
            settle(0.2);
        });
        offer(5, [&] {
            const char* name = kNames[random.chance(85) ? 0 : 1];
            log.push_back(std::string("types the name ") + name);
            auto field = cards->tfCardHolderName();
            test_support::backspace(field, static_cast<int>(field->text().size()));
            (void)test_support::typeText(field, name);
            settle(0.2);
        });
        auto emi =
            std::dynamic_pointer_cast<EMISelectionInputView>(cards->tfAvailEMI()->inputView());
        if (emi && cards->tfAvailEMI()->isEnabled()) {
            offer(6, [&, emi] {
                const int rows = emi->pickerViewTenure->numberOfRows(0);
                if (rows == 0) return;
                const int row = random.below(rows);
                log.push_back("picks the EMI row " + std::to_string(row) + " (" +
                              emi->pickerViewTenure->rowTitle(row, 0).value_or("") + ")");
                if (!test_support::focus(cards->tfAvailEMI())) return;
                (void)test_support::pick(*emi->pickerViewTenure, row, 0);
                settle(0.5);
            });
        }
    }
    // The saved cards (the steps run before this function returns: they may refer to these).
    const auto& saved = dataHandler().cardsArray();
    const int count = saved ? static_cast<int>(saved->size()) : 0;
    auto table = cards->tableViewSavedCard();
    // A tenure of the EMI question, or "No EMI", when the card has EMI banks.
    auto answerEmiQuestion = [&] {
        auto sheet = test_support::presentedAlert();
        if (!sheet) return;
        const auto& actions = sheet->actions();
        const auto& action =
            actions[static_cast<std::size_t>(random.below(static_cast<int>(actions.size())))];
        log.push_back("answers the EMI question with \"" + action->title().value_or("") + "\"");
        sheet->tapAction(action);
        settle(kTransition);
    };
    if (list) {
        if (count > 0) {
            offer(10, [&] {
                const int row = random.below(count);
                log.push_back("taps the saved card of row " + std::to_string(row));
                if (!test_support::tapRow(table, kestrova::platform::IndexPath::forRow(row, 0)))
                    log.back() += " (not taken)";
                settle(0.5);
                answerEmiQuestion();
            });
            offer(10, [&] {
                // A card chosen and its CVV typed at once, as most customers do.
                const int row = random.below(count);
                log.push_back("chooses the saved card of row " + std::to_string(row));
                if (!test_support::tapRow(table, kestrova::platform::IndexPath::forRow(row, 0)))
                    log.back() += " (not taken)";
                settle(0.5);
                answerEmiQuestion();
                auto cell = std::dynamic_pointer_cast<CardListTableViewCell>(
                    table->cellForRow(kestrova::platform::IndexPath::forRow(row, 0)));
                if (!cell || cell->cvvView->isHidden()) return;
                const std::string cvv = cvvFor(cell->creditCardType == "AMEX", true);
                log.push_back("types the CVV " + cvv);
                (void)test_support::typeText(cell->tfCVV, cvv);
                settle(0.5);
                payLikely_ = true;
            });
        }
        for (int row = 0; row < count; ++row) {
            auto cell = std::dynamic_pointer_cast<CardListTableViewCell>(
                table->cellForRow(kestrova::platform::IndexPath::forRow(row, 0)));
            if (!cell || cell->cvvView->isHidden()) continue;
            offer(10, [&, cell, row] {
                const bool amex = cell->creditCardType == "AMEX";
                const std::string cvv = cvvFor(amex, random.chance(85));
                log.push_back("types the CVV " + cvv + " of the saved card of row " +
                              std::to_string(row));
                (void)test_support::typeText(cell->tfCVV, cvv);
                settle(0.5);
            });
            break;
        }
        offer(3, [&, table] {
            // The last row may lie below the page: the customer puts the keyboard away (the cover
            // over the list while a CVV is typed takes every touch) and swipes to the table's end.
            if (keyboardUp()) {
                log.push_back(tapBesideTheFields());
                settle(0.5);
            }
            table->userScroll(table->maximumContentOffset());
            layOut();
            auto last = std::dynamic_pointer_cast<AnotherCardCustomCell>(
                table->cellForRow(kestrova::platform::IndexPath::forRow(count, 0)));
            test_support::TapResult result;
            result.message = "the row is not shown";
            if (last) result = test_support::tap(last->btnCell);
            log.push_back("Pay Using Another Card" + tapped(result));
            if (!result.reachedTarget) {
                problem_ = "Pay Using Another Card was out of reach at the end of the saved cards";
                failed = true;
                return;
            }
            settle(1);
        });
    }
    offer(3, [&] {
        const int to = 1 - screen->languageSegmentControl()->selectedSegmentIndex();
        log.push_back(to == 1 ? "switches to Bangla" : "switches to English");
        if (!test_support::tapSegment(screen->languageSegmentControl(), to))
            log.back() += " (not taken)";
        settle(0.2);
    });
    if (keyboardUp()) {
        offer(5, [&] {
            log.push_back(tapBesideTheFields());
            settle(0.5);
        });
    }

    int total = 0;
    for (const auto& c : choices) total += c.first;
    int pick = random.below(total);
    // With the keyboard up, a tap outside the fields may only put it away: the log says so.
    const bool keyboardWasUp = keyboardUp();
    const std::size_t first = log.size();
    for (const auto& c : choices) {
        if (pick < c.first) {
            c.second();
            break;
        }
        pick -= c.first;
    }
    if (keyboardWasUp && log.size() > first) log[first] = "(keyboard up) " + log[first];
    // A road to a payment may ask the gateway first: the customer waits for its answer.
    if (uiHandler().checkingResult() && !passTime(45, [] { return !uiHandler().checkingResult(); }))
        return false;
    // A payment page (an offer's own) is the customer's to use or close; whatever else the step
    // opened by mistake (a sheet) is closed again.
    if (webPage()) {
        ++offerPages_;
        if (!onPage(random, log)) return false;
    }
    if (checkoutOver()) return !failed;
    if (auto alert = test_support::presentedAlert()) {
        log.push_back("closes the alert \"" +
                      alert->message().value_or(alert->title().value_or("")) + "\"");
        alert->tapAction(alert->actions().back());
        settle(kTransition);
    }
    return !failed;
}

}  // namespace kestrova::testing
