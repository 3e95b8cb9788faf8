/*
 * Gives tests the checkout's exchanges with a simulator that runs inside the test process. A
 * session is opened with a form of defaults that a test can override field by field, and the
 * session key in its reply is what the transaction query later asks about. Device registration
 * goes through the customer API and leaves its two values in the fixture for later requests. The
 * helpers that return a reply's JSON report a failed exchange without ending the test, and return
 * null JSON in its place.
 */
#pragma once

// A running simulator with the requests a checkout makes, spelled out as the library sends them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SimClient.h"

namespace simtest {

inline const char* kSdk = "/gwprocess/v4/sdk.php";
inline const char* kQuery = "/validator/api/merchantTransIDvalidationAPI.php";
// The operation is the last part of the path: "get_token" gives "/securepay/api.php/get_token".
inline std::string customerPath(const std::string& operation) {
    return "/securepay/api.php/" + operation;
}

// Expects every member of `object` named in `keys` to be of `kind`, and reports the first that is
// not.
inline void expectKinds(const Json& object, std::initializer_list<const char*> keys,
                        Json::value_t kind, const std::string& where) {
    // A missing key ends the check here, as a const object must not be indexed by a key it lacks.
    // A wrong kind is reported and the loop goes on. Either way the calling test continues.
    for (const char* key : keys) {
        ASSERT_TRUE(object.contains(key)) << where << " lacks " << key;
        // A whole number reads back as signed or unsigned; either is an integer on the wire.
        const bool ok = kind == Json::value_t::number_integer ? object[key].is_number_integer()
                                                              : object[key].type() == kind;
        EXPECT_TRUE(ok) << where << "." << key << " is " << object[key].type_name();
    }
}

class GatewayFixture : public ::testing::Test {
protected:
    // A derived fixture that must configure the simulator first overrides this and calls start()
    // itself.
    void SetUp() override { sim.start(); }

    Form sessionForm(const Form& extra = {}) const {
        const std::string result = sim.resultPageURL();
        Form form = {{"store_id", "kestrovatest"}, {"store_passwd", "kestrovatest@sim"},
                     {"total_amount", "1500"},     {"currency", "BDT"},
                     {"tran_id", "TXN-1"},         {"productCategory", "goods"},
                     {"success_url", result},      {"fail_url", result},
                     {"cancel_url", result},       {"lang", "en"}};
        // A field already in the form keeps its place and takes the new value: {"tran_id",
        // "TXN-2"} replaces TXN-1 and leaves ten fields. An unknown name is appended, and of a
        // name repeated in `extra` the last value wins.
        for (const auto& pair : extra) {
            // The pair, not a structured binding: clang 14 refuses a lambda that captures one.
            auto it = std::find_if(form.begin(), form.end(),
                                   [&pair](const auto& p) { return p.first == pair.first; });
            if (it != form.end()) {
                it->second = pair.second;
            } else {
                form.push_back(pair);
            }
        }
        return form;
    }

    Json openSession(const Form& extra = {}, gateway_sim::Host host = gateway_sim::Host::Sandbox) {
        // Only the exchange itself is checked, not the HTTP status or the session's own status.
        Reply r = post(sim, host, kSdk, sessionForm(extra));
        EXPECT_TRUE(r.ok);
        return r.ok ? r.json() : Json();
    }

    Json customer(const std::string& operation, const Form& form,
                  gateway_sim::Host host = gateway_sim::Host::LiveCustomer) {
        Form withLang = form;
        // Appended without a search, so `form` should not carry a "lang" of its own.
        withLang.emplace_back("lang", "en");
        Reply r = post(sim, host, customerPath(operation), withLang);
        EXPECT_TRUE(r.ok) << operation;
        EXPECT_EQ(r.status, 200) << operation;
        return r.ok ? r.json() : Json();
    }

    // A registered device, as "get_token" issues it.
    void registerDevice() {
        Json token = customer("get_token", {{"osType", "iOS"},
                                            {"deviceId", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                                            {"deviceImei", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                                            {"Model", "iPhone 15"},
                                            {"deviceManufa", "Apple"}});
        // After a failed exchange these are null, and get() throws, which ends the test.
        regId = token["data"]["reg_id"].get<std::string>();
        encKey = token["data"]["enc_key"].get<std::string>();
    }

    Json query(const std::string& sessionKey, const std::string& storeId = "kestrovatest",
               const std::string& password = "kestrovatest@sim") {
        Reply r = get(sim, gateway_sim::Host::LivePayment,
                      std::string(kQuery) + "?" +
                          formText({{"sessionkey", sessionKey},
                                    {"store_id", storeId},
                                    {"store_passwd", password},
                                    {"lang", "en"}}));
        EXPECT_TRUE(r.ok);
        return r.ok ? r.json() : Json();
    }

    gateway_sim::Simulator sim;
    // Empty until registerDevice() has run.
    std::string regId, encKey;
};

}  // namespace simtest
