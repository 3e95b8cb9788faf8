// Builds with assertions check the thread where UI state changes: a call from another thread
// fails at once, naming the call.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/foundation/Timer.h"
#include "kestrova/platform/uikit/UIView.h"
#include "kestrova/platform/uikit/UIViewController.h"

using namespace kestrova::platform;

namespace {

template <class F>
void offTheMainThread(F&& f) {
    std::thread worker(std::forward<F>(f));
    worker.join();
}

TEST(ThreadCheckDeathTest, UIStateChangesOffTheMainThreadFailWhereTheyHappen) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled out without assertions";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto view = std::make_shared<UIView>(CGRect{0, 0, 10, 10});
    auto controller = std::make_shared<UIViewController>();
    EXPECT_DEATH(offTheMainThread([&] {
                     view->setFrame({0, 0, 20, 20});
                 }),
                 "UIView::setFrame must run on the main thread");
    EXPECT_DEATH(offTheMainThread([&] { view->addSubview(std::make_shared<UIView>()); }),
                 "UIView::addSubview");
    EXPECT_DEATH(offTheMainThread([&] { (void)controller->view(); }), "UIViewController::view");
    EXPECT_DEATH(offTheMainThread([] { Timer::scheduledTimer(1, false, [](Timer&) {}); }),
                 "Timer::scheduledTimer");
    EXPECT_DEATH(offTheMainThread([] { NotificationCenter::defaultCenter().post("X"); }),
                 "default notification center");

    // On the main thread all of it runs; a center of one's own takes posts from any thread.
    view->setFrame({0, 0, 20, 20});
    (void)controller->view();
    NotificationCenter own;
    offTheMainThread([&] { own.post("X"); });
#endif
}

}  // namespace
