#pragma once
// An address as the platform's `URL`: made from text only when the text is a well-formed URL
// reference (RFC 3986: ASCII only, no blanks, percent signs followed by two hex digits, brackets
// only around an IP-literal host, a numeric port). The text is kept unchanged.

#include <optional>
#include <string>

namespace kestrova::platform {

class URL {
public:
    // No URL for empty or malformed text. Relative references ("path/x", "?q") are URLs too.
    static std::optional<URL> make(const std::string& text);

    // The text the URL was made from, unchanged.
    const std::string& absoluteString() const { return text_; }
    // The parts as written (no decoding): scheme without ":", host without brackets, path, query
    // without "?". Each is empty when the URL has none.
    std::string scheme() const { return text_.substr(scheme_.first, scheme_.second); }
    std::string host() const { return text_.substr(host_.first, host_.second); }
    std::optional<int> port() const { return port_; }
    std::string path() const { return text_.substr(path_.first, path_.second); }
    std::string query() const { return text_.substr(query_.first, query_.second); }

    // The address that `reference` (a link's href) names on a page at this URL, resolved as a
    // browser resolves a link: "./" and "../" segments removed, "//host/..." keeps the scheme,
    // "?q" replaces the query, "#f" the fragment, an absolute reference stands as it is. None when
    // this URL is not absolute (a scheme and a host) or the result is not a valid URL.
    std::optional<URL> resolve(const std::string& reference) const;

    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

private:
    using Span = std::pair<std::size_t, std::size_t>;  // offset, length in text_
    URL() = default;
    std::string text_;
    Span scheme_{0, 0}, host_{0, 0}, path_{0, 0}, query_{0, 0};
    std::optional<int> port_;
};

}  // namespace kestrova::platform
