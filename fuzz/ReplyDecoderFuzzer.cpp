// Every reply decoder (and every request decoder) on the same bytes: a reply either fails with a
// message or decodes, and a decoded record writes itself back to JSON that decodes to a record
// that writes the same text again.
//
// Most mutated inputs are not JSON at all. Every decoder reads its bytes with the same strict
// parser, so such an input fails all of them in the same place: one decoder shows that it fails
// with a message, and the other twenty-six parses of it (each allocating its own document and key
// table under AddressSanitizer) would only slow the search down.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "kestrova/gateway/APIRequest.h"
#include "kestrova/records/CardDeleteModels.h"
#include "kestrova/records/CardPaymentResponseModel.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/GWDeviceTokenModels.h"
#include "kestrova/records/GWProcessRequestModel.h"
#include "kestrova/records/GWProcessResponseModel.h"
#include "kestrova/records/LoginStatusResponseModel.h"
#include "kestrova/records/LogoutResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "kestrova/records/PayWithCardOrSavedCardRequestModel.h"
#include "kestrova/records/SendOTPModels.h"
#include "kestrova/records/TransactionQueryBySessionModels.h"
#include "kestrova/records/VerifyOTPandLoginandLogoutRequestModel.h"
#include "kestrova/records/VerifyOtpandLoginResponseModel.h"
#include "platform/foundation/JSONEncoder.h"

namespace {

template <class Record>
void roundTrip(const platform::Data& bytes) {
    auto decoded = platform::JSONDecoder::decode<Record>(bytes);
    if (!decoded.ok()) {
        if (decoded.error.empty()) __builtin_trap();
        return;
    }
    auto written = platform::JSONEncoder::encode(*decoded.value);
    if (!written.ok()) __builtin_trap();  // whatever was read has a JSON form
    auto again = platform::JSONDecoder::decode<Record>(*written.json);
    if (!again.ok()) __builtin_trap();
    auto rewritten = platform::JSONEncoder::encode(*again.value);
    if (!rewritten.ok() || *rewritten.json != *written.json) __builtin_trap();
}

template <class Request>
void requestRoundTrip(const platform::Data& bytes) {
    roundTrip<Request>(bytes);
    if (auto decoded = platform::JSONDecoder::decode<Request>(bytes); decoded.ok()) {
        (void)kestrova::APIRequest::encodeToDictionary(*decoded.value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova;
    const platform::Data bytes(reinterpret_cast<const char*>(data), size);

    // The same grammar as the decoders' parser (strict, no comments), without building anything.
    if (!nlohmann::json::accept(bytes.begin(), bytes.end(), /*ignore_comments=*/false)) {
        auto decoded = platform::JSONDecoder::decode<GWProcessResponseModel>(bytes);
        if (decoded.ok() || decoded.error.empty()) __builtin_trap();
        return 0;
    }

    roundTrip<GWProcessResponseModel>(bytes);
    roundTrip<GWDeviceTokenResponseModel>(bytes);
    roundTrip<TransactionQueryBySessionIdResponseModel>(bytes);
    roundTrip<SendOTPResponseModel>(bytes);
    roundTrip<VerifyOtpandLoginResponseModel>(bytes);
    roundTrip<VerifyLoginSessionResponseModel>(bytes);
    roundTrip<LogoutResponseModel>(bytes);
    roundTrip<CardPaymentResponseModel>(bytes);
    roundTrip<CardDelyeResponseModel>(bytes);
    roundTrip<EMIListResponseModel>(bytes);
    roundTrip<OffersListResponseModel>(bytes);
    if (auto emi = platform::JSONDecoder::decode<EMIListResponseModel>(bytes); emi.ok()) {
        (void)emi.value->getEmiBanks("411111");
    }
    if (auto offers = platform::JSONDecoder::decode<OffersListResponseModel>(bytes); offers.ok()) {
        (void)offers.value->offersForBin("411111");
    }

    requestRoundTrip<GWProcessRequestModel>(bytes);
    requestRoundTrip<GWDeviceTokenRequestModel>(bytes);
    requestRoundTrip<TransactionQueryBySessionRequestModel>(bytes);
    requestRoundTrip<SendOTPRequestModel>(bytes);
    requestRoundTrip<VerifyOTPandLoginandLogoutRequestModel>(bytes);
    requestRoundTrip<PayWithCardOrSavedCardRequestModel>(bytes);
    requestRoundTrip<CardDeleteRequestModel>(bytes);
    return 0;
}
