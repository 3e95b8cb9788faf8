// The main object's entry points from a thread other than the main one: refused in every build,
// each with one line on standard error, and nothing of the payment changes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "KestrovaFixture.h"

namespace kestrova {
namespace {

using namespace public_test;

void offTheMainThread(const std::function<void()>& call) {
    std::thread worker(call);
    worker.join();
}

// What the call said: the network's own lines (an earlier test's exchange that fails on its
// thread while this one listens) are not the call's.
std::string saidByTheCall(const std::string& captured) {
    std::string said;
    std::size_t begin = 0;
    while (begin < captured.size()) {
        std::size_t end = captured.find('\n', begin);
        end = end == std::string::npos ? captured.size() : end + 1;
        const std::string line = captured.substr(begin, end - begin);
        if (line.rfind("Kestrova: the gateway exchange ", 0) != 0) said += line;
        begin = end;
    }
    return said;
}

TEST_F(KestrovaTest, EntryPointsRefuseACallOffTheMainThread) {
    auto kestrova = Kestrova::make(integration);
    auto customer = std::make_shared<CustomerInformation>("Rahim", "r@example.com", "Road 5",
                                                          "Dhaka", "1205", "Bangladesh", "0171");
    kestrova->setCustomerInformation(customer);
    auto other = std::make_shared<IntegrationInformation>("other", "pw", 10, "BDT", "T-2", "x");

    struct Case {
        const char* call;
        std::function<void()> offThread;
    };
    std::shared_ptr<Kestrova> madeOff;
    std::shared_ptr<CustomerInformation> readOff = customer;
    const Case cases[] = {
        {"Kestrova::make", [&] { madeOff = Kestrova::make(other); }},
        {"Kestrova::make",
         [&] { madeOff = Kestrova::make(other, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"Kestrova::setIntegrationInformation", [&] { kestrova->setIntegrationInformation(other); }},
        {"Kestrova::setCustomerInformation", [&] { kestrova->setCustomerInformation(nullptr); }},
        {"Kestrova::customerInformation", [&] { readOff = kestrova->customerInformation(); }},
        {"Kestrova::start", [&] { kestrova->start(host, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ::testing::internal::CaptureStderr();
        offTheMainThread(c.offThread);
        const std::string said = saidByTheCall(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(said, std::string("Kestrova: ") + c.call +
                            " refused: it was called off the main thread, and the library is "
                            "used on the main thread only\n");
    }
    EXPECT_FALSE(madeOff);
    EXPECT_FALSE(readOff);
    // Nothing of the payment changed, and nothing started.
    EXPECT_EQ(kestrova->integrationInformation(), integration);
    EXPECT_EQ(kestrova->customerInformation(), customer);
    RunLoop::main().advance(kTransition);
    EXPECT_FALSE(libraryNavigation());
    EXPECT_FALSE(host->presentedViewController());
    EXPECT_FALSE(volqObjectForTesting(*kestrova));

    // On the main thread the same object starts.
    kestrova->start(host, true);
    RunLoop::main().advance(kTransition);
    EXPECT_TRUE(libraryNavigation());
}

}  // namespace
}  // namespace kestrova
