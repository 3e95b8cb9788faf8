#pragma once
// The EMI list ("get_emi"): the banks that offer payment in monthly instalments, the card BINs
// they accept and their tenure choices, with the look-ups by which the card screen offers EMI.
//
// Banks and tenure choices are shared by reference: a look-up hands out the reply's own `Emi`
// objects, and the EMI picker and the card screen keep them after the look-up has returned.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/JSON.h"

namespace kestrova {

struct EmiBankTenureDesc {
    std::optional<std::int64_t> tenure;  // number of monthly instalments
    std::optional<std::string> desc;     // display text; readers remove each "&nbsp;"

    static void describe(platform::JSONFields<EmiBankTenureDesc>& f);
};

struct EmiBankTenureList {
    std::optional<std::int64_t> tenure;

    static void describe(platform::JSONFields<EmiBankTenureList>& f);
};

struct Emi {
    std::optional<std::string> emiBankID;
    std::optional<std::vector<EmiBankTenureList>> emiBankTenureList;
    std::optional<std::vector<std::shared_ptr<EmiBankTenureDesc>>> emiBankTenureDesc;
    std::optional<std::string> bankName;
    std::optional<std::vector<std::string>> binList;
    std::optional<std::string> bankLogo;
    std::optional<std::string> redirectGWPath;

    static void describe(platform::JSONFields<Emi>& f);
};

struct EMIListData {
    std::optional<std::string> actionStatus;
    std::optional<std::vector<std::shared_ptr<Emi>>> emi;
    std::optional<std::string> msgToDisplay;
    std::optional<std::string> systemMesg;

    static void describe(platform::JSONFields<EMIListData>& f);
};

struct EMIListResponseData {
    std::optional<std::string> status;
    std::optional<EMIListData> data;

    static void describe(platform::JSONFields<EMIListResponseData>& f);
};

struct EMIListResponseModel {
    std::optional<std::string> status;
    std::optional<std::string> message;
    std::optional<EMIListResponseData> emiData;  // wire key "data"

    // Every bank's BINs, bank by bank in list order, repeats kept. No value when there are none.
    std::optional<std::vector<std::string>> getAllBins() const;
    // Every present bank name in list order, empty and repeated names kept. No value when none.
    std::optional<std::vector<std::string>> getEmiBankNames() const;
    // The banks, in list order and each once, whose BIN list holds `bin` as a whole text. No value
    // (never an empty list) when none does.
    std::optional<std::vector<std::shared_ptr<Emi>>> getEmiBanks(const std::string& bin) const;

    static void describe(platform::JSONFields<EMIListResponseModel>& f);

private:
    const std::vector<std::shared_ptr<Emi>>* banks() const;
};

}  // namespace kestrova
