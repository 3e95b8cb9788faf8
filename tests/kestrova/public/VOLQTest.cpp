// The run-control object: its flag and its relay of the end signal.

#include <gtest/gtest.h>

#include "kestrova/host/VOLQ.h"

namespace kestrova {
namespace {

struct CountingDelegate : VOLQDelegate {
    int calls = 0;
    void transactionProcessCompleted() override { ++calls; }
};

TEST(VOLQ, KeepsItsFlag) {
    EXPECT_FALSE(VOLQ(false).shouldRunInTestMode);
    EXPECT_TRUE(VOLQ(true).shouldRunInTestMode);
}

TEST(VOLQ, RelaysEachEndSignalOnce) {
    VOLQ volq(true);
    volq.transactionProcessCompleted();  // no delegate: nothing happens

    auto delegate = std::make_shared<CountingDelegate>();
    volq.delegate = delegate;
    volq.transactionProcessCompleted();
    EXPECT_EQ(delegate->calls, 1);
    volq.transactionProcessCompleted();
    EXPECT_EQ(delegate->calls, 2);

    delegate.reset();  // a delegate that is gone is not called
    volq.transactionProcessCompleted();
}

}  // namespace
}  // namespace kestrova
