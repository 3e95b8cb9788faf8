/*
 * Maps the instalment bank list to its JSON keys and answers the look-ups over it. The list lies
 * several optional levels down in the reply, so the three look-ups reach it through `banks()`,
 * walk it in order and turn an empty result into no value. A caller therefore sees no difference
 * between a missing list, an empty one and one without a match.
 */
#include "kestrova/records/EMIListResponseModel.h"

#include <algorithm>

namespace kestrova {

void EmiBankTenureDesc::describe(platform::JSONFields<EmiBankTenureDesc>& f) {
    f.optional("tenure", &EmiBankTenureDesc::tenure);
    f.optional("desc", &EmiBankTenureDesc::desc);
}

void EmiBankTenureList::describe(platform::JSONFields<EmiBankTenureList>& f) {
    f.optional("tenure", &EmiBankTenureList::tenure);
}

void Emi::describe(platform::JSONFields<Emi>& f) {
    f.optional("emiBankID", &Emi::emiBankID);
    f.optional("emiBankTenureList", &Emi::emiBankTenureList);
    f.optional("emiBankTenureDesc", &Emi::emiBankTenureDesc);
    f.optional("bankName", &Emi::bankName);
    f.optional("binList", &Emi::binList);
    f.optional("bankLogo", &Emi::bankLogo);
    f.optional("redirectGWPath", &Emi::redirectGWPath);
}

void EMIListData::describe(platform::JSONFields<EMIListData>& f) {
    f.optional("actionStatus", &EMIListData::actionStatus);
    f.optional("emi", &EMIListData::emi);
    f.optional("msgToDisplay", &EMIListData::msgToDisplay);
    f.optional("systemMesg", &EMIListData::systemMesg);
}

void EMIListResponseData::describe(platform::JSONFields<EMIListResponseData>& f) {
    f.optional("status", &EMIListResponseData::status);
    f.optional("data", &EMIListResponseData::data);
}

void EMIListResponseModel::describe(platform::JSONFields<EMIListResponseModel>& f) {
    f.optional("status", &EMIListResponseModel::status);
    f.optional("message", &EMIListResponseModel::message);
    // The one key here whose member has another name: "data" is held in `emiData`.
    f.optional("data", &EMIListResponseModel::emiData);
}

// Null when a level on the way to the list is missing; a list that is present but empty gives a
// pointer to it. The pointer leads into this object, so it must not outlive it or a change to
// `emiData`.
const std::vector<std::shared_ptr<Emi>>* EMIListResponseModel::banks() const {
    if (!emiData || !emiData->data || !emiData->data->emi) {
        return nullptr;
    }
    return &*emiData->data->emi;
}

std::optional<std::vector<std::string>> EMIListResponseModel::getAllBins() const {
    std::vector<std::string> bins;
    if (const auto* list = banks()) {
        for (const auto& bank : *list) {
            // The entries are shared pointers and can be null, so the pointer is tested before its
            // fields.
            if (bank && bank->binList) {
                bins.insert(bins.end(), bank->binList->begin(), bank->binList->end());
            }
        }
    }
    if (bins.empty()) {
        return std::nullopt;
    }
    return bins;
}

std::optional<std::vector<std::string>> EMIListResponseModel::getEmiBankNames() const {
    std::vector<std::string> names;
    if (const auto* list = banks()) {
        for (const auto& bank : *list) {
            if (bank && bank->bankName) {
                names.push_back(*bank->bankName);
            }
        }
    }
    if (names.empty()) {
        return std::nullopt;
    }
    return names;
}

std::optional<std::vector<std::shared_ptr<Emi>>> EMIListResponseModel::getEmiBanks(
    const std::string& bin) const {
    std::vector<std::shared_ptr<Emi>> found;
    if (const auto* list = banks()) {
        for (const auto& bank : *list) {
            // Whole texts are compared, not prefixes: a list holding "411111" matches "411111" but
            // not "41111". A BIN repeated within one bank's list still adds that bank once.
            if (bank && bank->binList &&
                std::find(bank->binList->begin(), bank->binList->end(), bin) !=
                    bank->binList->end()) {
                found.push_back(bank);
            }
        }
    }
    if (found.empty()) {
        return std::nullopt;
    }
    return found;
}

}  // namespace kestrova
