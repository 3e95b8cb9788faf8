// What decoding a hostile reply may hold at once: three times the reply's size and 1 MiB, whatever
// its text (lists of values far smaller in text than in memory, values of the wrong kind, a list
// left open, nesting millions deep). Each reply is made at the transport's cap or near it.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "kestrova/records/AllocationPeak.h"
#include "kestrova/records/EMIListResponseModel.h"
#include "kestrova/records/GWProcessResponseModel.h"
#include "kestrova/records/LogoutResponseModel.h"
#include "kestrova/records/OffersListResponseModel.h"

namespace kestrova {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;
// The largest reply the transport accepts.
constexpr std::size_t kReplyCap = 8 * kMiB;

// `head`, then `element` repeated (comma-separated) until the text reaches `size`, then `tail`.
std::string listReply(const std::string& head, const std::string& element, std::size_t size,
                      const std::string& tail) {
    std::string text = head;
    text.reserve(size + tail.size() + element.size() + 1);
    while (text.size() + element.size() + 1 + tail.size() <= size) {
        if (text.size() > head.size()) text += ',';
        text += element;
    }
    return text + tail;
}

std::string nested(const std::string& head, std::size_t depth, const std::string& tail) {
    return head + std::string(depth, '[') + std::string(depth, ']') + tail;
}

template <class R>
std::function<bool(const std::string&)> decodingOf() {
    return [](const std::string& text) {
        return kestrova::platform::JSONDecoder::decode<R>(text).ok();
    };
}

struct HostileReply {
    const char* what;
    std::function<bool(const std::string&)> decodes;
    std::string text;
};

enum class Decodes { EitherWay, Never };

// Each reply's decode holds at most three times the reply and a MiB besides at its peak; with
// Decodes::Never, each must also be refused.
template <std::size_t N>
void expectEachHeldWithinThreeTimesItsSize(const HostileReply (&replies)[N], Decodes outcome) {
    for (const HostileReply& reply : replies) {
        SCOPED_TRACE(reply.what);
        bool decoded = true;
        const std::size_t peak =
            testing::allocationPeakOf([&] { decoded = reply.decodes(reply.text); });
        if (outcome == Decodes::Never) {
            EXPECT_FALSE(decoded);
        }
        EXPECT_LE(peak, 3 * reply.text.size() + kMiB)
            << "peak " << peak / double(kMiB) << " MiB for a reply of "
            << reply.text.size() / double(kMiB) << " MiB";
    }
}

TEST(HostileReplyMemory, DecodingHoldsAFewTimesTheReplyAtMost) {
    const auto session = decodingOf<GWProcessResponseModel>();
    const auto logout = decodingOf<LogoutResponseModel>();
    const auto offers = decodingOf<OffersListResponseModel>();
    const auto emi = decodingOf<EMIListResponseModel>();
    const HostileReply replies[] = {
        // Numbers where gateway entries belong: the first one fails the reply.
        {"gateway list of numbers, left open", session,
         listReply(R"({"desc":[)", "1", kReplyCap, "")},
        {"gateway list of numbers", session, listReply(R"({"desc":[)", "1", kReplyCap, "]}")},
        {"gateway list of texts", session, listReply(R"({"desc":[)", "\"a\"", 4 * kMiB, "]}")},
        // Empty gateway entries are valid, each 3 bytes of text for a record of hundreds.
        {"gateway list of empty entries", session,
         listReply(R"({"desc":[)", "{}", kReplyCap, "]}")},
        {"gateway entries with one short text", session,
         listReply(R"({"desc":[)", R"({"gw":"a"})", kReplyCap, "]}")},
        {"offers of nothing", offers,
         listReply(R"({"data":{"data":{"discountList":[)", "{}", kReplyCap, "]}}}")},
        {"EMI banks of nothing", emi,
         listReply(R"({"data":{"data":{"emi":[)", "{}", kReplyCap, "]}}}")},
        {"offer gateways of one letter", offers,
         listReply(R"({"data":{"data":{"discountList":[{"gateway":[)", "\"a\"", kReplyCap,
                   "]}]}}}")},
        {"one text of the whole reply", session,
         R"({"failedreason":")" + std::string(kReplyCap - 20, 'a') + "\"}"},
        {"unknown key nested 2,000,000 deep", session, nested(R"({"x":)", 2000000, "}")},
        // The logout's list is kept whole for its reader, whatever it holds.
        {"logout data nested 2,000,000 deep", logout, nested(R"({"data":)", 2000000, "}")},
        {"logout data of numbers", logout, listReply(R"({"data":[)", "1", kReplyCap, "]}")},
        // Kept whole, the list grows by doubling: its old storage is held beside the new one
        // (once 29.9 MB left open).
        {"logout data of numbers, left open", logout,
         listReply(R"({"data":[)", "1", kReplyCap, "")},
        {"logout data of texts, left open", logout,
         listReply(R"({"data":[)", "\"abcdefghijklmnopqrstuvwxyz\"", kReplyCap, "")},
        {"logout data of empty lists", logout, listReply(R"({"data":[)", "[]", kReplyCap, "]}")},
        {"logout data of one object of many keys", logout,
         [] {
             std::string text = R"({"data":[{)";
             for (int i = 0; text.size() < kReplyCap - 32; ++i) {
                 if (i) text += ',';
                 text += '"' + std::to_string(i) + "\":0";
             }
             return text + "}]}";
         }()},
        // A key of escapes reads to a sixth of its text, in storage of its text's length, held
        // while its value is read.
        {"logout data of one object, a long key of escapes, then empty lists", logout,
         [] {
             std::string text = R"({"data":[{")";
             for (int i = 0; i < 1000000; ++i) text += "\\u0041";
             return listReply(text + "\":[", "[]", kReplyCap, "]}]}");
         }()},
    };
    expectEachHeldWithinThreeTimesItsSize(replies, Decodes::EitherWay);
}

// Replies that fail inside one long token: the parser stops there, and its message about the token
// must not copy it (once 56 MB for an unterminated text of 8 MiB, 8.8 MB for a number of 1 MB).
// The failure paths are held to the decoder's cap: three times the reply and 1 MiB.
TEST(HostileReplyMemory, AReplyThatFailsInALongTokenHoldsNoMoreThanOneThatDecodes) {
    const auto session = decodingOf<GWProcessResponseModel>();
    const std::string longText(kReplyCap - 32, 'a');
    const std::string longNumber(1000 * 1000, '7');
    const HostileReply replies[] = {
        {"a text left open", session, R"({"failedreason":")" + longText},
        {"a text with a control character at its end", session,
         R"({"failedreason":")" + longText + "\x01\"}"},
        {"a text with a byte that is no UTF-8 at its end", session,
         R"({"failedreason":")" + longText + "\xff\"}"},
        {"a text with an unknown escape at its end", session,
         R"({"failedreason":")" + longText + "\\q\"}"},
        {"a key left open", session, R"({")" + longText},
        {"a number of 1 MB past every range", session, R"({"status":)" + longNumber + "e999999}"},
        {"a number of 1 MB with a letter at its end", session, R"({"status":)" + longNumber + "x}"},
        {"a number of 1 MB left open", session, R"({"status":)" + longNumber + "."},
    };
    expectEachHeldWithinThreeTimesItsSize(replies, Decodes::Never);
}

// Gateway lists the reply never closes, each a failure at the reply's end or on the allowance. A
// list whose end the text does not show grows by doubling, and its old storage is held beside the
// new one while it moves (once 39.5 MB for entries of "{}"); the parser copies everything it read
// since the last text or number into a failure's message, up to eight bytes for one line break
// (once 32.0 MB for a list left open in 8 MiB of spaces).
TEST(HostileReplyMemory, AGatewayListLeftOpenHoldsNoMoreThanItsAllowance) {
    const auto session = decodingOf<GWProcessResponseModel>();
    const std::string open = R"({"desc":[)";
    const std::string someEntries = [&] {
        std::string text = open;
        for (int i = 0; i < 60000; ++i) text += "{},";
        return text;
    }();
    const HostileReply replies[] = {
        {"empty entries", session, listReply(open, "{}", kReplyCap, "")},
        {"empty entries and a comma", session, listReply(open, "{}", kReplyCap, ",")},
        {"entries with one short text", session, listReply(open, R"({"gw":"a"})", kReplyCap, "")},
        {"entries with an unknown key", session, listReply(open, R"({"x":[]})", kReplyCap, "")},
        {"spaces", session, open + std::string(kReplyCap - open.size(), ' ')},
        {"line breaks", session, open + std::string(kReplyCap - open.size(), '\n')},
        {"some entries, then spaces", session,
         someEntries + std::string(kReplyCap - someEntries.size(), ' ')},
        // The parser keeps a text's characters while it reads them: one text of the whole reply
        // where an entry belongs, and one of half the reply in the first entry, kept by the entry
        // while entries of nothing fill the allowance after it.
        {"one text of the whole reply", session,
         open + '"' + std::string(kReplyCap - open.size() - 2, 'a') + '"'},
        {"an entry with a text of half the reply, then empty entries", session,
         listReply(open + R"({"gw":")" + std::string(4 * kMiB, 'a') + "\"},", "{}", kReplyCap, "")},
    };
    expectEachHeldWithinThreeTimesItsSize(replies, Decodes::Never);
}

}  // namespace
}  // namespace kestrova
