// How an exchange comes back: the reply is decoded off the main thread, then one step on the main
// queue hides the loader, runs exactly one continuation and releases the callbacks there, for
// success and failure alike; the network side never waits for the main thread.

#include <atomic>
#include <thread>

#include "APIRequestFixture.h"
#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/SendOTPModels.h"
#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"
#include "kestrova/records/VerifyOtpandLoginResponseModel.h"

namespace kestrova::gateway_test {
namespace {

class ReplyPathTest : public GatewayClientTest {};

// Held by both callbacks: notes the thread that lets go of the last of them.
struct ReleaseProbe {
    std::shared_ptr<std::atomic<int>> releasedOnMain = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> releasedElsewhere = std::make_shared<std::atomic<int>>(0);
    struct Token {
        std::shared_ptr<std::atomic<int>> onMain, elsewhere;
        ~Token() { ++*(kestrova::platform::isMainThread() ? onMain : elsewhere); }
    };
    std::shared_ptr<Token> token() const {
        return std::shared_ptr<Token>(new Token{releasedOnMain, releasedElsewhere});
    }
};

TEST_F(ReplyPathTest, SuccessAndEveryFailureReturnOnceThroughOneMainQueueStep) {
    struct Case {
        const char* name;
        gateway_sim::ScriptedReply reply;
        bool succeeds;
    };
    const Case cases[] = {
        {"decoded reply", {.body = R"({"status":"success","data":{"otp_sent":"1"}})"}, true},
        {"reply that does not decode", {.body = R"({"status":"success","data":""})"}, false},
        {"dropped connection", {.dropConnection = true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim().script(customerPath("send_checkout_otp"), c.reply);
        auto outcome = std::make_shared<Outcome>();
        ReleaseProbe probe;
        {
            auto token = probe.token();
            auto success = recordSuccess<SendOTPResponseModel>(outcome);
            auto failure = recordFailure(outcome);
            APIRequest::sendCheckoutOTP(
                SendOTPRequestModel("01711000000", "R", "E"),
                [success, token](std::shared_ptr<SendOTPResponseModel> r) { success(std::move(r)); },
                [failure, token](std::optional<std::string> m) { failure(std::move(m)); });
        }
        ASSERT_TRUE(test_support::runUntil([&] { return outcome->done(); }));
        // The step that ran the continuation has released both callbacks on the main thread.
        EXPECT_EQ(probe.releasedOnMain->load(), 1);
        EXPECT_EQ(probe.releasedElsewhere->load(), 0);
        EXPECT_EQ(outcome->successes, c.succeeds ? 1 : 0);
        EXPECT_EQ(outcome->failures, c.succeeds ? 0 : 1);
        EXPECT_FALSE(outcome->offMainThread);
        EXPECT_FALSE(outcome->loaderShownAtContinuation);
        EXPECT_FALSE(loaderShown());
        ASSERT_TRUE(test_support::runUntilIdle());
        EXPECT_EQ(outcome->successes + outcome->failures, 1);
    }
}

// A failure continuation that takes its time holds nothing up: the network side goes on, and
// another exchange's reply is queued meanwhile (the send and resend included, which once made the
// network side wait for their failure to run).
TEST_F(ReplyPathTest, ADecodingFailureNeverHoldsTheNetworkSideUp) {
    sim().script(customerPath("get_emi"), {.body = R"({"status":"success"})"});
    for (const char* operation : {"send_checkout_otp", "resend_checkout_otp", "verify_checkout_otp"}) {
        SCOPED_TRACE(operation);
        const std::string op = operation;
        sim().script(customerPath(op), {.body = R"({"data":""})"});
        auto outcome = std::make_shared<Outcome>();
        auto emi = std::make_shared<Outcome>();
        std::size_t queuedAtStart = 0;
        std::size_t queuedWhileFailing = 0;
        APIRequest::Failure failure = [&, outcome, emi](std::optional<std::string> message) {
            recordFailure(outcome)(std::move(message));
            queuedAtStart = queuedCountForTesting(kestrova::platform::RunLoop::main());
            APIRequest::getEMIList({}, recordSuccess<EMIListResponseModel>(emi), recordFailure(emi));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (queuedCountForTesting(kestrova::platform::RunLoop::main()) == queuedAtStart &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            queuedWhileFailing = queuedCountForTesting(kestrova::platform::RunLoop::main());
        };
        const SendOTPRequestModel send("01711000000", "R", "E");
        if (op == "send_checkout_otp") {
            APIRequest::sendCheckoutOTP(send, recordSuccess<SendOTPResponseModel>(outcome), failure);
        } else if (op == "resend_checkout_otp") {
            APIRequest::resendCheckoutOTP(send, recordSuccess<SendOTPResponseModel>(outcome), failure);
        } else {
            APIRequest::verifyCheckoutOTP(
                VerifyOTPandLoginandLogoutRequestModel("01711000000", "R", "E", "123456", "1"),
                recordSuccess<VerifyOtpandLoginResponseModel>(outcome), failure);
        }
        ASSERT_TRUE(test_support::runUntil([&] { return outcome->done() && emi->done(); }));
        EXPECT_EQ(outcome->failures, 1);
        EXPECT_GT(queuedWhileFailing, queuedAtStart);
        EXPECT_EQ(emi->successes, 1);
    }
}

}  // namespace
}  // namespace kestrova::gateway_test
