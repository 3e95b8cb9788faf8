#pragma once
// The reply of the logout ("logoff"). Its "data" list is never read; each of its elements, of
// whatever kind, becomes one empty entry, written back as {}.

#include <optional>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/JSON.h"

namespace kestrova {

// An entry carries nothing: it writes itself as an empty object.
struct LogoutData {
    static void describe(platform::JSONFields<LogoutData>&) {}
};

struct LogoutResponseModel {
    std::optional<std::string> status;
    std::optional<std::string> message;
    std::optional<std::vector<LogoutData>> data;

    static void describe(platform::JSONFields<LogoutResponseModel>& f);
};

}  // namespace kestrova
