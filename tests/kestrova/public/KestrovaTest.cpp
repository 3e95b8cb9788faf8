// The main object: the run-mode step, the start's presentation, the observation of the result
// notification, and the end of a payment up to the host's delegate. The transaction query is
// replaced by a fake whose continuations the tests run by hand.

#include <gtest/gtest.h>

#include "KestrovaFixture.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/BundledImages.h"
#include "kestrova/core/ImageLoading.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/core/Settings.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/uikit/UIImage.h"

namespace kestrova {
namespace {

using namespace public_test;
using kestrova::platform::RunLoop;
using kestrova::platform::UIViewController;

// --- Run mode -------------------------------------------------------------------------------------

TEST_F(KestrovaTest, RunModeStepForgetsTheDeviceOnlyWhenTheModeChanges) {
    using Stored = std::optional<kestrova::platform::UserDefaults::Value>;
    struct Case {
        const char* what;
        Stored stored;
        bool flag;
        bool identifiersRemoved;
    };
    const Case cases[] = {
        {"first start, test mode", std::nullopt, true, false},
        {"first start, live", std::nullopt, false, false},
        {"same mode, test", true, true, false},
        {"same mode, live", false, false, false},
        {"test to live", true, false, true},
        {"live to test", false, true, true},
        {"stored as text YES reads true", std::string("YES"), true, false},
        {"stored as number 0 reads false", std::int64_t{0}, true, true},
    };
    auto& defaults = kestrova::platform::UserDefaults::standard();
    const std::string& key = K::UserDefaultsKey::previousRunMode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setRegistrationIdForTesting("reg-1");
        setEncryptionKeyForTesting("enc-1");
        defaults.removeObject(key);
        if (c.stored) std::visit([&](const auto& v) { defaults.set(v, key); }, *c.stored);

        auto kestrova = Kestrova::make(integration);
        kestrova->start(host, c.flag);
        RunLoop::main().advance(kTransition);

        EXPECT_EQ(!dataHandler().registrationId(), c.identifiersRemoved);
        EXPECT_EQ(!dataHandler().encryptionKey(), c.identifiersRemoved);
        // The flag is always stored, as a Boolean, and written through.
        ASSERT_TRUE(kestrova::platform::StoreWriter::shared().flush());
        ASSERT_TRUE(test_support::openAsTheNextRun(dataDir_));
        auto stored = defaults.objectForKey(key);
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, kestrova::platform::UserDefaults::Value(c.flag));
        closeLibraryScreens();
        releaseStartedMainObjectsForTesting();
    }
}

// --- Start ----------------------------------------------------------------------------------------

TEST_F(KestrovaTest, StartPresentsTheLibraryFlowFullScreen) {
    auto kestrova = Kestrova::make(integration);
    kestrova->start(host, false);

    auto navigation = libraryNavigation();
    ASSERT_TRUE(navigation);
    EXPECT_EQ(host->presentedViewController(), navigation);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_EQ(navigation->modalPresentationStyle(),
              kestrova::platform::UIModalPresentationStyle::fullScreen);
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<KestrovaSplashViewController>(
        navigation->viewControllers().front()));

    // The run-control object carries the flag and leads back to this main object.
    ASSERT_TRUE(volqObjectForTesting(*kestrova));
    EXPECT_EQ(dataHandler().volqObject, volqObjectForTesting(*kestrova));
    EXPECT_FALSE(volqObjectForTesting(*kestrova)->shouldRunInTestMode);
    EXPECT_EQ(volqObjectForTesting(*kestrova)->delegate.lock(), kestrova);

    RunLoop::main().advance(kTransition);
    EXPECT_EQ(navigation->appearanceState(), UIViewController::AppearanceState::appeared);
    EXPECT_FALSE(host->view()->window());  // full screen: the host's view has left the window
}

// A host that forgets to show its window sees nothing happen: the start says why on standard
// error, in the one place a developer looks, and says nothing when the window is shown.
TEST_F(KestrovaTest, StartOverAControllerNobodyCanSeeSaysSoOnStandardError) {
    struct Case {
        const char* where;
        bool inWindow, shown;
        const char* line;  // what standard error must hold; none: no line of the library
        bool presented;
    };
    const Case cases[] = {
        {"a shown window", true, true, nullptr, true},
        {"a window never shown", true, false,
         "Kestrova: Kestrova::start: the window of the view controller it was given is not shown: "
         "the library's screens open in it unseen",
         true},
        {"no window", false, false,
         "Kestrova: Kestrova::start: the view controller it was given is in no window: the "
         "library's screens cannot be presented over it and the payment does not start",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        auto controller = std::make_shared<UIViewController>();
        auto own = std::make_shared<kestrova::platform::UIWindow>();
        if (c.inWindow) own->setRootViewController(controller);
        if (c.shown) own->makeKeyAndVisible();
        RunLoop::main().drain();

        auto kestrova = Kestrova::make(integration);
        ::testing::internal::CaptureStderr();
        kestrova->start(controller, true);
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (c.line) {
            EXPECT_NE(said.find(std::string(c.line)), std::string::npos) << said;
            EXPECT_NE(said.find("makeKeyAndVisible()"), std::string::npos) << said;
        } else {
            EXPECT_EQ(said.find("Kestrova:"), std::string::npos) << said;
        }
        EXPECT_EQ(controller->presentedViewController() != nullptr, c.presented);

        controller->dismiss(false);
        RunLoop::main().advance(kTransition);
        resetLibraryForTesting();
    }
}

TEST_F(KestrovaTest, NullArgumentsAreRefused) {
    EXPECT_THROW(Kestrova::make(nullptr), std::invalid_argument);
    EXPECT_THROW(Kestrova::make(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                 std::invalid_argument);
    auto kestrova = Kestrova::make(integration);
    EXPECT_THROW(kestrova->setIntegrationInformation(nullptr), std::invalid_argument);
    EXPECT_EQ(kestrova->integrationInformation(), integration);
    EXPECT_THROW(kestrova->start(nullptr, true), std::invalid_argument);
    EXPECT_FALSE(libraryNavigation());
}

TEST_F(KestrovaTest, StartWhileTheLibraryIsOnScreenDoesNothing) {
    auto first = startedKestrova(/*testMode=*/true);
    auto navigation = libraryNavigation();
    auto volq = dataHandler().volqObject;
    setRegistrationIdForTesting("reg-1");

    auto second = Kestrova::make(integration);
    second->start(host, /*testMode=*/false);
    RunLoop::main().advance(kTransition);

    EXPECT_EQ(libraryNavigation(), navigation);
    EXPECT_EQ(dataHandler().volqObject, volq);
    EXPECT_FALSE(volqObjectForTesting(*second));
    EXPECT_TRUE(kestrova::platform::UserDefaults::standard().boolForKey(
        K::UserDefaultsKey::previousRunMode));
    EXPECT_EQ(dataHandler().registrationId(), "reg-1");
    EXPECT_EQ(host->presentedViewController(), navigation);

    // Once the screens have closed, a start goes ahead again.
    closeLibraryScreens();
    second->start(host, false);
    EXPECT_NE(libraryNavigation(), navigation);
    EXPECT_EQ(dataHandler().volqObject, volqObjectForTesting(*second));
}

TEST_F(KestrovaTest, ObservationBeginsOnceThePresentationHasCompleted) {
    postResultNotification();  // before any start: nobody listens
    auto kestrova = Kestrova::make(integration);
    kestrova->start(host, true);
    postResultNotification();  // still presenting
    RunLoop::main().advance(kTransition / 2);
    postResultNotification();
    EXPECT_TRUE(queries.empty());

    RunLoop::main().advance(kTransition);
    sessionOpened();
    postResultNotification();
    EXPECT_EQ(queries.size(), 1u);
}

// The splash screen's session request goes out as the screens appear; whenever the network
// answers it (a failure shows an alert, whose presentation ends the one under way at once), the
// presentation under test must still be the one that decides when observation begins.
TEST_F(KestrovaTest, ObservationWaitsForThePresentationWhileTheNetworkAnswers) {
    auto kestrova = Kestrova::make(integration);
    kestrova->start(host, true);
    sessionOpened();
    RunLoop::main().runUntil([] { return platform::URLSession::openTaskCount() == 0; }, 1);
    RunLoop::main().advance(kTransition / 2);
    postResultNotification();
    EXPECT_TRUE(queries.empty());
}

TEST_F(KestrovaTest, ObservesTheNotificationOnceHoweverOftenStarted) {
    auto kestrova = startedKestrova();
    closeLibraryScreens();
    kestrova->start(host, true);
    RunLoop::main().advance(kTransition);
    sessionOpened();
    postResultNotification();
    EXPECT_EQ(queries.size(), 1u);
}

TEST_F(KestrovaTest, RefusedPresentationKeepsNothingAlive) {
    // The host already presents something of its own, so it cannot present the library.
    host->present(std::make_shared<UIViewController>(), false);
    RunLoop::main().drain();
    std::weak_ptr<Kestrova> weak;
    {
        auto kestrova = Kestrova::make(integration);
        weak = kestrova;
        kestrova->start(host, true);
    }
    RunLoop::main().advance(kTransition);
    EXPECT_TRUE(weak.expired());
}

// --- Information objects ----------------------------------------------------------------------

TEST_F(KestrovaTest, InformationIsSharedByEveryMainObjectOfTheProcess) {
    auto emi = std::make_shared<EMIInformation>(EMIOptions::Enabled);
    auto customer = std::make_shared<CustomerInformation>("N", "E", "A", "C", "P", "BD", "017");
    auto shipment = std::make_shared<ShipmentInformation>("Courier", 1);
    auto product = std::make_shared<ProductInformation>(
        "P", "C", std::make_shared<ProductProfile>("General"));
    auto extra = std::make_shared<AdditionalInformation>("a", std::nullopt, std::nullopt, "d");
    auto first = Kestrova::make(integration, emi, customer, shipment, product, extra);
    EXPECT_EQ(dataHandler().integrationInformation, integration);
    EXPECT_EQ(first->emiInformation(), emi);
    EXPECT_EQ(first->customerInformation(), customer);
    EXPECT_EQ(first->shipmentInformation(), shipment);
    EXPECT_EQ(first->productInformation(), product);
    EXPECT_EQ(first->additionalInformation(), extra);

    // A main object made with the integration information alone leaves the other five in force.
    auto otherIntegration =
        std::make_shared<IntegrationInformation>("s2", "p2", 10, "BDT", "T-2", "x");
    auto second = Kestrova::make(otherIntegration);
    EXPECT_EQ(first->integrationInformation(), otherIntegration);
    EXPECT_EQ(second->emiInformation(), emi);
    EXPECT_EQ(second->customerInformation(), customer);
    EXPECT_EQ(second->shipmentInformation(), shipment);
    EXPECT_EQ(second->productInformation(), product);
    EXPECT_EQ(second->additionalInformation(), extra);

    // Written through one, read through the other; the objects themselves, not copies.
    second->setCustomerInformation(nullptr);
    EXPECT_FALSE(first->customerInformation());
    first->setEmiInformation(std::make_shared<EMIInformation>(EMIOptions::Disabled));
    EXPECT_EQ(second->emiInformation()->emiOption, EMIOptions::Disabled);
    product->productName = "changed";
    EXPECT_EQ(second->productInformation()->productName, "changed");

    // The six-object form writes an absent object as no value.
    Kestrova::make(integration, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(first->emiInformation());
    EXPECT_FALSE(first->productInformation());
    EXPECT_FALSE(first->additionalInformation());
}

// --- End of a payment -------------------------------------------------------------------------

// The check asks about the session this checkout opened, not the one stored under "SessionKey"
// (an earlier order's, until this checkout's reply replaced it), with the credentials as they are.
TEST_F(KestrovaTest, EndSignalQueriesWithThisCheckoutsKeyAndTheCurrentCredentials) {
    auto kestrova = startedKestrova();
    sessionOpened("SESSION-1");
    dataHandler().setSessionKey("SESSION-OF-AN-EARLIER-ORDER");
    integration->storeID = "changed-store";  // read again at the query
    integration->storePassword = "changed-secret";
    dataHandler().volqObject->transactionProcessCompleted();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].sessionKey, "SESSION-1");
    EXPECT_EQ(queries[0].storeId, "changed-store");
    EXPECT_EQ(queries[0].storePassword, "changed-secret");

    // One query per payment: a notification while it runs waits for its answer with it.
    postResultNotification();
    EXPECT_EQ(queries.size(), 1u);
}

// A session reply accepted without a key: the session is this checkout's all the same, and the
// gateway is asked with an empty key (whatever it answers reaches the host).
TEST_F(KestrovaTest, ASessionOpenedWithoutAKeyIsAskedAboutWithAnEmptyOne) {
    auto kestrova = startedKestrova();
    sessionOpened("");
    dataHandler().setSessionKey("SESSION-OF-AN-EARLIER-ORDER");
    postResultNotification();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].sessionKey, "");
}

// Before this checkout's session reply is accepted there is nothing of it to ask about: the
// notification asks nothing and ends nothing (one line tells the developer), the observation
// stays, and once the session is open the next notification asks about it.
TEST_F(KestrovaTest, BeforeThisCheckoutsSessionTheNotificationAsksNothing) {
    dataHandler().setSessionKey("SESSION-OF-AN-EARLIER-ORDER");
    auto kestrova = Kestrova::make(integration);
    kestrova->delegate = delegate;
    kestrova->start(host, true);
    RunLoop::main().advance(kTransition);
    ::testing::internal::CaptureStderr();
    postResultNotification();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(queries.empty());
    EXPECT_FALSE(uiHandler().checkingResult());
    EXPECT_EQ(printed,
              "Kestrova: the result notification came before this checkout had opened its session "
              "with the gateway: there is no payment of this checkout to ask about yet, so it was "
              "ignored [tran_id T-1]\n");
    RunLoop::main().advance(kTransition);
    EXPECT_EQ(host->presentedViewController(), libraryNavigation()) << "the screens closed";
    EXPECT_TRUE(delegate->results.empty());

    sessionOpened("SESSION-2");
    postResultNotification();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].sessionKey, "SESSION-2");
    queries[0].success(reply(R"({"status":"UNATTEMPTED","tran_id":"T-1"})"));
    RunLoop::main().advance(kTransition);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(delegate->results[0]->tran_id, "T-1");
}

TEST_F(KestrovaTest, ResultReachesTheHostAfterTheScreensHaveClosed) {
    auto kestrova = startedKestrova();
    auto navigation = libraryNavigation();
    dataHandler().volqObject->transactionProcessCompleted();
    ASSERT_EQ(queries.size(), 1u);

    queries[0].success(reply(R"({"status":"CANCELLED","tran_id":"T-1","amount":"1500.00",)"
                             R"("validated_on":"2024-01-01 10:00:00","gw_version":"4"})"));
    RunLoop::main().drain();
    EXPECT_TRUE(delegate->results.empty()) << "called before the dismissal completed";
    EXPECT_TRUE(navigation->isBeingDismissed());

    delegate->onCall = [&] {
        // By the time the host hears, the library's screens are gone.
        EXPECT_FALSE(host->presentedViewController());
        EXPECT_FALSE(navigation->presentingViewController());
    };
    RunLoop::main().advance(kTransition);
    ASSERT_EQ(delegate->results.size(), 1u);
    const auto& details = delegate->results[0];
    ASSERT_TRUE(details);
    EXPECT_EQ(details->status, "CANCELLED");  // a cancelled payment is delivered like any other
    EXPECT_EQ(details->tran_id, "T-1");
    EXPECT_EQ(details->amount, "1500.00");
    EXPECT_EQ(details->validated_on, "2024-01-01 10:00:00");
    EXPECT_EQ(details->gw_version, "4");
    EXPECT_FALSE(details->card_no);

    RunLoop::main().advance(10);
    EXPECT_EQ(delegate->results.size(), 1u);
}

TEST_F(KestrovaTest, FailedQueriesDeliverNoObject) {
    struct Case {
        const char* what;
        std::function<void(Query&)> answer;
    };
    const Case cases[] = {
        {"transport error or unreadable reply", [](Query& q) { q.failure("timed out"); }},
        {"failure without a message", [](Query& q) { q.failure(std::nullopt); }},
        {"success without a reply", [](Query& q) { q.success(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->results.clear();
        queries.clear();
        auto kestrova = startedKestrova();
        dataHandler().volqObject->transactionProcessCompleted();
        ASSERT_EQ(queries.size(), 1u);
        c.answer(queries[0]);
        RunLoop::main().advance(kTransition);
        ASSERT_EQ(delegate->results.size(), 1u);
        EXPECT_FALSE(delegate->results[0]);
        EXPECT_FALSE(host->presentedViewController());
    }
}

TEST_F(KestrovaTest, DelegateSetWhenTheScreensHaveClosedIsTheOneCalled) {
    auto kestrova = startedKestrova();
    auto replacement = std::make_shared<RecordingDelegate>();
    postResultNotification();
    ASSERT_EQ(queries.size(), 1u);
    queries[0].success(reply(R"({"status":"VALID"})"));
    RunLoop::main().advance(kTransition / 2);
    kestrova->delegate = replacement;  // swapped during the dismissal
    RunLoop::main().advance(kTransition);
    EXPECT_TRUE(delegate->results.empty());
    ASSERT_EQ(replacement->results.size(), 1u);
    EXPECT_EQ(replacement->results[0]->status, "VALID");
}

TEST_F(KestrovaTest, WithoutADelegateTheScreensStillClose) {
    auto kestrova = startedKestrova();
    kestrova->delegate.reset();
    dataHandler().volqObject->transactionProcessCompleted();
    queries[0].success(reply("{}"));
    RunLoop::main().advance(kTransition);
    EXPECT_FALSE(host->presentedViewController());
}

TEST_F(KestrovaTest, TheHostIsCalledOncePerPayment) {
    auto kestrova = startedKestrova();
    dataHandler().volqObject->transactionProcessCompleted();
    postResultNotification();
    // One query: its own tries stand for a query that is never answered (no network included).
    ASSERT_EQ(queries.size(), 1u);
    queries[0].success(reply(R"({"status":"VALID"})"));
    RunLoop::main().advance(kTransition);
    queries[0].failure("offline");  // a second answer of the same query: dropped
    RunLoop::main().advance(kTransition);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_TRUE(delegate->results[0]);

    // The payment has ended: later signals ask nothing and call nobody.
    dataHandler().volqObject->transactionProcessCompleted();
    postResultNotification();
    RunLoop::main().drain();
    EXPECT_EQ(queries.size(), 1u);
    EXPECT_EQ(delegate->results.size(), 1u);
}

TEST_F(KestrovaTest, WhateverIsShownOverTheFlowClosesWithIt) {
    auto kestrova = startedKestrova();
    auto navigation = libraryNavigation();
    auto webPage = std::make_shared<UIViewController>();
    navigation->present(webPage, true);
    RunLoop::main().advance(kTransition);
    ASSERT_EQ(navigation->presentedViewController(), webPage);

    postResultNotification();  // the result arrives while a page is shown over the flow
    // The page goes before the gateway is asked: nobody pays on it while the result is checked.
    EXPECT_TRUE(queries.empty());
    RunLoop::main().advance(kTransition);
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_EQ(host->presentedViewController(), navigation);
    ASSERT_EQ(queries.size(), 1u);
    queries[0].success(reply(R"({"status":"VALID"})"));
    RunLoop::main().advance(kTransition);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_FALSE(host->presentedViewController());
}

// --- Lifetime ---------------------------------------------------------------------------------

TEST_F(KestrovaTest, StartedObjectLivesUntilItHasCalledItsHost) {
    std::weak_ptr<Kestrova> weak = startedKestrova();  // the host keeps no reference
    ASSERT_FALSE(weak.expired());
    RunLoop::main().advance(60);  // the splash's exchange, never answered, ends in its alert
    ASSERT_FALSE(weak.expired());

    dataHandler().volqObject->transactionProcessCompleted();
    RunLoop::main().advance(kTransition);  // what is over the flow goes before the query
    ASSERT_EQ(queries.size(), 1u);
    queries[0].success(reply(R"({"status":"VALID"})"));
    queries.clear();  // the test lets go of the continuations
    RunLoop::main().advance(kTransition);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_TRUE(weak.expired());

    // Gone with it: its observation and the run-control object's way back to it.
    postResultNotification();
    dataHandler().volqObject->transactionProcessCompleted();
    EXPECT_TRUE(queries.empty());
}

TEST_F(KestrovaTest, ObjectTheHostKeepsIsStartedAgainForItsNextPayment) {
    auto kestrova = startedKestrova();
    dataHandler().volqObject->transactionProcessCompleted();
    queries[0].failure("x");
    RunLoop::main().advance(kTransition);
    postResultNotification();
    EXPECT_EQ(queries.size(), 1u);

    kestrova->start(host, true);
    RunLoop::main().advance(kTransition);
    sessionOpened();
    postResultNotification();
    ASSERT_EQ(queries.size(), 2u);
    queries[1].success(reply(R"({"status":"VALID"})"));
    RunLoop::main().advance(kTransition);
    ASSERT_EQ(delegate->results.size(), 2u);
    EXPECT_TRUE(delegate->results[1]);
}

TEST_F(KestrovaTest, OneResetPutsEveryProcessWideStateBack) {
    std::weak_ptr<Kestrova> started = startedKestrova();  // kept alive by the library
    ASSERT_FALSE(started.expired());
    ASSERT_TRUE(uiHandler().mainNavigationController);
    showCustomerForTesting(std::vector<std::shared_ptr<CardsNoData>>{});
    struct Listener : KestrovaLanguageDelegate {
        void languageChanged(Language) override {}
    };
    auto listener = std::make_shared<Listener>();
    languageHandler().addDelegate(listener);
    auto logo = bundledImage("kestrova_logo");
    ASSERT_TRUE(logo);
    imageCache().setObject(logo, "https://cdn.example.test/logo.png");
    ASSERT_TRUE(Settings::shared().setSandboxHost("https://127.0.0.1:9443"));
    Settings::shared().customerCarePhone = "0000";
    QelLoader::shared()->showLoader();

    resetLibraryForTesting();
    EXPECT_TRUE(started.expired());
    EXPECT_FALSE(uiHandler().mainNavigationController);
    EXPECT_FALSE(dataHandler().volqObject);
    EXPECT_FALSE(dataHandler().integrationInformation);
    EXPECT_FALSE(dataHandler().existingUser());
    EXPECT_FALSE(dataHandler().cardsArray());
    EXPECT_TRUE(languageHandler().delegates.empty());
    EXPECT_EQ(imageCache().object("https://cdn.example.test/logo.png"), nullptr);
    EXPECT_EQ(Settings::shared().sandboxHost(), "https://sandbox.kestrova.com");
    EXPECT_EQ(Settings::shared().customerCarePhone, "16710");
    EXPECT_FALSE(QelLoader::shared()->isAnimating);
}

// The host points the stores elsewhere while a checkout is on screen, then the customer logs in
// and the run mode changes: the checkout keeps its stores (the call is refused, with a line), and
// the next start finds each pair whole, of one customer and one mode. Once the screens are gone
// the call is taken.
TEST_F(KestrovaTest, TheDataDirectorySetDuringACheckoutLeavesItsStoresAndEveryPairWhole) {
    using test_support::Stored;
    auto& data = dataHandler();
    {
        kestrova::platform::StoreWriter::Together together;
        setUserPhoneForTesting("01711111111");
        setCustomerSessionForTesting("SESSION-OF-01711111111");
    }
    {
        kestrova::platform::StoreWriter::Together together;
        kestrova::platform::UserDefaults::standard().set(false, K::UserDefaultsKey::previousRunMode);
        setRegistrationIdForTesting("registration-live");
        setEncryptionKeyForTesting("key-live");
    }
    ASSERT_TRUE(test_support::onDiskAfterRetries());
    auto kestrova = startedKestrova(/*testMode=*/false);
    RunLoop::main().drain();

    ::testing::internal::CaptureStderr();
    kestrova::platform::DataDirectory::set(dataDir_.string());
    {
        kestrova::platform::StoreWriter::Together together;  // the customer logs in
        setUserPhoneForTesting("01799999999");
        setCustomerSessionForTesting("SESSION-OF-01799999999");
    }
    (void)data.setRunMode(true);
    ASSERT_TRUE(test_support::loadStores());  // the stores in force, whichever they are
    (void)test_support::onDiskAfterRetries();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("DataDirectory::set(\"" + dataDir_.string() + "\") refused"),
              std::string::npos)
        << log;

    closeLibraryScreens();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(test_support::openAsTheNextRun(dataDir_.string()));  // the next start
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
    const auto value = [&](Stored store, const std::string& key) {
        return test_support::storedValue(dataDir_.string(), store, key);
    };
    const auto phone = value(Stored::defaults, K::UserDefaultsKey::userPhone);
    const auto session = value(Stored::keychain, K::UserDefaultsKey::customerSession);
    EXPECT_EQ(phone, "01799999999");
    EXPECT_EQ(session, "SESSION-OF-01799999999");
    EXPECT_EQ(data.userPhone(), phone);
    EXPECT_EQ(data.customerSession(), session);
    // The live registration is forgotten with the switch to test mode, never kept beside it.
    EXPECT_EQ(value(Stored::defaults, K::UserDefaultsKey::previousRunMode), "1");
    EXPECT_FALSE(value(Stored::keychain, K::UserDefaultsKey::registrationId));
    EXPECT_FALSE(value(Stored::keychain, K::UserDefaultsKey::encryptionKey));
}

}  // namespace
}  // namespace kestrova
