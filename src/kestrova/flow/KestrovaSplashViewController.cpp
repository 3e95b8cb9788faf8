#include "kestrova/flow/KestrovaSplashViewController.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrova/core/ImagePrefetch.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Texts.h"
#include "kestrova/core/Util.h"
#include "kestrova/flow/KestrovaHomeViewController.h"
#include "kestrova/gateway/APIRequest.h"
#include "kestrova/gateways/GatewayGrid.h"
#include "kestrova/host/KestrovaInitializerDataModel.h"
#include "kestrova/host/VOLQ.h"
#include "kestrova/platform/foundation/DispatchQueue.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UINavigationController.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/GWDeviceTokenModels.h"
#include "kestrova/records/GWProcessRequestModel.h"
#include "kestrova/records/LoginStatusResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"

namespace kestrova {

namespace {

// How long a start waits for the stores' values: far beyond a slow phone's flash (a first read
// seconds late), and short of a customer giving up on the splash screen.
constexpr double kStoresPatience = 10;

// The pairs of the EMI-list and offers-list requests.
RequestPairs listRequestPairs() {
    const KestrovaDataHandler& data = dataHandler();
    return {{"session_id", data.loginSessionId().value_or("")},
            {"reg_id", data.registrationId().value_or("")},
            {"enc_key", data.encryptionKey().value_or("")}};
}

bool isAccepted(const GWProcessResponseModel& reply) {
    return reply.status && platform::lowercased(*reply.status) == "success";
}

std::optional<CardsNoDataList> cardsOf(const VerifyLoginSessionResponseModel& reply) {
    if (reply.data && reply.data->data) return reply.data->data->cardNos;
    return std::nullopt;
}

// The gateways of `type` in the session reply, each an entry of the reply itself.
GatewayEntries gatewaysOfType(const std::shared_ptr<const GWProcessResponseModel>& reply,
                              GatewayType type) {
    const auto isOfType = [name = rawValue(type)](const Desc& entry) {
        return entry.type && *entry.type == name;
    };
    GatewayEntries out;
    out.reserve(static_cast<std::size_t>(
        std::count_if(reply->desc->begin(), reply->desc->end(), isOfType)));
    for (const Desc& entry : *reply->desc) {
        if (isOfType(entry)) out.emplace_back(reply, &entry);
    }
    return out;
}

// The logos the payment screen shows first: the store's, then the tiles that the grids of mobile
// and internet banking show before they are scrolled (the other cards' grid opens later, from a
// button), each grid in its own order.
std::vector<std::string> firstLogos(const GWProcessResponseModel& reply) {
    std::vector<std::string> logos;
    if (reply.storeLogo) logos.push_back(*reply.storeLogo);
    if (!reply.desc) return logos;
    const std::size_t shown = gatewayTilesShownUnscrolled();
    for (const GatewayType kind : {GatewayType::MobileBanking, GatewayType::InternetBanking}) {
        const std::string_view name = rawValue(kind);
        std::size_t tiles = 0;
        for (const Desc& entry : *reply.desc) {
            if (tiles == shown) break;
            if (!entry.type || *entry.type != name) continue;
            ++tiles;
            if (entry.logo) logos.emplace_back(*entry.logo);
        }
    }
    return logos;
}

}  // namespace

KestrovaSplashViewController::KestrovaSplashViewController()
    : logoImageView(std::make_shared<platform::UIImageView>()),
      waitTextLabel(std::make_shared<platform::UILabel>()) {
    logoImageView->setContentMode(platform::UIView::ContentMode::scaleAspectFit);
    logoImageView->setClipsToBounds(true);
    setImageFromBundle(*logoImageView, "kestrova_logo");
    waitTextLabel->setTextColor(platform::UIColor::blue());
    waitTextLabel->setFont(K::UI::font(K::UI::FontStyle::thin, 12));
}

KestrovaSplashViewController::~KestrovaSplashViewController() = default;

platform::CGRect KestrovaSplashViewController::viewBounds() { return view()->bounds(); }

void KestrovaSplashViewController::viewDidLoad() {
    platform::UIViewController::viewDidLoad();
    auto self = sharedAs<KestrovaSplashViewController>();
    waitForStores([self] {
        self->setLanguageTexts();
        self->initiatePaymentSession([self](GWProcessResponseModel reply) {
            // The decoded reply itself (it carries every gateway of the session) serves every
            // step, and the payment screen keeps it: at 10,000 gateways each copy costs megabytes.
            auto response = std::make_shared<const GWProcessResponseModel>(std::move(reply));
            // The next exchange goes to the session first, then the logos: their connections'
            // set-up does not come before it. A next step that ended the chain at once fetches
            // none.
            self->registerDeviceOrCheckLogin(*response, [self, response] {
                self->loadEMIList(*response, [self, response] {
                    self->loadOfferList(*response,
                                        [self, response] { self->openHomeScreen(response); });
                });
            });
            if (!self->chainFailed_)
                self->logos_ = std::make_shared<ImagePrefetch>(firstLogos(*response));
        });
    });
}

void KestrovaSplashViewController::waitForStores(Completion then) {
    std::weak_ptr<KestrovaSplashViewController> weak = sharedAs<KestrovaSplashViewController>();
    platform::RunLoop& loop = platform::RunLoop::main();
    // Stores not read by the bound (another process's lock, a disk that fails or does not answer)
    // cost the customer what they hold and what this checkout would keep, never the payment: the
    // checkout goes on from memory, the store writer saying so on one line.
    const auto bound = loop.schedule(loop.now() + kStoresPatience, [weak] {
        if (auto self = weak.lock(); !self || !self->isShown()) return;  // nobody waits
        char waited[32];
        std::snprintf(waited, sizeof waited, "%.0f s", kStoresPatience);
        platform::StoreWriter::shared().goOnWithoutLoad(waited);
    });
    platform::StoreWriter::shared().whenLoaded([then = std::move(then), weak, bound] {
        platform::RunLoop::main().cancel(bound);
        auto self = weak.lock();
        if (self && self->isShown()) then();
    });
}

void KestrovaSplashViewController::failChain() {
    // A start that fails fetches nothing more.
    chainFailed_ = true;
    logos_.reset();
    auto self = sharedAs<KestrovaSplashViewController>();
    platform::DispatchQueue::main().async([self] {
        if (self->isShown()) Util::showErrorAlert(std::nullopt, *self);
    });
}

bool KestrovaSplashViewController::isShown() const {
    const auto root = viewIfLoaded();
    return root && root->window();
}

// ---- The chain -------------------------------------------------------------------------------

void KestrovaSplashViewController::initiatePaymentSession(
    std::function<void(GWProcessResponseModel)> completion) {
    KestrovaDataHandler& data = dataHandler();
    // A host may clear the integration information before the start; without it no session can
    // be asked for, so the chain ends as on any other failure.
    if (!data.integrationInformation) {
        failChain();
        return;
    }
    const GWProcessRequestModel request = GWProcessRequestModel::make(
        *data.integrationInformation, data.emiInformation, data.customerInformation,
        data.shipmentInformation, data.productInformation, data.additionalInformation);
    // An amount that is not a finite number has no written form, and the exchange would send a
    // request without the store or the amount: nothing is sent, and the chain fails here.
    if (!request.hasFiniteAmounts()) {
        failChain();
        return;
    }
    auto self = sharedAs<KestrovaSplashViewController>();
    // The session belongs to the start that asked for it.
    std::weak_ptr<VOLQ> start = data.volqObject;
    // The gateway opens the session, and starts its clock, somewhere between this request and
    // its reply: counted from the request, the payment screen's countdown never shows more time
    // than the gateway gives.
    sessionAskedAt_ = platform::RunLoop::main().now();
    APIRequest::initiateSession(
        request,
        [self, start, completion = std::move(completion)](GWProcessResponseModel reply) {
            if (!self->isShown()) return;
            if (!isAccepted(reply)) {
                // The customer sees the general alert and the host nothing; the gateway client
                // has told the developer the gateway's own reason.
                self->failChain();
                return;
            }
            KestrovaDataHandler& data = dataHandler();
            if (auto volq = start.lock()) volq->sessionKey = reply.sessionkey.value_or("");
            data.setSessionKey(reply.sessionkey);
            data.setLoginSessionId(reply.loginTransSession);
            uiHandler().colorStore.applyTheme(reply);
            completion(std::move(reply));
        },
        [self](std::optional<std::string>) { self->failChain(); });
}

void KestrovaSplashViewController::registerDeviceOrCheckLogin(const GWProcessResponseModel& response,
                                                              Completion completion) {
    const KestrovaDataHandler& data = dataHandler();
    if (!data.registrationId() || !data.encryptionKey()) {
        requestDeviceToken(response, std::move(completion));
    } else {
        checkLoginStatus(response, std::move(completion));
    }
}

void KestrovaSplashViewController::requestDeviceToken(const GWProcessResponseModel& response,
                                                      Completion completion) {
    (void)response;
    auto self = sharedAs<KestrovaSplashViewController>();
    APIRequest::getDeviceToken(
        GWDeviceTokenRequestModel::forThisDevice(),
        [self, completion = std::move(completion)](std::shared_ptr<GWDeviceTokenResponseModel> reply) {
            if (!self->isShown()) return;
            KestrovaDataHandler& data = dataHandler();
            const GWDeviceData* device =
                reply && reply->gwDeviceData ? &*reply->gwDeviceData : nullptr;
            // Both halves or neither: a registration the device cannot keep is of no use to the
            // steps that follow (the store has said why), and the chain ends as on any failure.
            if (!data.storeRegistration(device ? std::optional(device->regId) : std::nullopt,
                                        device ? std::optional(device->encKey) : std::nullopt)) {
                self->failChain();
                return;
            }
            completion();
        },
        [self](std::optional<std::string>) { self->failChain(); });
}

void KestrovaSplashViewController::checkLoginStatus(const GWProcessResponseModel& response,
                                                    Completion completion) {
    KestrovaDataHandler& data = dataHandler();
    const std::optional<std::string> customerSession = data.customerSession();
    if (!customerSession || response.customerMobile != data.userPhone()) {
        data.setCustomer(std::nullopt);
        completion();
        return;
    }
    // Offline, the exchange would show an alert that only closes itself and leave the customer on
    // this screen with no way out; end the chain like every other step instead.
    if (!Util::isConnectedToNetwork()) {
        logos_.reset();
        APIRequest::showNoInternetMessage();
        return;
    }
    VerifyOTPandLoginandLogoutRequestModel request(data.registrationId().value_or(""),
                                                   data.encryptionKey().value_or(""),
                                                   *customerSession, "1");
    auto self = sharedAs<KestrovaSplashViewController>();
    APIRequest::checkLoginStatus(
        request,
        [self, completion, session = *customerSession](
            std::shared_ptr<VerifyLoginSessionResponseModel> reply) {
            if (!self->isShown()) return;
            // The gateway's "SUCCESS", in whatever letter case it writes it: the stored login is
            // the customer this checkout shows, for as long as the stores hold it.
            if (reply && reply->status && platform::uppercased(*reply->status) == "SUCCESS") {
                dataHandler().setCustomer(CheckoutCustomer{
                    .session = session, .kept = true, .verifyLoginSession = reply,
                    .verifyCustomerResponse = nullptr, .cards = cardsOf(*reply)});
            } else {
                dataHandler().setCustomer(std::nullopt);
            }
            // Not confirmed, the customer pays as a guest in this checkout (and may log in
            // again). The login itself was dropped only if the gateway said that it no longer
            // knows it (the gateway client did that, as a logout would); any other answer, such
            // as a maintenance reply, proves nothing and the login is kept for a later start.
            completion();
        },
        [self, completion](std::optional<std::string>) {
            if (!self->isShown()) return;
            // The gateway could not be asked (a transport fault, a time-out, a reply that cannot
            // be read): that proves nothing about the login, which stays stored. The start goes
            // on, the customer as a guest here, as any guest's start would.
            dataHandler().setCustomer(std::nullopt);
            completion();
        });
}

void KestrovaSplashViewController::loadEMIList(const GWProcessResponseModel& response,
                                               Completion completion) {
    if (response.emiStatus != 1) {
        completion();
        return;
    }
    auto self = sharedAs<KestrovaSplashViewController>();
    APIRequest::getEMIList(
        listRequestPairs(),
        [self, completion = std::move(completion)](std::shared_ptr<EMIListResponseModel> reply) {
            if (!self->isShown()) return;
            dataHandler().availableEMIResponse = std::move(reply);
            completion();
        },
        [self](std::optional<std::string>) { self->failChain(); });
}

void KestrovaSplashViewController::loadOfferList(const GWProcessResponseModel& response,
                                                 Completion completion) {
    if (response.offerStatus != 1) {
        completion();
        return;
    }
    auto self = sharedAs<KestrovaSplashViewController>();
    APIRequest::getOfferList(
        listRequestPairs(),
        [self, completion = std::move(completion)](std::shared_ptr<OffersListResponseModel> reply) {
            if (!self->isShown()) return;
            KestrovaDataHandler& data = dataHandler();
            data.offerListResponse = std::move(reply);
            if (const auto cards = data.cardsArray()) paymentHandler().updateEligibleOffers(*cards);
            completion();
        },
        [self](std::optional<std::string>) { self->failChain(); });
}

void KestrovaSplashViewController::openHomeScreen(
    std::shared_ptr<const GWProcessResponseModel> response) {
    KestrovaDataHandler& data = dataHandler();
    data.gwProcessResponse = std::move(response);
    const auto& reply = data.gwProcessResponse;
    if (reply->desc && !reply->desc->empty()) {
        data.mobileBankingGW = gatewaysOfType(reply, GatewayType::MobileBanking);
        data.internetBankingGW = gatewaysOfType(reply, GatewayType::InternetBanking);
        data.otherCardsGW = gatewaysOfType(reply, GatewayType::OtherCards);
    }
    if (auto navigation = navigationController()) {
        auto home = std::make_shared<KestrovaHomeViewController>();
        home->sessionOpenedAt = sessionAskedAt_;
        home->logoPrefetch = std::move(logos_);
        navigation->show(home);
    }
}

// ---- Texts, layout, appearance ---------------------------------------------------------------

void KestrovaSplashViewController::languageChanged(Language language) {
    (void)language;
    setLanguageTexts();
}

void KestrovaSplashViewController::setLanguageTexts() {
    waitTextLabel->setText(localized(pleaseWaitText));
}

void KestrovaSplashViewController::viewDidLayoutSubviews() {
    platform::UIViewController::viewDidLayoutSubviews();
    const platform::CGRect bounds = viewBounds();
    const double W = bounds.width();
    const auto& root = view();
    const platform::CGPoint centre = root->center();

    logoImageView->setFrame({0, 0, W / 2, Util::height(W / 2)});
    logoImageView->setCenter(centre);

    waitTextLabel->sizeToFit();
    waitTextLabel->setCenter({centre.x, waitTextLabel->center().y});
    platform::CGRect label = waitTextLabel->frame();
    label.origin.y = root->frame().maxY() - label.height() - K::UI::bottomSafeAreaInset() - 10;
    waitTextLabel->setFrame(label);
    root->layoutIfNeeded();
}

void KestrovaSplashViewController::viewWillAppear(bool animated) {
    platform::UIViewController::viewWillAppear(animated);
    const auto& root = view();
    root->setBackgroundColor(platform::UIColor::white());
    root->addSubview(logoImageView);
    root->addSubview(waitTextLabel);
    logoImageView->setAlpha(1.0);
    auto logo = logoImageView;
    platform::UIView::animate(
        1.0, 0.5,
        platform::UIViewAnimationOptions::repeat | platform::UIViewAnimationOptions::autoreverse,
        [logo] { logo->setAlpha(0.3); });
}

void KestrovaSplashViewController::viewDidDisappear(bool animated) {
    platform::UIViewController::viewDidDisappear(animated);
    // The screens closed during the start (the push has handed the logos on before).
    logos_.reset();
}

platform::UIInterfaceOrientationMask KestrovaSplashViewController::supportedInterfaceOrientations()
    const {
    return platform::UIInterfaceOrientationMask::portrait;
}

}  // namespace kestrova
