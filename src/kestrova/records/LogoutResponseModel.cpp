#include "kestrova/records/LogoutResponseModel.h"

namespace kestrova {
namespace {

// Any array, whatever its elements (nulls too), gives one empty entry per element; null gives no
// list; any other kind fails the reply.
bool decodeLogoutData(const platform::JSONValue& json, std::optional<std::vector<LogoutData>>& out,
                      std::string& error) {
    if (json.isNull()) {
        out.reset();
        return true;
    }
    if (!json.isArray()) {
        error = "expected array, found " + json.kindName();
        return false;
    }
    out = std::vector<LogoutData>(json.count());
    return true;
}

}  // namespace

void LogoutResponseModel::describe(platform::JSONFields<LogoutResponseModel>& f) {
    f.optional("status", &LogoutResponseModel::status);
    f.optional("message", &LogoutResponseModel::message);
    f.custom<std::vector<LogoutData>>("data", &LogoutResponseModel::data, &decodeLogoutData);
}

}  // namespace kestrova
