/*
 * Parses URL references by cutting the text at its delimiters, fragment and query first, then
 * scheme, authority and path, and refuses it at the first part with a character not allowed there.
 * Parts are kept as offset and length into the stored text, so nothing is decoded or copied while
 * parsing. Resolving a link handles same-page and hostless references itself and leaves the rest
 * to libcurl's URL parser. Whatever address comes out goes through the same parsing again, so a
 * resolved URL keeps the same rules.
 */
#include "kestrova/platform/foundation/URL.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace kestrova::platform {

namespace {

// Plain ASCII ranges, independent of the locale: a byte of a UTF-8 sequence matches none of them,
// so unencoded non-ASCII text is refused.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is one of `extra`, unreserved, a sub-delimiter, or a percent sign with two hex
// digits after it.
bool allEncodedOr(std::string_view part, std::string_view extra) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '%') {
            // Both digits must lie inside this part: "%4" at the end (0 + 2 >= 2) is refused,
            // "%41" passes.
            if (i + 2 >= part.size()) return false;
            if (!isHex(part[i + 1]) || !isHex(part[i + 2])) return false;
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c) || extra.find(c) != std::string_view::npos) continue;
        return false;
    }
    return true;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (char c : s) {
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

bool validIPLiteral(std::string_view inside) {
    if (inside.empty()) return false;
    if (inside[0] == 'v' ||
        inside[0] == 'V') {  // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
        const std::size_t dot = inside.find('.');
        // At least one hex digit before the dot and one character after it: "v1.x" passes, "v.x"
        // (dot at 1) and "v1." do not.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 >= inside.size()) return false;
        for (std::size_t i = 1; i < dot; ++i) {
            if (!isHex(inside[i])) return false;
        }
        for (char c : inside.substr(dot + 1)) {
            if (!(isUnreserved(c) || isSubDelim(c) || c == ':')) return false;
        }
        return true;
    }
    in6_addr address{};
    // inet_pton needs a terminated string, which a view into the middle of the text is not, hence
    // the copy.
    return inet_pton(AF_INET6, std::string(inside).c_str(), &address) == 1;
}

}  // namespace

std::optional<URL> URL::make(const std::string& text) {
    if (text.empty()) return std::nullopt;
    URL url;
    url.text_ = text;
    const std::string_view t(text);

    // Fragment: after the first "#"; a second "#" is not allowed anywhere.
    const std::size_t hash = t.find('#');
    const std::size_t end = hash == std::string_view::npos ? t.size() : hash;
    if (hash != std::string_view::npos && !allEncodedOr(t.substr(hash + 1), ":@/?"))
        return std::nullopt;

    // Query: after the first "?" before the fragment.
    const std::size_t question = t.substr(0, end).find('?');
    // Searching only before the fragment keeps the "?" of "a#b?c" out of the query.
    const std::size_t hierEnd = question == std::string_view::npos ? end : question;
    if (question != std::string_view::npos) {
        if (!allEncodedOr(t.substr(question + 1, end - question - 1), ":@/?")) return std::nullopt;
        url.query_ = {question + 1, end - question - 1};
    }

    // Scheme: a ":" before any "/" of the part before the query.
    std::size_t pos = 0;
    const std::size_t colon = t.substr(0, hierEnd).find(':');
    const std::size_t slash = t.substr(0, hierEnd).find('/');
    // In "a/b:c" the colon (3) comes after the slash (1), so the text is a relative path. A colon
    // that comes first must end a valid scheme: "1a:b" is refused, not read as a path.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        if (!validScheme(t.substr(0, colon))) return std::nullopt;
        url.scheme_ = {0, colon};
        pos = colon + 1;
    }

    // Authority: after "//", up to the path.
    if (t.substr(pos, 2) == "//") {
        pos += 2;
        std::size_t authorityEnd = t.substr(0, hierEnd).find('/', pos);
        if (authorityEnd == std::string_view::npos) authorityEnd = hierEnd;
        std::string_view authority = t.substr(pos, authorityEnd - pos);
        std::size_t hostStart = pos;
        // The last "@" ends the user info; an earlier one, as in "a@b@h", then fails the check,
        // which allows only ":" as an extra.
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            if (!allEncodedOr(authority.substr(0, at), ":")) return std::nullopt;
            hostStart = pos + at + 1;
            authority = authority.substr(at + 1);
        }
        std::string_view portText;
        std::size_t hostLength = authority.size();
        if (!authority.empty() && authority[0] == '[') {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos || !validIPLiteral(authority.substr(1, close - 1)))
                return std::nullopt;
            // For "[::1]:80" `close` is 4, so the span skips the bracket and has length 3.
            url.host_ = {hostStart + 1, close - 1};
            if (close + 1 < authority.size()) {
                if (authority[close + 1] != ':') return std::nullopt;
                portText = authority.substr(close + 2);
            }
        } else {
            const std::size_t portColon = authority.find(':');
            if (portColon != std::string_view::npos) {
                hostLength = portColon;
                portText = authority.substr(portColon + 1);
            }
            if (!allEncodedOr(authority.substr(0, hostLength), "")) return std::nullopt;
            url.host_ = {hostStart, hostLength};
        }
        // A colon with nothing after it ("h:") is accepted and leaves the port unset.
        if (!portText.empty()) {
            // Five digits at most keep the sum below 100000, so the int cannot overflow before the
            // range check; leading zeros count too.
            if (portText.size() > 5) return std::nullopt;
            int port = 0;
            for (char c : portText) {
                if (!isDigit(c)) return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (port > 65535) return std::nullopt;
            url.port_ = port;
        }
        pos = authorityEnd;
    }

    // Path: the rest before the query.
    if (!allEncodedOr(t.substr(pos, hierEnd - pos), ":@/")) return std::nullopt;
    url.path_ = {pos, hierEnd - pos};
    return url;
}

std::optional<URL> URL::resolve(const std::string& reference) const {
    if (scheme_.second == 0 || host_.second == 0) return std::nullopt;
    // The same page: libcurl would drop the page's last segment with an empty path.
    if (reference.empty() || reference[0] == '#') {
        return make(text_.substr(0, text_.find('#')) + reference);
    }
    // An absolute reference of a scheme without a host (mailto:, tel:) is its own address.
    if (auto absolute = make(reference);
        absolute && !absolute->scheme().empty() && absolute->host().empty()) {
        return absolute;
    }
    const std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl_url(), curl_url_cleanup);
    if (!handle) return std::nullopt;
    // Without this flag curl refuses schemes it has no support for.
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
    // The order matters: the first call sets the base, and the second resolves a relative
    // reference against it.
    if (curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(), flags) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), flags) != CURLUE_OK) {
        return std::nullopt;
    }
    char* resolved = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) return std::nullopt;
    // Copied before the buffer, which curl allocated, is given back.
    const std::string text = resolved;
    curl_free(resolved);
    return make(text);
}

}  // namespace kestrova::platform
