/*
 * Checks how the instalment bank list is decoded and searched by card BIN. Most tests wrap a bank
 * array in a fixed reply envelope, decode it and query the resulting model; the look-ups give
 * either a non-empty list or no value at all. Matching is exact on whole texts, results follow the
 * reply's order, and the banks handed out are the reply's own objects. Wrongly typed values must
 * make the whole decode fail.
 */
#include <gtest/gtest.h>

#include "kestrova/records/EMIListResponseModel.h"

namespace kestrova {
namespace {

// For replies that should decode. A failure is recorded and an empty model returned, so the
// calling test carries on; the test of bad replies calls JSONDecoder directly instead.
EMIListResponseModel decode(const std::string& json) {
    auto r = kestrova::platform::JSONDecoder::decode<EMIListResponseModel>(json);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value.value_or(EMIListResponseModel{});
}

// Puts the bank array at data.data.emi, where the model reads it. The envelope reports failure at
// each level, yet the look-ups still find banks, so they do not depend on those status texts.
std::string withBanks(const std::string& banks) {
    return R"({"status":"FAIL","message":"x","data":{"status":"fail","data":{"actionStatus":"no","emi":)" +
           banks + "}}}";
}

// Reduces a look-up result to bank ids for comparison. No value becomes an empty list here, so a
// test that must tell the two apart checks the optional itself.
std::vector<std::string> banksOf(const std::optional<std::vector<std::shared_ptr<Emi>>>& banks) {
    std::vector<std::string> ids;
    for (const auto& bank : banks.value_or(std::vector<std::shared_ptr<Emi>>{})) {
        ids.push_back(bank->emiBankID.value_or("?"));
    }
    return ids;
}

TEST(EMIListResponseModel, NoBankListGivesNoValueFromEveryLookUp) {
    // The list is cut off one level deeper each time, down to an empty array. The last reply has a
    // full list under "Data", which does not count as "data" because key case matters.
    for (const char* json : {"{}", R"({"data":null})", R"({"data":{}})", R"({"data":{"data":{}}})",
                             R"({"data":{"data":{"emi":[]}}})",
                             R"({"Data":{"data":{"emi":[{"binList":["411111"]}]}}})"}) {
        const auto r = decode(json);
        EXPECT_FALSE(r.getAllBins()) << json;
        EXPECT_FALSE(r.getEmiBankNames()) << json;
        EXPECT_FALSE(r.getEmiBanks("411111")) << json;
    }
}

TEST(EMIListResponseModel, BinLookUpMatchesWholeElementsInListOrder) {
    const auto r = decode(withBanks(R"([
        {"emiBankID":"A","bankName":"Alpha","binList":["411111","411111","522222"]},
        {"emiBankID":"N","bankName":""},
        {"emiBankID":"E","binList":[]},
        {"emiBankID":"B","bankName":"Beta","binList":["411111"," 433333","ABC"]},
        {"emiBankID":"C","bankName":"Alpha","binList":["433333"]}
    ])"));

    struct Case {
        const char* bin;
        std::vector<std::string> banks;
    };
    for (const Case& c : {
             Case{"411111",
                  {"A", "B"}},  // shared BIN: both, first-listed first; A once despite two entries
             Case{"522222", {"A"}},
             Case{"433333", {"C"}},  // " 433333" of B does not match
             Case{"41111", {}},      // five digits of a six-digit BIN
             Case{"4111111", {}},    // seven
             Case{" 411111", {}},
             Case{"411111 ", {}},
             Case{"abc", {}},  // letter case counts
             Case{"", {}},
         }) {
        const auto found = r.getEmiBanks(c.bin);
        // An empty expected list in the table stands for no value; banksOf would hide the
        // difference.
        if (c.banks.empty()) {
            EXPECT_FALSE(found) << "'" << c.bin << "' must give no value, not an empty list";
        } else {
            EXPECT_EQ(banksOf(found), c.banks) << c.bin;
        }
    }

    // Every listed BIN in reply order, with repeats and the leading blank kept. The banks with a
    // missing or empty binList add nothing.
    EXPECT_EQ(r.getAllBins(), (std::vector<std::string>{"411111", "411111", "522222", "411111",
                                                        " 433333", "ABC", "433333"}));
    // Bank E has no bankName and is left out, while N's empty name is kept; Alpha appears twice
    // because two banks carry it.
    EXPECT_EQ(r.getEmiBankNames(), (std::vector<std::string>{"Alpha", "", "Beta", "Alpha"}));
}

TEST(EMIListResponseModel, LookUpsGiveNoValueWhenNothingIsListed) {
    // Banks exist here, but none has a name or a BIN, so each look-up still gives no value instead
    // of an empty list.
    const auto r = decode(withBanks(R"([{"emiBankID":"A"},{"emiBankID":"B","binList":[]}])"));
    EXPECT_FALSE(r.getAllBins());
    EXPECT_FALSE(r.getEmiBankNames());
    EXPECT_FALSE(r.getEmiBanks("411111"));
}

TEST(EMIListResponseModel, LookUpHandsOutTheReplysOwnBanksAndTenures) {
    const auto r = decode(withBanks(R"([{"emiBankID":"A","binList":["411111"],
        "emiBankTenureDesc":[{"tenure":3,"desc":"3&nbsp;Months"},{"tenure":6.0,"desc":"6"}],
        "emiBankTenureList":[{"tenure":3}],"bankLogo":"l","redirectGWPath":"p"}])"));
    const auto found = r.getEmiBanks("411111");
    ASSERT_TRUE(found);
    const auto& own = r.emiData->data->emi->at(0);
    // Compares addresses: the look-up shares the bank object held by the reply and does not copy
    // it.
    EXPECT_EQ(found->at(0).get(), own.get());

    // A bank kept by a caller outlives the reply it came from.
    std::shared_ptr<Emi> kept = found->at(0);
    std::shared_ptr<EmiBankTenureDesc> tenure = kept->emiBankTenureDesc->at(1);
    // The reply has 6.0, which is accepted as the whole number 6; a fraction such as 1.5 fails the
    // decode in the next test.
    EXPECT_EQ(tenure->tenure, 6);
    // The HTML entity stays as sent; decoding does not turn it into a blank.
    EXPECT_EQ(kept->emiBankTenureDesc->at(0)->desc, "3&nbsp;Months");
    EXPECT_EQ(kept->emiBankTenureList->at(0).tenure, 3);
    EXPECT_EQ(kept->bankLogo, "l");
    EXPECT_EQ(kept->redirectGWPath, "p");
}

TEST(EMIListResponseModel, WrongKindsFailTheWholeReply) {
    // Each entry has one value of the wrong kind, from a number as bank id to an object in place
    // of the bank array. One bad element, even a null inside a list, rejects the reply and is not
    // skipped.
    for (const char* banks : {
             R"([{"emiBankID":12}])",
             R"([{"binList":["411111",null]}])",
             R"([{"binList":[411111]}])",
             R"([{"binList":"411111"}])",
             R"([{"emiBankTenureDesc":[{"tenure":"3"}]}])",
             R"([{"emiBankTenureDesc":[{"tenure":1.5}]}])",
             R"([{"emiBankTenureDesc":[null]}])",
             R"([{"emiBankTenureList":[{"tenure":true}]}])",
             R"([null])",
             R"({})",
         }) {
        EXPECT_FALSE(
            kestrova::platform::JSONDecoder::decode<EMIListResponseModel>(withBanks(banks)).ok())
            << banks;
    }
    // Null is accepted for the tenure field itself and gives no value, unlike a null list element
    // above.
    const auto nullTenure = decode(withBanks(R"([{"emiBankTenureDesc":[{"tenure":null}]}])"));
    EXPECT_FALSE(nullTenure.emiData->data->emi->at(0)->emiBankTenureDesc->at(0)->tenure);
}

}  // namespace
}  // namespace kestrova
