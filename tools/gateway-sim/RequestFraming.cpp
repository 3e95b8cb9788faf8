#include "gateway-sim/RequestFraming.h"

#include <algorithm>
#include <cctype>

namespace gateway_sim::detail {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The head's fields as the HTTP library reads them (a name up to the first colon, the value after
// the blanks that follow it, without those that end the line, and read as it decodes values).
httplib::Request fieldsOf(std::string_view head) {
    httplib::Request req;
    const std::size_t lineEnd = head.find('\n');
    req.method = std::string(head.substr(0, std::min(head.find(' '), lineEnd)));
    std::size_t start = lineEnd + 1;
    while (start < head.size()) {
        std::size_t end = head.find('\n', start);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
        if (value.empty()) continue;
        req.headers.emplace(std::string(line.substr(0, colon)),
                            httplib::detail::decode_url(std::string(value), false));
    }
    return req;
}

}  // namespace

std::optional<BodyRefusal> bodyRefusal(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) {
        return BodyRefusal{411,
                           "a request body must declare its length (Content-Length): one of "
                           "no declared length (chunked) is not taken"};
    }
    if (!req.has_header("Content-Length")) {
        // The HTTP library would read such a body until the connection ends.
        const bool bodyExpected = req.method == "POST" || req.method == "PUT" ||
                                  req.method == "PATCH" || req.method == "PRI";
        if (!bodyExpected) return std::nullopt;
        return BodyRefusal{411, "a " + req.method +
                                    " request must declare its body's length "
                                    "(Content-Length)"};
    }
    // Every length the head declares: the HTTP library frames the body by the first, and a
    // server or proxy in front of it could take another, so lengths that differ are refused
    // (RFC 9112, 6.3); the same length declared again is that length (RFC 9110, 8.6).
    std::string declared;
    unsigned long long length = 0;
    const std::size_t fields = req.get_header_value_count("Content-Length");
    for (std::size_t i = 0; i < fields; ++i) {
        const std::string value = req.get_header_value("Content-Length", i);
        const bool digits =
            !value.empty() && value.size() <= 19 &&
            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) return BodyRefusal{400, "Content-Length is not a length"};
        const unsigned long long each = std::stoull(value);
        if (i > 0 && each != length) {
            return BodyRefusal{400, "the request declares two different lengths (Content-Length " +
                                        declared + " and " + value + ")"};
        }
        if (i == 0) declared = value;
        length = each;
    }
    if (length <= kMaximumRequestBodyBytes) return std::nullopt;
    return BodyRefusal{413, "the request body of " + declared + " bytes is over the " +
                                std::to_string(kMaximumRequestBodyBytes) +
                                " bytes a request may carry"};
}

std::optional<RequestHead> requestHead(std::string_view received, std::size_t from) {
    // The head ends with its first empty line: a line end followed by another, with or without a
    // carriage return between. The request line is the first line whatever it holds, so the
    // blank line can be no earlier than its end.
    std::size_t end = std::string_view::npos;
    for (std::size_t i = from >= 2 ? from - 2 : 0; i < received.size(); ++i) {
        i = received.find('\n', i);
        if (i == std::string_view::npos) break;
        if (i + 1 < received.size() && received[i + 1] == '\n') {
            end = i + 2;
            break;
        }
        if (i + 2 < received.size() && received[i + 1] == '\r' && received[i + 2] == '\n') {
            end = i + 3;
            break;
        }
    }
    if (end == std::string_view::npos) return std::nullopt;
    RequestHead head;
    head.length = end;
    const httplib::Request req = fieldsOf(received.substr(0, end));
    // A refused body is not read: the reply that refuses it closes the connection.
    if (bodyRefusal(req) || !req.has_header("Content-Length")) return head;
    head.body = static_cast<std::size_t>(std::stoull(req.get_header_value("Content-Length")));
    head.continueAsked =
        head.body > 0 && equalsIgnoringCase(req.get_header_value("Expect"), "100-continue");
    return head;
}

}  // namespace gateway_sim::detail
