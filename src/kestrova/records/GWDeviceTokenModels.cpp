/*
 * Builds the device-token request and maps it and its reply to JSON. `forThisDevice()` gathers the
 * device's values, and `wirePairs()` writes them through the key table. The request's keys are
 * required while the reply's outer ones are optional, so a reply without a data object can still
 * be read and its status and message shown.
 */
#include "kestrova/records/GWDeviceTokenModels.h"

#include <utility>

#include "kestrova/platform/uikit/UIDevice.h"
#include "kestrova/records/DeviceModelName.h"

namespace kestrova {

GWDeviceTokenRequestModel::GWDeviceTokenRequestModel(std::string osType, std::string deviceID,
                                                     std::string deviceIMEI, std::string model,
                                                     std::string deviceManuFac)
    : osType(std::move(osType)),
      deviceID(std::move(deviceID)),
      deviceIMEI(std::move(deviceIMEI)),
      model(std::move(model)),
      deviceManuFac(std::move(deviceManuFac)) {}

GWDeviceTokenRequestModel GWDeviceTokenRequestModel::forThisDevice() {
    // Two separate reads, as the device id and the "IMEI" are two values to the service.
    std::string deviceID = platform::UIDevice::current().identifierForVendor().value_or("");
    std::string deviceIMEI = platform::UIDevice::current().identifierForVendor().value_or("");
    // The model name comes from the process-wide cache, so the first call may have to work it out.
    return GWDeviceTokenRequestModel("iOS", std::move(deviceID), std::move(deviceIMEI),
                                     deviceModelName(), "Apple");
}

void GWDeviceTokenRequestModel::describe(platform::JSONFields<GWDeviceTokenRequestModel>& f) {
    using R = GWDeviceTokenRequestModel;
    f.required("osType", &R::osType);
    f.required("deviceId", &R::deviceID);
    // The wire spellings differ from the member names here and in the next two keys; the service's
    // spelling is the one to keep.
    f.required("deviceImei", &R::deviceIMEI);
    f.required("Model", &R::model);
    f.required("deviceManufa", &R::deviceManuFac);
}

RequestPairs GWDeviceTokenRequestModel::wirePairs() const {
    // Texts alone always have a JSON form.
    return wire::pairsOf(*this).value_or(RequestPairs{});
}

// Being required, both identifiers can be used without a test once the data object is present.
void GWDeviceData::describe(platform::JSONFields<GWDeviceData>& f) {
    f.required("reg_id", &GWDeviceData::regId);
    f.required("enc_key", &GWDeviceData::encKey);
}

void GWDeviceTokenResponseModel::describe(platform::JSONFields<GWDeviceTokenResponseModel>& f) {
    using R = GWDeviceTokenResponseModel;
    f.optional("status", &R::Status);
    f.optional("message", &R::Message);
    f.optional("data", &R::gwDeviceData);
}

}  // namespace kestrova
