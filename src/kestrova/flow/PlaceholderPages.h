#pragma once
// Stand-ins for the payment screen's pages and for the offers and support screens, until the
// real screens (CardsPaymentViewController, MobilePaymentViewController,
// NetBankingPaymentViewController, OtherCardsView, OffersViewController, SupportViewController)
// are part of the library. They do the least those screens promise the payment screen: register
// with the handlers, lay the header out, keep one selected gateway per grid with the automatic
// choice, hand over the card data, and report through the payment delegate.
//
// The payment screen makes its pages and screens only through the factory functions at the end,
// so each real screen replaces its stand-in in one line.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/core/Delegates.h"
#include "platform/uikit/UIViewController.h"

namespace kestrova {

struct DiscountList;
class KestrovaDataHandler;
class KestrovaOffersDelegate;

// Told which offer the customer picked on the stand-in offers list, after the list has closed.
// (The real offers screen brings its own `KestrovaOffersDelegate`, which the payment screen then
// adopts in place of this one.)
class PlaceholderOffersDelegate {
public:
    virtual ~PlaceholderOffersDelegate() = default;
    virtual void offersViewController(platform::UIViewController& controller,
                                      const std::shared_ptr<DiscountList>& didSelect) = 0;
};

// One grid of gateways of a kind ("mobilebanking", "internetbanking", "othercards"). Every tile
// counts as on screen.
class PlaceholderGatewayGrid {
public:
    PlaceholderGatewayGrid(std::string kind, std::optional<std::vector<Desc>> KestrovaDataHandler::*list);

    std::vector<Desc> gateways() const;
    std::optional<Desc> selected;

    std::optional<Desc> getSelectedGateway() const { return selected; }
    void clearSelection();
    void applyAutoSelection();
    // The customer taps the tile at `index` (false when there is none).
    bool select(std::size_t index);

private:
    std::string kind_;
    std::optional<std::vector<Desc>> KestrovaDataHandler::*list_;
};

class PlaceholderOtherCardsGrid : public PaymentMethodOtherCardDelegate {
public:
    PlaceholderOtherCardsGrid();
    PlaceholderGatewayGrid grid;
    std::optional<Desc> getSelectedGateway() override { return grid.getSelectedGateway(); }
    void clearSelection() override { grid.clearSelection(); }
    void applyAutoSelection() override { grid.applyAutoSelection(); }
};

class PlaceholderCardsPage : public platform::UIViewController,
                             public PaymentMethodCardDelegate,
                             public LogoutDelegate,
                             public KestrovaLanguageDelegate {
public:
    // What the card form holds; what `getCardPaymentData()` gives.
    NewCardPaymentData cardData;
    // The visible sub-view's number (6 the saved cards, 7 the other-card grid).
    int visibleView = 0;
    std::shared_ptr<PlaceholderOtherCardsGrid> otherCards = std::make_shared<PlaceholderOtherCardsGrid>();
    // The calls received, in order ("resetCvv", "resetCardInputForm", "reloadSavedCardList",
    // "didLogout", "showCardInputFromOtherCards").
    std::vector<std::string> calls;

    void viewDidLoad() override;
    NewCardPaymentData getCardPaymentData() override { return cardData; }
    void showCardInputFromOtherCards() override;
    void resetCvv() override;
    void resetCardInputForm() override;
    void reloadSavedCardList() override;
    int getVisibleView() override { return visibleView; }
    void didLogout() override;
    void languageChanged(Language language) override { (void)language; }
};

class PlaceholderMobileBankingPage : public platform::UIViewController,
                                     public PaymentMethodMobileBankingDelegate {
public:
    PlaceholderMobileBankingPage();
    PlaceholderGatewayGrid grid;
    void viewDidLoad() override;
    std::optional<Desc> getSelectedGateway() override { return grid.getSelectedGateway(); }
    void clearSelection() override { grid.clearSelection(); }
    void applyAutoSelection() override { grid.applyAutoSelection(); }
};

class PlaceholderNetBankingPage : public platform::UIViewController,
                                  public PaymentMethodInternetNetBankingDelegate {
public:
    PlaceholderNetBankingPage();
    PlaceholderGatewayGrid grid;
    void viewDidLoad() override;
    std::optional<Desc> getSelectedGateway() override { return grid.getSelectedGateway(); }
    void clearSelection() override { grid.clearSelection(); }
    void applyAutoSelection() override { grid.applyAutoSelection(); }
};

// The selected saved card of the card page's list.
class PlaceholderSavedCard : public PaymentMehodSavedCardDelegate {
public:
    SavedCardPaymentData data;
    int resets = 0;
    SavedCardPaymentData savedCardPaymentData() override { return data; }
    void resetSavedCardSelection() override;
};

// The offers list: picking a row closes the screen and then tells the delegate.
class PlaceholderOffersScreen : public platform::UIViewController {
public:
    std::weak_ptr<PlaceholderOffersDelegate> delegate;
    std::vector<std::shared_ptr<DiscountList>> offers() const;
    // The customer picks row `index` (false when there is none).
    bool pick(std::size_t index);
};

class PlaceholderSupportScreen : public platform::UIViewController {
public:
    void close() { dismiss(true); }
};

// ---- The factory functions the payment screen uses ----
std::shared_ptr<platform::UIViewController> makeCardsPage();
std::shared_ptr<platform::UIViewController> makeMobileBankingPage();
std::shared_ptr<platform::UIViewController> makeNetBankingPage();
std::shared_ptr<platform::UIViewController> makeOffersScreen(
    std::weak_ptr<KestrovaOffersDelegate> delegate);
std::shared_ptr<platform::UIViewController> makeSupportScreen();

}  // namespace kestrova
