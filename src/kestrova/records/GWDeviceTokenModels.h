#pragma once
// The device-token exchange ("get_token" on the customer service): the device describes itself
// and receives the two identifiers that every later customer-service request sends back.

#include <optional>
#include <string>

#include "kestrova/platform/foundation/JSON.h"
#include "kestrova/records/RequestPairs.h"

namespace kestrova {

struct GWDeviceTokenRequestModel {
    std::string osType;
    std::string deviceID;
    std::string deviceIMEI;
    std::string model;
    std::string deviceManuFac;

    // Made empty to be read from JSON.
    GWDeviceTokenRequestModel() = default;
    GWDeviceTokenRequestModel(std::string osType, std::string deviceID, std::string deviceIMEI,
                              std::string model, std::string deviceManuFac);

    // This device: "iOS", the platform's identifier for vendor (read twice, the empty text when
    // there is none), the device's model name (`UIDevice.modelName`) and "Apple".
    static GWDeviceTokenRequestModel forThisDevice();

    // The key table; reading needs all five keys as texts.
    static void describe(platform::JSONFields<GWDeviceTokenRequestModel>& f);

    // Always exactly "osType", "deviceId", "deviceImei", "Model" and "deviceManufa", empty texts
    // included.
    RequestPairs wirePairs() const;
};

// The reply's data object. Both identifiers are required: a reply whose data object lacks either
// (or holds something other than a text) fails as a whole.
struct GWDeviceData {
    std::string regId;
    std::string encKey;

    static void describe(platform::JSONFields<GWDeviceData>& f);
};

struct GWDeviceTokenResponseModel {
    std::optional<std::string> Status;
    std::optional<std::string> Message;
    std::optional<GWDeviceData> gwDeviceData;

    static void describe(platform::JSONFields<GWDeviceTokenResponseModel>& f);
};

}  // namespace kestrova
