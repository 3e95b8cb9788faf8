// Every reply decoder (and every request decoder): a document either fails with a message or
// decodes, and a decoded record writes itself back to JSON that decodes to a record that writes
// the same text again; a request record also turns into the form it is sent as.
//
// The first byte of an input picks the decoder ('a' the first in the table below, 'b' the next,
// and so on round the table) and the rest is the document; each seed in the corpus starts with the
// letter of the decoder it was taken for. One decoder per input, not all eighteen on every input,
// keeps a run to one parse of the document (and one write and re-read when it decodes); a
// mutation of the first byte hands the same document to another decoder.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "kestrova/gateway/APIRequest.h"
#include "kestrova/platform/foundation/JSONEncoder.h"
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

namespace {

using namespace kestrova;

// Reads the bytes as a Record: either a failure that says why, or a record that the strict grammar
// also accepts, that writes itself as JSON, and whose JSON reads back and writes the same text.
template <class Record>
kestrova::platform::JSONDecoded<Record> roundTrip(const kestrova::platform::Data& bytes) {
    auto decoded = kestrova::platform::JSONDecoder::decode<Record>(bytes);
    if (!decoded.ok()) {
        if (decoded.error.empty()) __builtin_trap();
        return decoded;
    }
    if (!nlohmann::json::accept(bytes.begin(), bytes.end(), /*ignore_comments=*/false)) {
        __builtin_trap();  // the decoders read nothing the strict grammar refuses
    }
    auto written = kestrova::platform::JSONEncoder::encode(*decoded.value);
    if (!written.ok()) __builtin_trap();  // whatever was read has a JSON form
    auto again = kestrova::platform::JSONDecoder::decode<Record>(*written.json);
    if (!again.ok()) {
        // What a decode may take is bounded by its text's size; the written text leaves out the
        // original's spaces and unknown keys, so it may have less room for the same values.
        if (again.error.ends_with("values too large for a text of this size") &&
            written.json->size() < bytes.size()) {
            return decoded;
        }
        __builtin_trap();
    }
    auto rewritten = kestrova::platform::JSONEncoder::encode(*again.value);
    if (!rewritten.ok() || *rewritten.json != *written.json) __builtin_trap();
    return decoded;
}

template <class Reply>
void reply(const kestrova::platform::Data& bytes) {
    (void)roundTrip<Reply>(bytes);
}

// A request record also becomes the form it is sent as.
template <class Request>
void request(const kestrova::platform::Data& bytes) {
    if (auto decoded = roundTrip<Request>(bytes); decoded.ok()) {
        (void)APIRequest::encodeToDictionary(*decoded.value);
    }
}

void emiList(const kestrova::platform::Data& bytes) {
    if (auto emi = roundTrip<EMIListResponseModel>(bytes); emi.ok()) {
        (void)emi.value->getEmiBanks("411111");
    }
}

void offersList(const kestrova::platform::Data& bytes) {
    if (auto offers = roundTrip<OffersListResponseModel>(bytes); offers.ok()) {
        (void)offers.value->offersForBin("411111");
    }
}

// Picked by the first byte of an input, from 'a' for the first on (the letters the seeds start
// with).
constexpr void (*decoders[])(const kestrova::platform::Data&) = {
    reply<GWProcessResponseModel>,                    // a
    reply<GWDeviceTokenResponseModel>,                // b
    reply<TransactionQueryBySessionIdResponseModel>,  // c
    reply<SendOTPResponseModel>,                      // d
    reply<VerifyOtpandLoginResponseModel>,            // e
    reply<VerifyLoginSessionResponseModel>,           // f
    reply<LogoutResponseModel>,                       // g
    reply<CardPaymentResponseModel>,                  // h
    reply<CardDelyeResponseModel>,                    // i
    emiList,                                          // j
    offersList,                                       // k
    request<GWProcessRequestModel>,                   // l
    request<GWDeviceTokenRequestModel>,               // m
    request<TransactionQueryBySessionRequestModel>,   // n
    request<SendOTPRequestModel>,                     // o
    request<VerifyOTPandLoginandLogoutRequestModel>,  // p
    request<PayWithCardOrSavedCardRequestModel>,      // q
    request<CardDeleteRequestModel>,                  // r
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Every byte picks some decoder (round the table), so no input is spent on an unknown letter.
    const auto which = static_cast<std::uint8_t>(data[0] - 'a') % std::size(decoders);
    decoders[which](kestrova::platform::Data(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
}
