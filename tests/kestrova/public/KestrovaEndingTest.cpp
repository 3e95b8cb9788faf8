// The main object's payments that end without a result (the library's screens closed by the error
// alert, the close button or the time-out, or by the host): the object stops observing and lets go,
// and no later payment's result reaches its host.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "KestrovaFixture.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Util.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "support/StoredValues.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/uikit/UIAlertController.h"
#include "kestrova/platform/uikit/UINavigationController.h"

namespace kestrova {
namespace {

using namespace public_test;
using kestrova::platform::RunLoop;

// Shows the error alert over the library's screens and taps its button.
void closeThroughTheErrorAlert(kestrova::platform::UINavigationController& navigation) {
    Util::showErrorAlert("x", navigation);
    RunLoop::main().advance(kTransition);
    auto alert = std::dynamic_pointer_cast<kestrova::platform::UIAlertController>(
        navigation.presentedViewController());
    ASSERT_TRUE(alert);
    alert->tapAction(*alert->actions()[0]->title());
    RunLoop::main().advance(kTransition);
    RunLoop::main().advance(kTransition);
}

TEST_F(KestrovaTest, ScreensClosedWithoutAResultReleaseTheObjectAndItsObservation) {
    std::weak_ptr<Kestrova> first = startedKestrova();  // the host keeps no reference
    closeThroughTheErrorAlert(*libraryNavigation());
    EXPECT_FALSE(host->presentedViewController());
    EXPECT_TRUE(first.expired());

    // The next payment's result goes to the next payment's host alone.
    auto secondHost = std::make_shared<RecordingDelegate>();
    auto second = Kestrova::make(integration);
    second->delegate = secondHost;
    second->start(host, true);
    RunLoop::main().advance(kTransition);
    sessionOpened();
    postResultNotification();
    ASSERT_EQ(queries.size(), 1u);
    queries[0].success(reply(R"({"status":"VALID"})"));
    RunLoop::main().advance(kTransition);
    EXPECT_TRUE(delegate->results.empty());
    ASSERT_EQ(secondHost->results.size(), 1u);
}

TEST_F(KestrovaTest, ObjectTheHostKeepsIgnoresSignalsAfterItsScreensClosedWithoutAResult) {
    auto& center = kestrova::platform::NotificationCenter::defaultCenter();
    const std::size_t observersBefore = observerCountForTesting(center);
    auto kestrova = startedKestrova();
    ASSERT_EQ(observerCountForTesting(center), observersBefore + 1);
    auto volq = volqObjectForTesting(*kestrova);
    closeThroughTheErrorAlert(*libraryNavigation());
    postResultNotification();
    volq->transactionProcessCompleted();
    RunLoop::main().drain();
    EXPECT_TRUE(queries.empty());
    EXPECT_TRUE(delegate->results.empty());
    EXPECT_EQ(observerCountForTesting(center), observersBefore);
}

TEST_F(KestrovaTest, ClosedBeforeThePresentationCompletedNeverObserves) {
    auto kestrova = Kestrova::make(integration);
    kestrova->delegate = delegate;
    kestrova->start(host, true);
    uiHandler().closeLibraryWithoutResult();  // e.g. a start-up error at once
    RunLoop::main().advance(kTransition);
    RunLoop::main().advance(kTransition);
    postResultNotification();
    EXPECT_TRUE(queries.empty());
}

// A payment whose screens went without the library's own closing (the host dismissed them) ends
// when the next one starts: its host never hears of the next payment.
TEST_F(KestrovaTest, NextStartEndsAnUnfinishedEarlierPayment) {
    std::weak_ptr<Kestrova> first = startedKestrova();
    closeLibraryScreens();
    ASSERT_FALSE(first.expired());

    auto secondHost = std::make_shared<RecordingDelegate>();
    auto second = Kestrova::make(integration);
    second->delegate = secondHost;
    second->start(host, true);
    RunLoop::main().advance(kTransition);
    EXPECT_TRUE(first.expired());
    sessionOpened();
    postResultNotification();
    ASSERT_EQ(queries.size(), 1u);
    queries[0].success(reply(R"({"status":"VALID"})"));
    RunLoop::main().advance(kTransition);
    EXPECT_TRUE(delegate->results.empty());
    EXPECT_EQ(secondHost->results.size(), 1u);
}

// The stores write off the main thread; a payment's end waits for them, with or without a result.
TEST_F(KestrovaTest, WhatAPaymentStoredIsOnDiskWhenItEnds) {
    const auto storedDefaults = [&] {
        std::string all;
        for (const auto& [key, value] :
             test_support::storedValues(dataDir_.string(), test_support::Stored::defaults)) {
            all += key + "=" + value + "\n";
        }
        return all;
    };
    auto kestrova = startedKestrova();
    dataHandler().setSessionKey("session-with-result");
    std::string onDiskWhenCalled;
    delegate->onCall = [&] { onDiskWhenCalled = storedDefaults(); };
    dataHandler().volqObject->transactionProcessCompleted();
    ASSERT_EQ(queries.size(), 1u);
    queries[0].success(reply(R"({"status":"VALID"})"));
    RunLoop::main().advance(kTransition);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_NE(onDiskWhenCalled.find("session-with-result"), std::string::npos);

    auto second = startedKestrova();
    dataHandler().setSessionKey("session-without-result");
    closeThroughTheErrorAlert(*libraryNavigation());
    EXPECT_NE(storedDefaults().find("session-without-result"), std::string::npos);
}

}  // namespace
}  // namespace kestrova
